// Splitting of configured command texts by POSIX shell rules.
#include "platform/shell_words.h"

#include <gtest/gtest.h>

namespace tavro::platform {
namespace {

struct SplitCase {
    std::string text;
    std::vector<std::string> words;
};

class SplitShellWords : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitShellWords, GivesTheWordsAShellWould) {
    auto words = split_shell_words(GetParam().text);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(*words, GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitShellWords,
    ::testing::Values(SplitCase{"sudo -n /usr/local/sbin/tavrovpn-peer",
                                {"sudo", "-n", "/usr/local/sbin/tavrovpn-peer"}},
                      SplitCase{"  a\t b\n c  ", {"a", "b", "c"}}, SplitCase{"", {}}, SplitCase{" \t\n", {}},
                      SplitCase{"'a b' \"c d\"", {"a b", "c d"}}, SplitCase{"'' \"\" x", {"", "", "x"}},
                      SplitCase{"a'b'\"c\"d", {"abcd"}}, SplitCase{R"(a\ b)", {"a b"}},
                      SplitCase{R"('a\b')", {R"(a\b)"}}, SplitCase{R"("a\"b\\c\d\$")", {R"(a"b\c\d$)"}},
                      SplitCase{"a\\\nb", {"ab"}}, SplitCase{"$HOME ~ * #x", {"$HOME", "~", "*", "#x"}},
                      SplitCase{"'it'\\''s'", {"it's"}}));

TEST(SplitShellWordsErrors, UnclosedQuotesAndTrailingBackslashGiveNoValue) {
    // In "\"a\\\"" the backslash escapes the closing quote, so the double quote stays open.
    for (const char* text : {"'open", "\"open", "a\\", "\"a\\\"", "x 'y"}) {
        EXPECT_FALSE(split_shell_words(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace tavro::platform
