// The strict Base64 codec: round trips in both alphabets and the refusals
// that make each byte string have exactly one accepted text.
#include "protocol/base64.h"

#include <gtest/gtest.h>

namespace tavro::base64 {
namespace {

TEST(Base64, RoundTripsEveryTailLengthInBothAlphabets) {
    for (const Alphabet alphabet : {Alphabet::standard, Alphabet::url_safe}) {
        for (std::size_t size = 0; size <= 7; ++size) {
            Bytes data(size);
            for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(0xf8 + i * 37);
            SCOPED_TRACE(size);
            EXPECT_EQ(decode(encode(data, alphabet), alphabet), data);
            EXPECT_EQ(decode(encode(data, alphabet, false), alphabet, Padding::optional), data);
        }
    }
}

TEST(Base64, AlphabetsDifferOnlyInTheLastTwoCharacters) {
    const Bytes data{0xfb, 0xff, 0xfe, 0x41};
    EXPECT_EQ(encode(data), "+//+QQ==");
    EXPECT_EQ(encode(data, Alphabet::url_safe), "-__-QQ==");
    EXPECT_EQ(encode(data, Alphabet::url_safe, false), "-__-QQ");
}

TEST(Base64, RefusesEverythingButTheCanonicalText) {
    const struct {
        const char* text;
        Alphabet alphabet;
        Padding padding;
    } refused[] = {
        {"-__-", Alphabet::standard, Padding::required},   // URL-safe characters in standard text
        {"+//+", Alphabet::url_safe, Padding::required},   // and the other way round
        {"QQ", Alphabet::standard, Padding::required},     // padding left out
        {"QQ=", Alphabet::standard, Padding::optional},    // padding cut short
        {"QUI==", Alphabet::standard, Padding::optional},  // one "=" too many
        {"Q===", Alphabet::standard, Padding::optional},   // a lone sextet is never whole bytes
        {"Q", Alphabet::standard, Padding::optional},
        {"QQ==QQ==", Alphabet::standard, Padding::required},  // padding in the middle
        {"QR==", Alphabet::standard, Padding::required},      // unused low bits set
        {"QUJ=", Alphabet::standard, Padding::required},
        {"QUJD\n", Alphabet::standard, Padding::required},
        {" QUJD", Alphabet::standard, Padding::required},
        {"====", Alphabet::standard, Padding::required},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(decode(c.text, c.alphabet, c.padding).has_value());
    }
    EXPECT_EQ(decode(""), Bytes{});
    EXPECT_FALSE(decode(std::string_view("QU\0D", 4)).has_value());
}

}  // namespace
}  // namespace tavro::base64
