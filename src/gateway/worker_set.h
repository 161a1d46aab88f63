// The gateway's live worker threads (the two service loops and one handler
// per tunnel connection). stop() waits for each a bounded time; the owner's
// destructor waits for the rest, so no worker outlives the gateway.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "gateway/worker_thread.h"

namespace tavro::gateway {

class WorkerSet {
public:
    WorkerSet() = default;
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;
    ~WorkerSet();

    // Runs `work` on a new thread; throws OsError when no thread can be made.
    void spawn(std::function<void()> work, std::size_t stack_size = 0);
    // Waits for every live worker other than the calling thread, at most
    // `seconds_each` per worker; workers still running stay in the set.
    void join_all(double seconds_each);
    std::size_t live() const;

private:
    struct Entry {
        std::uint64_t key = 0;
        WorkerThread thread;
        std::thread::id id;
        bool done = false;
    };

    void finished(std::uint64_t key);
    void reap_finished();
    std::list<Entry>::iterator find(std::uint64_t key);

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::uint64_t next_key_ = 0;
    std::list<Entry> entries_;
};

}  // namespace tavro::gateway
