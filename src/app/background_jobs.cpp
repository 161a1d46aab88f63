/*
 * Runs each job on a std::thread of its own, paired with a shared done flag that the thread sets
 * once the job has returned or thrown. run reaps the finished threads before it starts a new one,
 * and the destructor joins whatever is left.
 */
#include "background_jobs.h"

#include <utility>

namespace tavro::app {

BackgroundJobs::~BackgroundJobs() {
    join_all();
}

void BackgroundJobs::run(std::function<void()> job) {
    join_finished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([job = std::move(job), done] {
        try {
            job();
        } catch (...) {
            // A job reports its own outcome; nothing may escape a thread.
        }
        // Set even when the job throws, so join_finished can always reap this thread.
        done->store(true);
    });
    jobs_.push_back({std::move(thread), std::move(done)});
}

void BackgroundJobs::join_all() {
    for (Job& job : jobs_) job.thread.join();
    jobs_.clear();
}

void BackgroundJobs::join_finished() {
    std::erase_if(jobs_, [](Job& job) {
        if (!job.done->load()) return false;
        job.thread.join();
        return true;
    });
}

}  // namespace tavro::app
