// The bridge from other threads to the GUI thread.
#include "task_queue.h"

#include <QtTest>
#include <stdexcept>
#include <thread>
#include <vector>

using tavro::app::TaskQueue;

// The queue is filled and emptied on the same thread, except in the multi-thread test.
class TaskQueueTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Task 3 is posted while task 1 runs. It still runs in the same drain call, after task 2,
    // which was already queued. So drain reports 3 tasks run, and the queue ends empty.
    void runs_oldest_first_including_tasks_posted_while_draining() {
        TaskQueue queue;
        std::vector<int> order;
        queue.post([&] {
            order.push_back(1);
            queue.post([&] { order.push_back(3); });
        });
        queue.post([&] { order.push_back(2); });
        QCOMPARE(queue.drain(), std::size_t{3});
        QCOMPARE(order, (std::vector<int>{1, 2, 3}));
        QCOMPARE(queue.size(), std::size_t{0});
    }

    // The handler receives an exception_ptr for every throw, including a thrown int, and the
    // remaining tasks keep running. Here 2 tasks run and 2 fail.
    void a_failing_task_does_not_stop_the_later_ones() {
        TaskQueue queue;
        int ran = 0;
        int failures = 0;
        queue.post([] { throw std::runtime_error("falhou"); });
        queue.post([&] { ++ran; });
        queue.post([] { throw 42; });
        queue.post([&] { ++ran; });
        queue.drain([&](std::exception_ptr) { ++failures; });
        QCOMPARE(ran, 2);
        QCOMPARE(failures, 2);
    }

    // Each of the 4 threads posts 500 tasks, so exactly 2000 increments are expected.
    void tasks_from_many_threads_all_run_once() {
        TaskQueue queue;
        constexpr int threads = 4;
        constexpr int per_thread = 500;
        int total = 0;  // touched only by drain, on this thread
        std::vector<std::thread> posters;
        for (int t = 0; t < threads; ++t) {
            posters.emplace_back([&] {
                for (int i = 0; i < per_thread; ++i) queue.post([&total] { ++total; });
            });
        }
        // Drain while the posters run, then once more after they finish.
        for (int round = 0; round < 50; ++round) queue.drain();
        // Joining first makes sure every post has finished, so the last drain collects whatever
        // the earlier rounds missed.
        for (auto& poster : posters) poster.join();
        queue.drain();
        QCOMPARE(total, threads * per_thread);
    }
};

QTEST_GUILESS_MAIN(TaskQueueTest)
#include "task_queue_test.moc"
