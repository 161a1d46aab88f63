// Knock rate limiting: burst, refill, and the bound on tracked addresses.
#include "gateway/rate_limiter.h"

#include <gtest/gtest.h>

#include "gateway_support.h"

namespace tavro::gateway {
namespace {

using testing::ManualClock;

// Counts how many of attempts calls to allow succeed for one address.
int allowed_of(RateLimiter& limiter, const std::string& address, int attempts) {
    int allowed = 0;
    for (int i = 0; i < attempts; ++i) allowed += limiter.allow(address) ? 1 : 0;
    return allowed;
}

TEST(RateLimiter, BurstThenRefillAtRate) {
    // Rate 5 per second with a burst of 10. Eleven immediate tries give 10 passes. After 0.1 s
    // only 0.5 token has refilled; after 0.2 s one full token allows exactly one more.
    ManualClock clock(5000.3);  // not a round number: refill must survive rounding
    RateLimiter limiter(5.0, 10, clock.function());
    EXPECT_EQ(allowed_of(limiter, "10.0.0.1", 11), 10);
    clock.advance(0.1);
    EXPECT_FALSE(limiter.allow("10.0.0.1")) << "half a token is not enough";
    clock.advance(0.1);
    EXPECT_TRUE(limiter.allow("10.0.0.1")) << "0.2 s at 5/s gives one token";
    EXPECT_FALSE(limiter.allow("10.0.0.1"));
    clock.advance(100.0);
    EXPECT_EQ(allowed_of(limiter, "10.0.0.1", 20), 10) << "the budget never exceeds the burst";
}

TEST(RateLimiter, AddressesHaveSeparateBudgets) {
    ManualClock clock(0.0);
    RateLimiter limiter(5.0, 2, clock.function());
    EXPECT_EQ(allowed_of(limiter, "10.0.0.1", 3), 2);
    EXPECT_EQ(allowed_of(limiter, "10.0.0.2", 3), 2);
}

TEST(RateLimiter, FullTableDropsNewAddressesUntilOldOnesAreIdle) {
    ManualClock clock(0.0);
    // Tracking is capped at 3 addresses. A new address is refused while all tracked buckets are in
    // use, but known ones still pass.
    RateLimiter limiter(5.0, 10, clock.function(), 3);
    for (const char* address : {"a", "b", "c"}) ASSERT_TRUE(limiter.allow(address));
    EXPECT_FALSE(limiter.allow("d")) << "table full of active addresses";
    EXPECT_EQ(limiter.tracked(), 3u);
    EXPECT_TRUE(limiter.allow("a")) << "known addresses keep working";

    // 2.0 s is 10 / 5, enough to refill any bucket. "a" held 8 tokens after two uses at 0 and is
    // full again too, so all three are pruned and only "d" remains.
    clock.advance(2.0);  // burst / rate: "b" and "c" are full again, "a" was used at 0
    EXPECT_TRUE(limiter.allow("d"));
    EXPECT_EQ(limiter.tracked(), 1u) << "every idle bucket was pruned, including a's";
}

TEST(RateLimiter, DefaultCapIsTenThousand) {
    ManualClock clock(0.0);
    RateLimiter limiter(5.0, 10, clock.function());
    // At a clock that never advances, 10000 distinct addresses fill the table. The next new one is
    // refused, with MAX_ADDRESSES buckets tracked.
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(limiter.allow("h" + std::to_string(i)));
    EXPECT_FALSE(limiter.allow("one-more"));
    EXPECT_EQ(limiter.tracked(), RateLimiter::MAX_ADDRESSES);
}

}  // namespace
}  // namespace tavro::gateway
