// Work that must not hold up the GUI thread and may outlive the page that
// started it (a page is rebuilt when the language changes). Each job runs on a
// thread of its own; the owner joins them all before what they use goes away.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tavro::app {

class BackgroundJobs {
public:
    BackgroundJobs() = default;
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Starts `job`; call from the GUI thread. Threads of finished jobs are
    // joined here, so they never pile up.
    void run(std::function<void()> job);
    // Waits for every job started so far.
    void join_all();

private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void join_finished();

    std::vector<Job> jobs_;
};

}  // namespace tavro::app
