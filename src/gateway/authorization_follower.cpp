/*
 * Mirrors the authorization file into the gateway through apply_. load() records the file's
 * modification time and the day, then reads the list for that day. start() runs a thread that
 * wakes every period and calls poll(). poll() reloads only when the time or the day differ from
 * the recorded ones, and hands on only a set that differs from current_. mutex_ and wake_ guard
 * just stopping_, so stop() sets it, wakes the thread and joins.
 */
#include "gateway/authorization_follower.h"

#include "protocol/errors.h"
#include "storage/authorizations.h"
#include "storage/iso_date.h"

namespace tavro::gateway {

AuthorizationFollower::AuthorizationFollower(Apply apply, EventCallback on_event, Today today,
                                             std::chrono::milliseconds period)
    : apply_(std::move(apply)),
      on_event_(std::move(on_event)),
      today_(today ? std::move(today) : Today(storage::local_today)),
      period_(period) {}

AuthorizationFollower::~AuthorizationFollower() {
    stop();
}

std::set<Bytes> AuthorizationFollower::load() {
    seen_mtime_ = storage::authorized_mtime();
    // Recording the day that the list is loaded for lets poll's first comparison match, so the
    // same list is not read again.
    seen_day_ = today_();
    current_ = storage::load_authorized(seen_day_);
    return current_;
}

void AuthorizationFollower::start() {
    {
        std::lock_guard lock(mutex_);
        // Clearing the flag lets start() run again after a stop().
        stopping_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void AuthorizationFollower::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Because of the joinable check, stop() also works when start() never ran, and a second call
    // does nothing.
    if (thread_.joinable()) thread_.join();
}

bool AuthorizationFollower::poll() {
    const double mtime = storage::authorized_mtime();
    const auto day = today_();
    if (mtime == seen_mtime_ && day == seen_day_) return false;
    // The recorded values are updated before loading, so a bad file is not read again until its
    // time or the day changes again. Only a file change reports the failure; a new day alone keeps
    // the old set silently.
    const bool file_changed = mtime != seen_mtime_;
    seen_mtime_ = mtime;
    seen_day_ = day;
    std::set<Bytes> next;
    try {
        next = storage::load_authorized(day);
    } catch (const Error& e) {
        if (file_changed) {
            emit_event(on_event_, "auth", std::string(e.what()) + "; lista anterior mantida");
        }
        return false;
    }
    if (next == current_) return false;
    const auto before = current_.size();
    current_ = next;
    // current_ took a copy on the line above, so `next` can be moved into apply_.
    apply_(std::move(next));
    emit_event(on_event_, "auth",
               "lista de autorizações recarregada: " + std::to_string(current_.size()) +
                   " identidade(s) (antes " + std::to_string(before) + ")");
    return true;
}

void AuthorizationFollower::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The predicate makes wait_for return true as soon as stop() sets stopping_. A timeout
        // returns false and leads to a poll.
        if (wake_.wait_for(lock, period_, [this] { return stopping_; })) break;
        // The lock is released during poll, so stop() can set the flag without waiting for the
        // file read.
        lock.unlock();
        poll();
        lock.lock();
    }
}

}  // namespace tavro::gateway
