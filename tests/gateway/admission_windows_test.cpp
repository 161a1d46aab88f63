// Admission windows: binding to the source address, renewal, lazy expiry and
// what revocation leaves open.
#include "gateway/admission_windows.h"

#include <gtest/gtest.h>

#include "gateway_support.h"

namespace tavro::gateway {
namespace {

using testing::ManualClock;

// Tests AdmissionWindows with a ManualClock so expiry can be checked to the half second. The first
// constructor argument turns source-address binding on or off. ALICE and BOB are two distinct
// 32-byte identities.
const Bytes ALICE(32, 0xA1);
const Bytes BOB(32, 0xB0);

TEST(AdmissionWindows, WindowBelongsToIdentityAndAddress) {
    ManualClock clock(0.0);
    AdmissionWindows windows(true, clock.function());
    windows.open(ALICE, "10.0.0.1", 300);
    EXPECT_TRUE(windows.is_open(ALICE, "10.0.0.1"));
    EXPECT_FALSE(windows.is_open(ALICE, "10.0.0.2"));
    EXPECT_FALSE(windows.is_open(BOB, "10.0.0.1"));
    EXPECT_TRUE(windows.address_has_window("10.0.0.1"));
    EXPECT_FALSE(windows.address_has_window("10.0.0.2"));
}

// With binding off a window matches any address, and close_identities has no address to report for
// firewall revocation.
TEST(AdmissionWindows, WithoutSourceBindingAnyAddressCounts) {
    ManualClock clock(0.0);
    AdmissionWindows windows(false, clock.function());
    windows.open(ALICE, "10.0.0.1", 300);
    EXPECT_TRUE(windows.is_open(ALICE, "10.9.9.9"));
    EXPECT_TRUE(windows.address_has_window("10.9.9.9"));
    EXPECT_TRUE(windows.close_identities({ALICE}).empty()) << "no address to revoke in the firewall";
    EXPECT_FALSE(windows.is_open(ALICE, "10.0.0.1"));
}

// The renewal at t=200 moves expiry to 500. At 499.5 the window is still open, and at exactly 500
// it is closed, so a window lasts strictly less than its length after the latest open.
TEST(AdmissionWindows, RenewalRestartsTheFullLengthAndExpiryIsExact) {
    ManualClock clock(0.0);
    AdmissionWindows windows(true, clock.function());
    windows.open(ALICE, "10.0.0.1", 300);
    clock.advance(200);
    windows.open(ALICE, "10.0.0.1", 300);
    clock.advance(299.5);
    EXPECT_TRUE(windows.is_open(ALICE, "10.0.0.1"));
    clock.advance(0.5);
    EXPECT_FALSE(windows.is_open(ALICE, "10.0.0.1"));
    EXPECT_FALSE(windows.address_has_window("10.0.0.1"));
}

TEST(AdmissionWindows, RevocationReportsOnlyAddressesLeftWithoutWindows) {
    ManualClock clock(0.0);
    AdmissionWindows windows(true, clock.function());
    windows.open(ALICE, "10.0.0.1", 300);
    windows.open(BOB, "10.0.0.1", 300);
    windows.open(ALICE, "10.0.0.2", 300);
    EXPECT_EQ(windows.close_identities({ALICE}), std::vector<std::string>{"10.0.0.2"});
    EXPECT_TRUE(windows.is_open(BOB, "10.0.0.1"));
    EXPECT_FALSE(windows.is_open(ALICE, "10.0.0.1"));
}

}  // namespace
}  // namespace tavro::gateway
