// Logon start: the registered command line and the Run value operations
// (real registry on Windows, refused elsewhere).
#include "storage/autostart.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/executable.h"
#include "protocol/errors.h"

namespace tavro::storage {
namespace {

TEST(Autostart, CommandQuotesThisExecutableAndAsksToStartMinimized) {
    const auto executable = platform::executable_path();
    ASSERT_TRUE(executable.has_value());
    EXPECT_TRUE(std::filesystem::exists(*executable));
    const std::u8string path = executable->u8string();
    EXPECT_EQ(autostart_command(), "\"" + std::string(path.begin(), path.end()) + "\" --minimized");
}

#ifdef _WIN32

// Uses its own value name so that a real TavroVPN registration is left alone.
TEST(Autostart, RegistersAndRemovesTheRunValue) {
    constexpr std::string_view NAME = "TavroVPN-test";
    ASSERT_TRUE(autostart_supported());
    set_autostart(true, NAME);
    EXPECT_TRUE(autostart_enabled(NAME));
    set_autostart(true, NAME, "\"C:\\Program Files\\TavroVPN\\TavroVPN.exe\" --minimized");
    EXPECT_TRUE(autostart_enabled(NAME));
    set_autostart(false, NAME);
    EXPECT_FALSE(autostart_enabled(NAME));
    EXPECT_NO_THROW(set_autostart(false, NAME));
}

#else

TEST(Autostart, IsUnavailableWithoutWindows) {
    EXPECT_FALSE(autostart_supported());
    EXPECT_FALSE(autostart_enabled());
    for (const bool enabled : {true, false}) {
        try {
            set_autostart(enabled);
            ADD_FAILURE() << "changed autostart without a registry";
        } catch (const OsError& e) {
            EXPECT_STREQ(e.what(), "início automático só é suportado no Windows");
        }
    }
}

#endif

}  // namespace
}  // namespace tavro::storage
