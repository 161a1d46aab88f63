// The replay cache: one use per key within the lifetime, and a hard capacity.
#include "gateway/replay_cache.h"

#include <gtest/gtest.h>

#include "gateway_support.h"

namespace tavro::gateway {
namespace {

using testing::ManualClock;

// A lifetime of 300 from clock 50 puts the expiry at 350. After advancing 299.9 the clock reads
// 349.9, so the nonce is still refused, and the further 0.1 lands on the expiry time itself.
TEST(ReplayCache, KeyIsAcceptedOnceWithinLifetime) {
    ManualClock clock(50.0);
    ReplayCache cache(300.0, clock.function());
    const Bytes nonce(16, 0xAB);
    EXPECT_TRUE(cache.check_and_add({}, nonce));
    EXPECT_FALSE(cache.check_and_add({}, nonce));
    clock.advance(299.9);
    EXPECT_FALSE(cache.check_and_add({}, nonce));
    clock.advance(0.1);  // expiry at exactly now counts as expired
    EXPECT_TRUE(cache.check_and_add({}, nonce));
}

// The namespace is part of the key, so one nonce under two namespaces counts twice. The last check
// shows that the key is the plain concatenation: an empty namespace with "spa3:" put before the
// nonce collides with the first entry.
TEST(ReplayCache, NamespaceAndNonceFormTheKey) {
    ManualClock clock(0.0);
    ReplayCache cache(10.0, clock.function());
    const Bytes nonce(16, 1);
    EXPECT_TRUE(cache.check_and_add(as_bytes("spa3:"), nonce));
    EXPECT_TRUE(cache.check_and_add(as_bytes("hello3:"), nonce));
    EXPECT_FALSE(cache.check_and_add({}, concat(as_bytes("spa3:"), nonce)));
}

TEST(ReplayCache, FullCacheRefusesUntilEntriesExpire) {
    ManualClock clock(0.0);
    // With capacity 3, a fourth distinct key is refused while the three entries live, even at half
    // the lifetime. Once all three expire at time 10 they are dropped to make room, so size reads
    // 1 after the new key is added.
    ReplayCache cache(10.0, clock.function(), 3);
    for (std::uint8_t i = 0; i < 3; ++i) ASSERT_TRUE(cache.check_and_add({}, Bytes{i}));
    EXPECT_FALSE(cache.check_and_add({}, Bytes{9}));
    clock.advance(5.0);
    EXPECT_FALSE(cache.check_and_add({}, Bytes{0})) << "still remembered";
    EXPECT_FALSE(cache.check_and_add({}, Bytes{9})) << "still full";
    clock.advance(5.0);
    EXPECT_TRUE(cache.check_and_add({}, Bytes{9}));
    EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace tavro::gateway
