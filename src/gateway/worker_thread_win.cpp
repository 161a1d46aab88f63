// WorkerThread over std::thread: Windows commits thread stacks on demand, so
// the default reservation costs no memory until it is used.
#include <thread>
#include <utility>

#include "gateway/worker_thread.h"
#include "protocol/errors.h"

namespace tavro::gateway {

// An empty handle_ means no thread is owned; join and detach both clear it.
struct WorkerThread::Handle {
    std::thread thread;
};

WorkerThread::WorkerThread() = default;
WorkerThread::WorkerThread(WorkerThread&& other) noexcept = default;

// The owned thread is joined first, because destroying a Handle whose std::thread is still
// joinable calls std::terminate.
WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
        if (joinable()) join();
        handle_ = std::move(other.handle_);
    }
    return *this;
}

WorkerThread::~WorkerThread() {
    if (!joinable()) return;
    // A worker destroying its own WorkerThread cannot join itself (std::thread::join throws), so
    // it detaches.
    if (is_current()) {
        detach();
    } else {
        join();
    }
}

WorkerThread WorkerThread::start(std::function<void()> work, std::size_t /*stack_size*/) {
    WorkerThread thread;
    thread.handle_ = std::make_unique<Handle>();
    try {
        thread.handle_->thread = std::thread([work = std::move(work)] {
            // Exceptions from work are caught and dropped here, so they never reach
            // std::terminate.
            try {
                work();
            } catch (...) {
            }
        });
    } catch (const std::system_error& e) {
        // No thread was created, so the empty Handle is dropped before OsError is thrown.
        thread.handle_.reset();
        throw OsError(std::string("falha ao criar thread: ") + e.what());
    }
    return thread;
}

bool WorkerThread::is_current() const {
    return handle_ && handle_->thread.get_id() == std::this_thread::get_id();
}

void WorkerThread::join() {
    if (!handle_) return;
    handle_->thread.join();
    handle_.reset();
}

void WorkerThread::detach() {
    if (!handle_) return;
    handle_->thread.detach();
    handle_.reset();
}

std::size_t handler_stack_size() {
    return 0;
}

}  // namespace tavro::gateway
