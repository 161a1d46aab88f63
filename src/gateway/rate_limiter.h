// Per-address token bucket for knocks: every datagram spends a token before
// any cryptographic work is done, so a flood from one address costs little.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "gateway/monotonic_clock.h"

namespace tavro::gateway {

class RateLimiter {
public:
    // Beyond this many tracked addresses, new ones are dropped.
    static constexpr std::size_t MAX_ADDRESSES = 10000;

    // `rate` tokens per second refill a budget of `burst` tokens.
    RateLimiter(double rate, double burst, MonotonicClock clock = steady_seconds,
                std::size_t max_addresses = MAX_ADDRESSES);

    // Spends one token of `address`; false when it has none left or when the
    // table is full of recently active addresses.
    bool allow(const std::string& address);

    std::size_t tracked() const;

private:
    struct Bucket {
        double tokens;
        double updated;
    };

    // Forgets buckets that have been idle long enough to be full again.
    void prune_full_buckets(double now);

    const double rate_;
    const double burst_;
    const MonotonicClock clock_;
    const std::size_t max_addresses_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace tavro::gateway
