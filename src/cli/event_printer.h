// Prints component events as single lines: local time, scope, message.
#pragma once

#include <ctime>
#include <mutex>
#include <ostream>
#include <string>

namespace tavro::cli {

class EventPrinter {
public:
    explicit EventPrinter(std::ostream& out) : out_(out) {}
    void operator()(const std::string& scope, const std::string& text);
    // The same line for an event that happened at `when` (queued events).
    void operator()(std::time_t when, const std::string& scope, const std::string& text);

private:
    std::ostream& out_;
    std::mutex mutex_;
};

}  // namespace tavro::cli
