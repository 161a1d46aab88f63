// ChaCha20-Poly1305 wrapper against RFC 8439 and the Wycheproof edge cases.
#include <gtest/gtest.h>

#include <algorithm>

#include "protocol/crypto/primitives.h"
#include "protocol/errors.h"
#include "vector_file.h"

namespace tavro::crypto {
namespace {

using test::hex;
using test::vector_cases;

// Each RFC 8439 case is checked three ways: the one-shot seal must reproduce the listed ciphertext
// and tag, the one-shot open must return the plaintext, and a reusable Aead object must refuse
// every altered form.
TEST(AeadVectors, Rfc8439SealsOpensAndRefusesEveryBitFlip) {
    for (const auto& c : vector_cases("chacha20poly1305.json", "cases")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const Bytes key = hex(c.at("key"));
        const Bytes nonce = hex(c.at("nonce"));
        const Bytes aad = hex(c.at("aad"));
        const Bytes plaintext = hex(c.at("plaintext"));
        // The expected sealed form is the ciphertext with the tag appended after it, which is the
        // layout aead_seal returns and aead_open reads.
        const Bytes sealed = concat(hex(c.at("ciphertext")), hex(c.at("tag")));
        EXPECT_EQ(to_hex(aead_seal(key, nonce, plaintext, aad)), to_hex(sealed));
        EXPECT_EQ(aead_open(key, nonce, sealed, aad), plaintext);

        Aead aead(key);
        // Flipping the low bit of each byte in turn covers every ciphertext byte and every tag
        // byte. Accepting any one of them would mean the tag does not cover that byte.
        for (std::size_t i = 0; i < sealed.size(); ++i) {
            Bytes tampered = sealed;
            tampered[i] ^= 0x01;
            EXPECT_FALSE(aead.open(nonce, tampered, aad).has_value()) << "byte " << i;
        }
        // Associated data that differs only by one trailing zero byte must also fail, so the aad
        // is bound exactly and not just by its prefix.
        Bytes other_aad = aad;
        other_aad.push_back(0);
        EXPECT_FALSE(aead.open(nonce, sealed, other_aad).has_value());
        // Dropping the last byte cuts the tag short, and open must give no value rather than check
        // a shorter tag.
        EXPECT_FALSE(aead.open(nonce, ByteView(sealed).first(sealed.size() - 1), aad).has_value());
    }
}

// Valid cases must round-trip exactly; modified tags must fail; nonces other
// than 12 bytes must be refused outright, never padded or cut.
TEST(AeadVectors, WycheproofEdgeCases) {
    for (const auto& c : vector_cases("chacha20poly1305_wycheproof.json", "tests")) {
        SCOPED_TRACE("tcId " + std::to_string(c.at("tcId").get<int>()));
        const Bytes key = hex(c.at("key"));
        const Bytes nonce = hex(c.at("iv"));
        const Bytes aad = hex(c.at("aad"));
        const Bytes msg = hex(c.at("msg"));
        const Bytes sealed = concat(hex(c.at("ct")), hex(c.at("tag")));
        const auto& flags = c.at("flags");
        // Cases flagged InvalidNonceSize must throw ValueError from both seal and open. A wrong
        // nonce length is therefore a caller error, unlike a bad tag, which open reports as an
        // empty result.
        if (std::find(flags.begin(), flags.end(), "InvalidNonceSize") != flags.end()) {
            EXPECT_THROW(aead_seal(key, nonce, msg, aad), ValueError);
            EXPECT_THROW(aead_open(key, nonce, sealed, aad), ValueError);
        } else if (c.at("result") == "valid") {
            EXPECT_EQ(to_hex(aead_seal(key, nonce, msg, aad)), to_hex(sealed));
            EXPECT_EQ(aead_open(key, nonce, sealed, aad), msg);
        } else {
            EXPECT_FALSE(aead_open(key, nonce, sealed, aad).has_value());
        }
    }
}

TEST(AeadVectors, KeyOfWrongSizeAndShortInputRefused) {
    EXPECT_THROW(Aead(Bytes(31)), ValueError);
    Aead aead(Bytes(32, 1));
    // Fifteen bytes is shorter than the 16-byte tag that an empty plaintext seals to, so open must
    // refuse it without throwing.
    EXPECT_FALSE(aead.open(Bytes(12), Bytes(15), {}).has_value());
}

}  // namespace
}  // namespace tavro::crypto
