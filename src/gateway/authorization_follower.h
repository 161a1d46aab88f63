// Keeps a running gateway's authorization list in step with keys/authorized.txt:
// an edit of the file (by the administration commands or by hand) and the
// start of a new day (expiry dates) both reach the gateway within a second.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "gateway/event_sink.h"
#include "protocol/bytes.h"

namespace tavro::gateway {

class AuthorizationFollower {
public:
    using Apply = std::function<void(std::set<Bytes>)>;
    using Today = std::function<std::chrono::year_month_day()>;

    // `apply` receives every new set (never called with an unchanged one).
    // `today` defaults to the local date.
    AuthorizationFollower(Apply apply, EventCallback on_event, Today today = {},
                          std::chrono::milliseconds period = std::chrono::milliseconds(500));
    ~AuthorizationFollower();
    AuthorizationFollower(const AuthorizationFollower&) = delete;
    AuthorizationFollower& operator=(const AuthorizationFollower&) = delete;

    // Loads the current list (throws on a bad file); call before start().
    std::set<Bytes> load();
    // Starts following in a background thread.
    void start();
    void stop();

    // One look at the file and the date; applies a changed set. Returns true
    // when something was applied. A file that fails to parse keeps the
    // previous set and is reported once per change of the file.
    bool poll();

private:
    void run();

    Apply apply_;
    EventCallback on_event_;
    Today today_;
    std::chrono::milliseconds period_;

    // Touched only by the follower thread (or by poll() before start()).
    double seen_mtime_ = -1.0;
    std::chrono::year_month_day seen_day_{};
    std::set<Bytes> current_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tavro::gateway
