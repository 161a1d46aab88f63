// Stop event and owned thread set of the connection manager.
#include "client/manager_threads.h"

#include <algorithm>
#include <chrono>

namespace tavro::client {

void StopEvent::set() {
    {
        std::lock_guard hold(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

bool StopEvent::is_set() const {
    std::lock_guard hold(mutex_);
    return set_;
}

bool StopEvent::wait(double seconds) const {
    std::unique_lock hold(mutex_);
    if (seconds > 0) {
        changed_.wait_for(hold, std::chrono::duration<double>(seconds), [this] { return set_; });
    }
    return set_;
}

ThreadSet::~ThreadSet() {
    join_all();
}

void ThreadSet::start(std::function<void()> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard hold(mutex_);
    // Reap threads that have left their body; joining them returns at once.
    const auto finished = std::partition(entries_.begin(), entries_.end(),
                                         [](const Entry& entry) { return !entry.done->load(); });
    for (auto it = finished; it != entries_.end(); ++it) {
        it->thread.join();
    }
    entries_.erase(finished, entries_.end());
    entries_.reserve(entries_.size() + 1);  // so that storing the new thread cannot fail
    std::thread thread([body = std::move(body), done] {
        try {
            body();
        } catch (...) {
            // A thread of the manager has nobody to report to.
        }
        done->store(true);
    });
    entries_.push_back({std::move(thread), std::move(done)});
}

void ThreadSet::join_all() {
    for (;;) {
        std::vector<Entry> taken;
        {
            std::lock_guard hold(mutex_);
            taken.swap(entries_);
        }
        if (taken.empty()) {
            return;
        }
        for (auto& entry : taken) {
            entry.thread.join();
        }
    }
}

}  // namespace tavro::client
