// Threads the connection manager owns: a stop event that wakes a waiting
// thread at once, and the set of worker, health and watchdog threads, which
// the manager joins when it goes away instead of leaving them running.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavro::client {

// Set once and for all; a waiting thread returns as soon as it is set.
class StopEvent {
public:
    void set();
    bool is_set() const;
    // Waits up to `seconds`; true when the event is (or becomes) set.
    bool wait(double seconds) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

// Threads started on the owner's behalf. Finished ones are joined whenever a
// new one starts, so the set stays as small as the threads still running.
class ThreadSet {
public:
    ThreadSet() = default;
    ThreadSet(const ThreadSet&) = delete;
    ThreadSet& operator=(const ThreadSet&) = delete;
    ~ThreadSet();

    // Runs `body` on a new thread; anything it throws is swallowed.
    void start(std::function<void()> body);
    // Joins every thread, also those started meanwhile. Never from one of them.
    void join_all();

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace tavro::client
