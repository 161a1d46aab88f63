// A joinable thread with a chosen stack size. The gateway runs one per tunnel
// connection, so a small stack keeps many idle sessions cheap.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace tavro::gateway {

class WorkerThread {
public:
    WorkerThread();
    WorkerThread(WorkerThread&& other) noexcept;
    WorkerThread& operator=(WorkerThread&& other) noexcept;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Joins a thread that was neither joined nor detached (detaches when it is
    // the calling thread itself).
    ~WorkerThread();

    // Starts `work` on a new thread; throws OsError when the system refuses.
    static WorkerThread start(std::function<void()> work, std::size_t stack_size);

    bool joinable() const { return handle_ != nullptr; }
    bool is_current() const;
    void join();
    void detach();

    struct Handle;

private:
    std::unique_ptr<Handle> handle_;
};

// Stack size for handler threads: enough for the handshake's cryptography,
// more under sanitizers, whose frames are larger.
std::size_t handler_stack_size();

}  // namespace tavro::gateway
