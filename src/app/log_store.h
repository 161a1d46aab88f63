// The bounded in-memory log of one run of the desktop application: what the
// client (and, in the demonstration, the embedded gateway) reports. Used only
// on the GUI thread; other threads reach it through TavroApp::post.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace tavro::app {

inline constexpr std::size_t LOG_MAXLEN = 5000;

struct LogEntry {
    double time = 0.0;  // wall-clock seconds since the epoch
    std::string scope;
    std::string message;
};

class LogStore {
public:
    using Clock = std::function<double()>;

    // `clock` defaults to the system wall clock; tests pin it.
    explicit LogStore(std::size_t maxlen = LOG_MAXLEN, Clock clock = {});

    // Appends, dropping the oldest entry when full. Never fails.
    void add(std::string scope, std::string message);
    void clear();

    const std::deque<LogEntry>& entries() const { return entries_; }
    std::size_t maxlen() const { return maxlen_; }
    // Grows on every add and clear; pages compare it to skip redundant redraws.
    std::uint64_t version() const { return version_; }

private:
    std::size_t maxlen_;
    Clock clock_;
    std::deque<LogEntry> entries_;
    std::uint64_t version_ = 0;
};

}  // namespace tavro::app
