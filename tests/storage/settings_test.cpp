// Application settings: normalisation, the tolerant reader, the exact file text
// and the shared live record.
#include "storage/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "storage/storage_fixture.h"

namespace tavro::storage {
namespace {

using testing::DataDirTest;
using testing::read_text;
using testing::ScopedEnv;
using testing::write_text;

// Exact bytes save_settings must write for a default record: two-space indent, this key order,
// knock_timeout with a decimal point, and a trailing newline. Tests compare files byte for byte,
// so any change to the writer's order or formatting must be matched here.
const char* const DEFAULT_TEXT = R"({
  "theme": "system",
  "language": "",
  "auto_reconnect": true,
  "health_interval": 20,
  "connect_on_start": false,
  "last_profile_id": "",
  "start_with_windows": false,
  "start_minimized": false,
  "minimize_to_tray": true,
  "notifications": true,
  "knock_timeout": 2.0,
  "knock_attempts": 3,
  "vpn_ad_block": false
}
)";

// The settings file lives directly in the fresh data folder that DataDirTest points TAVROVPN_HOME
// at.
class SettingsFileTest : public DataDirTest {
protected:
    std::filesystem::path file() const { return home_ / "settings.json"; }
};

// Starts from a default record and applies only the listed changes, so each expected value names
// just the fields that differ from the defaults.
AppSettings with(const std::function<void(AppSettings&)>& change) {
    AppSettings s;
    change(s);
    return s;
}

// `what` labels a failing case in the test output; an empty `{}` for `expected` means plain
// defaults.
struct LoadCase {
    const char* what;
    std::string text;
    AppSettings expected;
};

// With no file, loading yields defaults, and saving those defaults writes every key in the
// documented order.
TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndSavingWritesAllKeysInOrder) {
    EXPECT_EQ(load_settings(), AppSettings{});
    save_settings(load_settings());
    EXPECT_EQ(read_text(file()), DEFAULT_TEXT);
}

TEST_F(SettingsFileTest, ToleratesBadFilesAndBadFields) {
    // Forty characters, eight more than the 32 that last_profile_id is cut to.
    const std::string forty(40, 'p');
    const std::vector<LoadCase> cases = {
        {"out of range numbers are clamped",
         R"({"health_interval": 2, "knock_timeout": 60, "knock_attempts": 0})", with([](AppSettings& s) {
             // Values below the range are raised to its floor: 2 becomes 5, 0 attempts becomes 1.
             // knock_timeout 60 is lowered to the 10.0 ceiling.
             s.health_interval = 5;
             s.knock_timeout = 10.0;
             s.knock_attempts = 1;
         })},
        {"upper limits", R"({"health_interval": 301, "knock_timeout": 0.1, "knock_attempts": 11})",
         with([](AppSettings& s) {
             // Shows the other ends of the ranges: interval 301 falls to 300, attempts 11 fall to
             // 10, and timeout 0.1 rises to 0.5.
             s.health_interval = 300;
             s.knock_timeout = 0.5;
             s.knock_attempts = 10;
         })},
        {"huge integers saturate",
         R"({"health_interval": 18446744073709551615, "knock_attempts": -9223372036854775808})",
         with([](AppSettings& s) {
             // The largest unsigned 64-bit value saturates to 300 and the smallest signed 64-bit
             // value to 1, rather than wrapping.
             s.health_interval = 300;
             s.knock_attempts = 1;
         })},
        {"integer timeout is a real", R"({"knock_timeout": 3})",
         with([](AppSettings& s) { s.knock_timeout = 3.0; })},
        {"fractional interval has the wrong type", R"({"health_interval": 20.5, "knock_attempts": "5"})", {}},
        {"number is not a boolean", R"({"auto_reconnect": 0, "notifications": "false"})", {}},
        {"boolean is not a number", R"({"knock_timeout": true, "health_interval": false})", {}},
        {"unknown theme and language", R"({"theme": "blue", "language": "fr"})", {}},
        {"language comparison is exact", R"({"language": "PT"})", {}},
        {"allowed choices are taken", R"({"theme": "dark", "language": "en", "vpn_ad_block": true})",
         with([](AppSettings& s) {
             s.theme = "dark";
             s.language = "en";
             s.vpn_ad_block = true;
         })},
        {"profile id cut to 32", R"({"last_profile_id": ")" + forty + R"("})",
         with([](AppSettings& s) { s.last_profile_id = std::string(32, 'p'); })},
        {"one bad field costs only itself", R"({"theme": 1, "connect_on_start": true, "extra": [1]})",
         with([](AppSettings& s) { s.connect_on_start = true; })},
        {"array document", R"([{"theme": "dark"}])", {}},
        {"truncated document", R"({"theme": "dark", "knock_attempts": )", {}},
        {"not json", "theme=dark", {}},
        {"empty file", "", {}},
        {"invalid UTF-8", "{\"theme\": \"dark\", \"language\": \"\xc3\"}", {}},
        {"null document", "null", {}},
    };
    // Each case overwrites the same file, so no load depends on an earlier case.
    for (const auto& c : cases) {
        write_text(file(), c.text);
        EXPECT_EQ(load_settings(), c.expected) << c.what;
    }
}

