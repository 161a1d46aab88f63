// Per-address counts under their own lock and a lock-free bounded slot count.
#include "gateway/connection_limits.h"

namespace tavro::gateway {

ConnectionLimits::ConnectionLimits(int max_total, int max_per_address)
    : max_total_(max_total), max_per_address_(max_per_address) {}

ConnectionLimits::Refusal ConnectionLimits::acquire(const std::string& address) {
    // The address is taken first. A refusal on the total gives that count back, so a refused
    // connection leaves no count behind.
    if (!acquire_address(address)) return Refusal::per_address;
    int current = in_use_.load();
    // On failure compare_exchange_weak reloads `current`, and the limit check runs again, so
    // in_use_ never passes max_total_. With max_total 128 and current 128 the call is refused.
    do {
        if (current >= max_total_) {
            release_address(address);
            return Refusal::total;
        }
    } while (!in_use_.compare_exchange_weak(current, current + 1));
    return Refusal::none;
}

void ConnectionLimits::release(const std::string& address) {
    in_use_.fetch_sub(1);
    release_address(address);
}

bool ConnectionLimits::acquire_address(const std::string& address) {
    std::lock_guard guard(lock_);
    // operator[] creates a zero count for an address seen for the first time.
    int& count = per_address_[address];
    if (count >= max_per_address_) return false;
    ++count;
    return true;
}

void ConnectionLimits::release_address(const std::string& address) {
    std::lock_guard guard(lock_);
    auto found = per_address_.find(address);
    if (found == per_address_.end()) return;
    // A count that reaches zero is erased, so idle addresses do not stay in the map. An unknown
    // address is ignored.
    if (--found->second <= 0) per_address_.erase(found);
}

int ConnectionLimits::count_for(const std::string& address) const {
    std::lock_guard guard(lock_);
    auto found = per_address_.find(address);
    return found == per_address_.end() ? 0 : found->second;
}

}  // namespace tavro::gateway
