// Prints component events as single lines: local time, scope, message.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace tavro::cli {

class EventPrinter {
public:
    explicit EventPrinter(std::ostream& out) : out_(out) {}
    void operator()(const std::string& scope, const std::string& text);

private:
    std::ostream& out_;
    std::mutex mutex_;
};

}  // namespace tavro::cli
