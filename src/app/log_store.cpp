// Bounded log of one application run.
#include "log_store.h"

#include <chrono>
#include <utility>

namespace tavro::app {

namespace {

double wall_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

LogStore::LogStore(std::size_t maxlen, Clock clock)
    : maxlen_(maxlen == 0 ? 1 : maxlen), clock_(clock ? std::move(clock) : Clock(wall_seconds)) {}

void LogStore::add(std::string scope, std::string message) {
    // Dropping before appending keeps the size at most maxlen; with maxlen 1, only the newest
    // entry stays.
    if (entries_.size() >= maxlen_) entries_.pop_front();
    entries_.push_back(LogEntry{clock_(), std::move(scope), std::move(message)});
    ++version_;
}

void LogStore::clear() {
    entries_.clear();
    // Clearing also bumps the version, so pages notice that the log is now empty.
    ++version_;
}

}  // namespace tavro::app
