// Remembers the nonces of accepted knocks and hellos for as long as their
// messages could still pass the clock check, so that each is used only once.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "gateway/monotonic_clock.h"
#include "protocol/bytes.h"

namespace tavro::gateway {

class ReplayCache {
public:
    // Beyond this many live entries new messages are refused, bounding memory.
    static constexpr std::size_t CAPACITY = 200000;

    ReplayCache(double lifetime_seconds, MonotonicClock clock = steady_seconds,
                std::size_t capacity = CAPACITY);

    // Accepts and remembers `ns` + `nonce` unless it was seen before within the
    // lifetime or the cache is full.
    bool check_and_add(ByteView ns, ByteView nonce);

    std::size_t size() const;

private:
    void drop_expired(double now);

    const double lifetime_;
    const MonotonicClock clock_;
    const std::size_t capacity_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, double> expiry_;
    // Keys in insertion order; with a fixed lifetime that is expiry order, so
    // expired entries leave from the front without scanning the whole map.
    std::deque<std::pair<double, std::string>> by_expiry_;
};

}  // namespace tavro::gateway
