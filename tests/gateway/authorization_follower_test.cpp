/*
 * Tests AuthorizationFollower against an authorized list stored under a TempHome. load returns the
 * current set of identities. poll rereads the list and returns true when it has passed a new set
 * to the Apply callback; it returns false and keeps the previous set when nothing changed or the
 * file is damaged. start polls on a background thread at the given interval until stop. The
 * injected date function lets a test step to the next day and see an identity whose last day has
 * passed drop out.
 */
#include "gateway/authorization_follower.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "gateway_support.h"
#include "storage/authorizations.h"
#include "storage/data_dir.h"
#include "temp_home.h"

namespace tavro::gateway {
namespace {

using namespace std::chrono;
using testing::TempHome;

Bytes key(std::uint8_t fill) {
    return Bytes(32, fill);
}

// Collects every set given to Apply; the mutex is needed because in the second test the follower's
// own thread calls the callback.
struct Applied {
    std::mutex lock;
    std::vector<std::set<Bytes>> sets;
    AuthorizationFollower::Apply callback() {
        return [this](std::set<Bytes> s) {
            std::lock_guard guard(lock);
            sets.push_back(std::move(s));
        };
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return sets.size();
    }
};

TEST(AuthorizationFollower, FollowsEditsExpiryAndKeepsTheListOnABadFile) {
    TempHome home;
    // key(1) is authorized with today as its last day, key(2) with no end date.
    year_month_day today = 2030y / January / 31d;
    storage::authorize(key(1), today);
    storage::authorize(key(2));
    Applied applied;
    testing::EventLog events;
    AuthorizationFollower follower(applied.callback(), events.callback(), [&] { return today; });
    EXPECT_EQ(follower.load(), (std::set<Bytes>{key(1), key(2)}));
    EXPECT_FALSE(follower.poll());  // nothing changed

    // A new day drops the identity whose last day has passed.
    today = 2030y / February / 1d;
    EXPECT_TRUE(follower.poll());
    ASSERT_EQ(applied.count(), 1u);
    EXPECT_EQ(applied.sets.back(), (std::set<Bytes>{key(2)}));

    // A damaged file is reported and the previous list stays in force.
    std::filesystem::last_write_time(storage::authorized_path(),
                                     std::filesystem::file_time_type::clock::now() - hours(1));
    // The appended line cannot be parsed, so poll returns false, Apply is not called again and the
    // problem is reported under "auth".
    std::ofstream(storage::authorized_path(), std::ios::app) << "not-a-key\n";
    EXPECT_FALSE(follower.poll());
    EXPECT_EQ(applied.count(), 1u);
    const auto reports = events.texts("auth");
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.back().find("authorized.txt linha 4 inválida; lista anterior mantida"),
              std::string::npos)
        << reports.back();

    // Fixing the file (here: a revoke rewrite) applies the new list.
    std::ofstream(storage::authorized_path(), std::ios::trunc) << "";
    // After the truncation only key(3) is authorized, so poll applies a set holding just that key.
    storage::authorize(key(3));
    EXPECT_TRUE(follower.poll());
    EXPECT_EQ(applied.sets.back(), (std::set<Bytes>{key(3)}));
}

TEST(AuthorizationFollower, BackgroundThreadAppliesAChangeQuickly) {
    TempHome home;
    storage::authorize(key(1));
    Applied applied;
    // No event or date function is given, and polling runs every 20 ms.
    AuthorizationFollower follower(applied.callback(), {}, {}, milliseconds(20));
    follower.load();
    follower.start();
    storage::revoke(key(1));
    EXPECT_TRUE(testing::eventually([&] {
        // Read under the lock because the follower thread may be appending to sets at the same
        // moment.
        std::lock_guard guard(applied.lock);
        return !applied.sets.empty() && applied.sets.back().empty();
    }));
    // Stops the polling thread before the test returns.
    follower.stop();
}

}  // namespace
}  // namespace tavro::gateway