// TAVROVPN_HOME points beneath a regular file, so the data folder cannot exist; loading must still
// return defaults.
TEST_F(SettingsFileTest, UnusableDataFolderGivesDefaults) {
    write_text(home_ / "plain-file", "x");
    const ScopedEnv home("TAVROVPN_HOME", (home_ / "plain-file" / "inside").string());
    EXPECT_EQ(load_settings(), AppSettings{});
}

TEST_F(SettingsFileTest, SavesTheNormalisedCopyWithAsciiEscapes) {
    AppSettings s;
    s.theme = "neon";
    s.language = "en";
    s.last_profile_id = "ação";
    s.health_interval = 1000;
    s.knock_timeout = 2.5;
    s.start_with_windows = true;
    save_settings(s);
    std::string expected = DEFAULT_TEXT;
    // Replaces the first occurrence; each `from` string appears exactly once in DEFAULT_TEXT.
    const auto replace = [&expected](const std::string& from, const std::string& to) {
        expected.replace(expected.find(from), from.size(), to);
    };
    replace(R"("language": "")", R"("language": "en")");
    replace(R"("last_profile_id": "")", R"("last_profile_id": "a\u00e7\u00e3o")");
    replace(R"("health_interval": 20)", R"("health_interval": 300)");
    replace(R"("knock_timeout": 2.0)", R"("knock_timeout": 2.5)");
    replace(R"("start_with_windows": false)", R"("start_with_windows": true)");
    EXPECT_EQ(read_text(file()), expected);
    EXPECT_EQ(s.theme, "neon") << "the caller's record is not replaced";

    const AppSettings loaded = load_settings();
    EXPECT_EQ(loaded, s.normalized());
    EXPECT_EQ(loaded.last_profile_id, "ação");
}

TEST(AppSettingsNormalized, CountsCharactersAndRepairsNotANumber) {
    AppSettings s;
    // Forty bytes with the first two replaced by the two-byte "é" is 40 bytes but 39 characters.
    // Cutting to 32 characters keeps é plus 31 x, which is 33 bytes, so the limit counts
    // characters, not bytes.
    s.last_profile_id = std::string(40, 'x').replace(0, 2, "é");  // one two-byte character first
    // A NaN timeout cannot be clamped by comparison, so normalisation replaces it with the default
    // 2.0.
    s.knock_timeout = std::nan("");
    const AppSettings normal = s.normalized();
    EXPECT_EQ(normal.last_profile_id, "é" + std::string(31, 'x'));
    EXPECT_EQ(normal.knock_timeout, 2.0);
    EXPECT_TRUE(std::isnan(s.knock_timeout)) << "the original is unchanged";
}

TEST(SharedSettings, ReadersSeeWholeRecordsWhileTheInterfaceChangesThem) {
    SharedSettings shared;
    std::thread writer([&shared] {
        for (int i = 0; i < 2000; ++i) {
            AppSettings s;
            // Each record ties the id length to the interval: length = (interval - 5) % 32. For
            // example, i = 37 writes interval 42 with a 5-character id.
            s.health_interval = 5 + i % 100;
            s.last_profile_id = std::string(static_cast<std::size_t>((i % 100) % 32), 'x');
            shared.set(s);
        }
    });
    int torn = 0;
    for (int i = 0; i < 2000; ++i) {
        const AppSettings s = shared.get();
        // Interval 20 is skipped: it is the default, and it is also what i = 15, 115, … write. Any
        // other mismatch means a read mixed two records.
        if (s.health_interval != 20 &&
            s.last_profile_id.size() != static_cast<std::size_t>((s.health_interval - 5) % 32)) {
            ++torn;
        }
    }
    // Joined before asserting, so every write has finished and the thread is not destroyed while
    // joinable.
    writer.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace tavro::storage
