// Edwards-to-Montgomery conversion and the v3 primitives, checked against OpenSSL.
#include "protocol/v3/curve.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "protocol/crypto/identity.h"
#include "protocol/crypto/primitives.h"
#include "protocol/errors.h"
#include "protocol/v3/pinned_env.h"
#include "protocol/v3/primitives.h"

namespace tavro::v3 {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Parses the hex test vectors below. Each caller passes a well-formed literal, because the
// optional is dereferenced without a check.
Bytes hex(std::string_view text) {
    return *from_hex(text);
}

// y = p - 1 and the field prime itself, little-endian.
const char* const P_MINUS_1 = "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";
const char* const P_HEX = "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";

// Compares two separate routes to the same X25519 public key. One converts the Ed25519 public key
// through the curve map. The other derives the X25519 scalar from the private seed and multiplies
// it by the base point. Seeds 0 to 63 give 64 deterministic key pairs.
TEST(Ed25519ToX25519, MatchesOpenSslForManyKeys) {
    for (std::uint8_t seed = 0; seed < 64; ++seed) {
        const auto identity = crypto::gen_identity(testing::pinned_env(seed).random);
        const Bytes expected = crypto::x25519_public(server_static_x25519(identity.priv));
        EXPECT_EQ(to_hex(ed25519_pub_to_x25519(identity.pub)), to_hex(expected)) << "seed " << int{seed};
    }
}

// The top bit of the last byte of an Ed25519 encoding carries the sign of x. The Montgomery u
// depends on y alone, so flipping that bit must not change the result.
TEST(Ed25519ToX25519, IgnoresTheSignBitOfX) {
    const auto identity = crypto::gen_identity(testing::pinned_env(7).random);
    Bytes flipped = identity.pub;
    flipped[31] ^= 0x80;
    EXPECT_EQ(ed25519_pub_to_x25519(flipped), ed25519_pub_to_x25519(identity.pub));
}

TEST(Ed25519ToX25519, HandlesTheEdgesOfTheField) {
    struct Case {
        const char* y;
        const char* u;
    };
    // Each row pairs a little-endian y with the u expected from u = (1 + y) / (1 - y) modulo p.
    const Case cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000",
         "0100000000000000000000000000000000000000000000000000000000000000"},             // y = 0 -> u = 1
        {P_MINUS_1, "0000000000000000000000000000000000000000000000000000000000000000"},  // y = -1 -> u = 0
        {"0200000000000000000000000000000000000000000000000000000000000000",
         "eaffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},  // y = 2 -> u = 3 / -1 = -3
    };
    for (const auto& c : cases) EXPECT_EQ(to_hex(ed25519_pub_to_x25519(hex(c.y))), c.u) << c.y;
}

TEST(Ed25519ToX25519, RefusesKeysThatDoNotConvert) {
    // With y = 1, 1 - y is zero, so no u exists. The values p, p + 1 and 2^255 - 1 are not
    // canonical field elements below p, and they are refused rather than reduced.
    const std::string refused[] = {
        "0100000000000000000000000000000000000000000000000000000000000000",  // y = 1
        "0100000000000000000000000000000000000000000000000000000000000080",  // y = 1, sign bit set
        P_HEX,                                                               // y = p
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",  // y = 2^255 - 1
    };
    for (const auto& key : refused) {
        EXPECT_THAT([&] { ed25519_pub_to_x25519(hex(key)); },
                    ThrowsMessage<V3Error>(StrEq("chave Ed25519 inválida para conversão")))
            << key;
    }
    // Empty input, input one byte short and input one byte long are all rejected on length before
    // any field arithmetic.
    for (std::size_t size : {0, 31, 33}) {
        EXPECT_THAT([&] { ed25519_pub_to_x25519(Bytes(size)); },
                    ThrowsMessage<V3Error>(StrEq("chave Ed25519 deve ter 32 bytes")));
    }
}

TEST(ServerStaticX25519, IsTheUnclampedSecretScalarAndChecksTheSeedSize) {
    const auto identity = crypto::gen_identity(testing::pinned_env(3).random);
    const Bytes digest = crypto::sha512(identity.priv);
    // The X25519 scalar is compared byte for byte with the first half of SHA-512 of the 32-byte
    // seed, so no clamping bits are cleared in the stored value.
    EXPECT_EQ(server_static_x25519(identity.priv).bytes(), Bytes(digest.begin(), digest.begin() + 32));
    EXPECT_THAT([] { server_static_x25519(Bytes(31)); },
                ThrowsMessage<V3Error>(StrEq("chave privada Ed25519 deve ter 32 bytes")));
}

// For each of these peer keys, dh throws rather than returning a shared value.
TEST(V3Dh, RefusesLowOrderPeerKeys) {
    const auto mine = crypto::x25519_generate(testing::pinned_env(1).random);
    const char* const low_order[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        P_MINUS_1,
    };
    for (const char* peer : low_order) {
        EXPECT_THAT([&] { dh(mine.priv, hex(peer)); },
                    ThrowsMessage<V3Error>(StrEq("troca X25519 degenerada")))
            << peer;
    }
    const auto other = crypto::x25519_generate(testing::pinned_env(2).random);
    // After the refusals, a normal pair of generated keys must still agree in both directions,
    // which shows the check does not refuse everything.
    EXPECT_EQ(dh(mine.priv, other.pub).bytes(), dh(other.priv, mine.pub).bytes());
}

}  // namespace
}  // namespace tavro::v3
