// What happens during one "tavrovpn-cli connect", in the order it happened:
// published snapshots, log lines and stop signals. Manager callbacks only
// queue them (they run under the manager's lock); the main thread prints.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "client/connection_state.h"

namespace tavro::cli {

struct LogLine {
    double time = 0;  // wall clock, seconds since the epoch
    std::string scope;
    std::string text;
};

struct StopSignal {
    int number = 0;
};

using ConnectionEvent = std::variant<client::Snapshot, LogLine, StopSignal>;

class ConnectionEvents {
public:
    void push(ConnectionEvent event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        ready_.notify_one();
    }

    // Waits for the next event.
    ConnectionEvent pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !events_.empty(); });
        auto event = std::move(events_.front());
        events_.pop_front();
        return event;
    }

    // Everything queued so far, without waiting.
    std::vector<ConnectionEvent> take_all() {
        std::lock_guard lock(mutex_);
        std::vector<ConnectionEvent> out(std::make_move_iterator(events_.begin()),
                                         std::make_move_iterator(events_.end()));
        events_.clear();
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ConnectionEvent> events_;
};

}  // namespace tavro::cli
