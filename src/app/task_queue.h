// The bridge from background threads to the GUI thread: any thread appends an
// argument-less task, the GUI thread drains them oldest first.
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace tavro::app {

class TaskQueue {
public:
    using Task = std::function<void()>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    // Any thread.
    void post(Task task);

    // GUI thread: runs tasks until the queue is empty, including tasks posted
    // while draining. A task that throws is reported to `on_error` (when set)
    // and the rest still run. Returns how many tasks ran.
    std::size_t drain(const ErrorHandler& on_error = {});

    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
};

}  // namespace tavro::app
