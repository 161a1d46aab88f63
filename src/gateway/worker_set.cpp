// Worker bookkeeping with bounded waits.
#include "gateway/worker_set.h"

#include <chrono>
#include <vector>

namespace tavro::gateway {

WorkerSet::~WorkerSet() {
    std::list<Entry> remaining;
    {
        std::lock_guard guard(lock_);
        // The entries are swapped out under the lock and destroyed after it is released. Workers
        // still finishing call finished(), which takes lock_, so joining them under the lock would
        // deadlock.
        remaining.swap(entries_);
    }
    // WorkerThread joins (or, for the calling thread, detaches) on destruction.
    remaining.clear();
}

std::list<WorkerSet::Entry>::iterator WorkerSet::find(std::uint64_t key) {
    // A linear search by key. List iterators stay valid while other entries are added or spliced
    // away.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == key) return it;
    }
    return entries_.end();
}

void WorkerSet::spawn(std::function<void()> work, std::size_t stack_size) {
    // Finished entries are reaped first so they do not pile up. reap_finished takes lock_ itself,
    // so it must run before the guard.
    reap_finished();
    std::lock_guard guard(lock_);
    const std::uint64_t key = next_key_++;
    // The entry exists before the thread starts. Because spawn still holds lock_, the new thread
    // waits until spawn returns before it records its id.
    auto entry = entries_.emplace(entries_.end());
    entry->key = key;
    try {
        entry->thread = WorkerThread::start(
            [this, key, work = std::move(work)]() mutable {
                {
                    std::lock_guard started(lock_);
                    // The id lets join_all skip the worker that calls it.
                    if (auto self = find(key); self != entries_.end()) self->id = std::this_thread::get_id();
                }
                try {
                    work();
                } catch (...) {
                }
                // Releasing the captures here lets anything they own be freed before the worker is
                // marked done and can be reaped.
                work = nullptr;  // release what the work captured before reporting done
                finished(key);
            },
            stack_size);
    } catch (...) {
        // When the thread cannot be created, the placeholder entry is removed before the error is
        // passed on.
        entries_.erase(entry);
        throw;
    }
}

void WorkerSet::finished(std::uint64_t key) {
    std::lock_guard guard(lock_);
    if (auto self = find(key); self != entries_.end()) self->done = true;
    changed_.notify_all();
}

void WorkerSet::reap_finished() {
    std::list<Entry> done;
    {
        std::lock_guard guard(lock_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            auto next = std::next(it);
            // next is taken before the splice, which moves the node into done without copying it.
            if (it->done) done.splice(done.end(), entries_, it);
            it = next;
        }
    }
    done.clear();  // joins threads that have already returned
}

void WorkerSet::join_all(double seconds_each) {
    std::vector<std::uint64_t> keys;
    {
        std::lock_guard guard(lock_);
        for (const auto& entry : entries_) {
            if (entry.id != std::this_thread::get_id()) keys.push_back(entry.key);
        }
    }
    const auto limit = std::chrono::duration<double>(seconds_each);
    for (const std::uint64_t key : keys) {
        std::list<Entry> joined;
        {
            std::unique_lock guard(lock_);
            // Waiting stops once the entry is done or already reaped, or when the limit elapses.
            changed_.wait_for(guard, limit, [&] {
                auto it = find(key);
                return it == entries_.end() || it->done;
            });
            // Only a done entry is taken. A worker still running after the limit stays in the set,
            // and joined.clear() joins the taken one after the lock is released.
            if (auto it = find(key); it != entries_.end() && it->done)
                joined.splice(joined.end(), entries_, it);
        }
        joined.clear();
    }
}

std::size_t WorkerSet::live() const {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    // Entries that are done but not yet reaped do not count as live.
    for (const auto& entry : entries_) count += entry.done ? 0 : 1;
    return count;
}

}  // namespace tavro::gateway
