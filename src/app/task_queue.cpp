// Thread-safe task queue drained on the GUI thread.
#include "task_queue.h"

#include <utility>

namespace tavro::app {

void TaskQueue::post(Task task) {
    if (!task) return;
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

std::size_t TaskQueue::drain(const ErrorHandler& on_error) {
    std::size_t ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return ran;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Run outside the lock: a task may post more work.
        try {
            task();
        } catch (...) {
            if (on_error) {
                try {
                    on_error(std::current_exception());
                } catch (...) {
                }
            }
        }
        ++ran;
    }
}

std::size_t TaskQueue::size() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace tavro::app
