// Replay cache with lazy expiry.
#include "gateway/replay_cache.h"

#include <utility>

namespace tavro::gateway {

ReplayCache::ReplayCache(double lifetime_seconds, MonotonicClock clock, std::size_t capacity)
    : lifetime_(lifetime_seconds), clock_(std::move(clock)), capacity_(capacity) {}

bool ReplayCache::check_and_add(ByteView ns, ByteView nonce) {
    std::string key = to_string(ns) + to_string(nonce);
    std::lock_guard guard(lock_);
    const double now = clock_();
    drop_expired(now);
    if (expiry_.contains(key) || expiry_.size() >= capacity_) return false;
    const double expires = now + lifetime_;
    expiry_.emplace(key, expires);
    by_expiry_.emplace_back(expires, std::move(key));
    return true;
}

void ReplayCache::drop_expired(double now) {
    while (!by_expiry_.empty() && by_expiry_.front().first <= now) {
        auto found = expiry_.find(by_expiry_.front().second);
        // An entry is only ever added once per key while live, but compare the
        // time anyway so a stale queue item can never evict a fresh entry.
        if (found != expiry_.end() && found->second <= now) expiry_.erase(found);
        by_expiry_.pop_front();
    }
}

std::size_t ReplayCache::size() const {
    std::lock_guard guard(lock_);
    return expiry_.size();
}

}  // namespace tavro::gateway
