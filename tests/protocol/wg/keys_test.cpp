// WireGuard key texts: generation, the RFC 7748 key pair in text form, and
// the strict shape and decoding rules.
#include "protocol/wg/keys.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "protocol/errors.h"

namespace tavro::wg {
namespace {

// RFC 7748 section 6.1: Alice's private key and public key.
const Bytes ALICE_PRIVATE = *from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
// Each text is the standard base64 of a 32-byte key. 32 bytes are 10 groups of 3 plus 2 bytes
// over, so the text is 11 groups of 4 characters (44 in all) and ends in exactly one "=".
constexpr const char* ALICE_PRIVATE_TEXT = "dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LCo=";
constexpr const char* ALICE_PUBLIC_TEXT = "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=";

TEST(WgKeys, PublicKeyTextOfKnownPair) {
    EXPECT_EQ(encode_key(ALICE_PRIVATE), ALICE_PRIVATE_TEXT);
    EXPECT_EQ(decode_key(ALICE_PRIVATE_TEXT), ALICE_PRIVATE);
    EXPECT_EQ(public_key(ALICE_PRIVATE), ALICE_PUBLIC_TEXT);
    // public_key takes only a key of exactly KEY_SIZE bytes and throws ValueError for a 31-byte
    // input instead of deriving a text from it.
    EXPECT_THROW(public_key(Bytes(31)), ValueError);
}

TEST(WgKeys, GeneratedKeyIsRandomAndGivesValidTexts) {
    const SecretBytes first = generate_private_key();
    EXPECT_EQ(first.size(), KEY_SIZE);
    // Two calls with the default source are expected to differ, so equal outputs would show the
    // generator is not drawing fresh random bytes.
    EXPECT_NE(first.bytes(), generate_private_key().bytes());
    EXPECT_TRUE(is_valid_key(encode_key(first)));
    EXPECT_TRUE(is_valid_key(public_key(first)));

    // A source that fills every requested byte with 9 shows the key bytes come straight from the
    // callback. 9 has its low three bits set, so clamping would turn it into 8, yet all 32 nines
    // come back unchanged.
    const auto fixed = [](std::span<std::uint8_t> out) {
        std::fill(out.begin(), out.end(), std::uint8_t{9});
    };
    EXPECT_EQ(generate_private_key(fixed).bytes(), Bytes(32, 9));
}

TEST(WgKeys, KeyTextShape) {
    const std::string valid = ALICE_PUBLIC_TEXT;
    const struct {
        std::string text;
        bool valid;
        const char* why;
    } cases[] = {
        {valid, true, "44 characters, 32 bytes"},
        {valid.substr(1), false, "43 characters"},
        {valid.substr(0, 43), false, "missing ="},
        {valid.substr(0, 43) + "A", false, "= replaced"},
        {"-" + valid.substr(1), false, "URL-safe -"},
        {"_" + valid.substr(1), false, "URL-safe _"},
        {valid + "\n", false, "trailing line feed"},
        {valid.substr(0, 42) + "p=", false, "unused low bits set"},
        {valid.substr(0, 42) + "==", false, "two ="},
        {std::string("hSDw\0Ykwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=", 44), false, "NUL inside"},
        {"", false, "empty"},
        {"QUJD", false, "decodes, but not 32 bytes"},
    };
    // 43 data characters carry 258 bits for a 256-bit key, so the two spare bits must be zero.
    // That is why the "unused low bits set" row fails even though its length and padding are
    // right.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(is_valid_key(c.text), c.valid);
    }
}

TEST(WgKeys, DecodeRefusesBadAlphabetAndPadding) {
    EXPECT_EQ(decode_key("QUJD"), to_bytes("ABC"));
    // decode_key alone accepts any correctly padded base64, so "QUJD" gives 3 bytes and the size
    // check is left to other callers. It refuses characters outside the standard alphabet, missing
    // or short padding, and nonzero spare bits, and every refusal carries the same message.
    for (const char* text : {"QUJ$", "QQ", "QQ=", "-__-", "QR=="}) {
        SCOPED_TRACE(text);
        try {
            decode_key(text);
            // Reached only if decode_key returned, so an accepted text fails its row without
            // stopping the loop.
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "chave WireGuard inválida");
        }
    }
}

}  // namespace
}  // namespace tavro::wg
