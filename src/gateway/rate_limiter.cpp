// Token buckets keyed by source address text.
#include "gateway/rate_limiter.h"

#include <algorithm>
#include <utility>

namespace tavro::gateway {
namespace {

// Absorbs rounding of clock differences, so that 0.2 s at 5 per second is
// one whole token however the clock's seconds happen to be represented.
constexpr double TOKEN_EPSILON = 1e-9;

}  // namespace

RateLimiter::RateLimiter(double rate, double burst, MonotonicClock clock, std::size_t max_addresses)
    : rate_(rate), burst_(burst), clock_(std::move(clock)), max_addresses_(max_addresses) {}

bool RateLimiter::allow(const std::string& address) {
    std::lock_guard guard(lock_);
    const double now = clock_();
    auto found = buckets_.find(address);
    const bool is_new = found == buckets_.end();
    double tokens = burst_;
    if (!is_new) {
        const double elapsed = std::max(0.0, now - found->second.updated);
        tokens = std::min(burst_, found->second.tokens + elapsed * rate_);
    }
    if (tokens < 1.0 - TOKEN_EPSILON) {
        // A new address is never stored on refusal, so the cap holds.
        if (!is_new) found->second = {tokens, now};
        return false;
    }
    if (is_new && buckets_.size() >= max_addresses_) {
        prune_full_buckets(now);
        if (buckets_.size() >= max_addresses_) return false;
    }
    buckets_[address] = {std::max(0.0, tokens - 1.0), now};
    return true;
}

void RateLimiter::prune_full_buckets(double now) {
    const double idle_cutoff = now - burst_ / rate_;
    std::erase_if(buckets_, [idle_cutoff](const auto& entry) { return entry.second.updated <= idle_cutoff; });
}

std::size_t RateLimiter::tracked() const {
    std::lock_guard guard(lock_);
    return buckets_.size();
}

}  // namespace tavro::gateway
