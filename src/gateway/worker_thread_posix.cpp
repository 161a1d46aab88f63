// WorkerThread over pthreads, which let us pick the stack size.
#include <pthread.h>

#include <cstring>
#include <utility>

#include "gateway/worker_thread.h"
#include "protocol/errors.h"

namespace tavro::gateway {

struct WorkerThread::Handle {
    pthread_t thread;
};

namespace {

void* run_work(void* arg) {
    // Takes ownership of the heap function handed over by start(), which is deleted when this
    // thread function returns.
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(arg));
    try {
        (*work)();
    } catch (...) {
        // Workers report their own errors; nothing may escape a thread.
    }
    return nullptr;
}

}  // namespace

WorkerThread::WorkerThread() = default;
WorkerThread::WorkerThread(WorkerThread&& other) noexcept = default;

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
        // Assigning over a running thread first waits for it to end.
        if (joinable()) join();
        handle_ = std::move(other.handle_);
    }
    return *this;
}

WorkerThread::~WorkerThread() {
    if (!joinable()) return;
    if (is_current()) {
        // A thread cannot join itself, so destroying its own handle detaches it instead.
        detach();
    } else {
        join();
    }
}

WorkerThread WorkerThread::start(std::function<void()> work, std::size_t stack_size) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A stack size of 0 keeps the system default, and the result of setting the size is not
    // checked.
    if (stack_size > 0) pthread_attr_setstacksize(&attr, stack_size);
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    WorkerThread thread;
    thread.handle_ = std::make_unique<Handle>();
    // The function pointer is handed over only on success. On failure `owned` still frees it when
    // start() throws.
    const int rc = pthread_create(&thread.handle_->thread, &attr, run_work, owned.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        thread.handle_.reset();
        throw OsError(std::string("falha ao criar thread: ") + std::strerror(rc));
    }
    owned.release();  // now owned by the new thread
    return thread;
}

bool WorkerThread::is_current() const {
    return handle_ && pthread_equal(handle_->thread, pthread_self());
}

void WorkerThread::join() {
    if (!handle_) return;
    pthread_join(handle_->thread, nullptr);
    // Resetting the handle makes joinable() false, so a second join or detach does nothing.
    handle_.reset();
}

void WorkerThread::detach() {
    if (!handle_) return;
    pthread_detach(handle_->thread);
    handle_.reset();
}

std::size_t handler_stack_size() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // 4u << 20 is 4 MiB under a sanitizer.
    return 4u << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return 4u << 20;
#else
    // 256u << 10 is 256 KiB otherwise.
    return 256u << 10;
#endif
#else
    return 256u << 10;
#endif
}

}  // namespace tavro::gateway
