// X25519 wrapper against RFC 7748 and the Wycheproof edge cases.
#include <gtest/gtest.h>

#include <algorithm>

#include "protocol/crypto/primitives.h"
#include "vector_file.h"

namespace tavro::crypto {
namespace {

using test::hex;
using test::load_vectors;
using test::vector_cases;

std::string shared_hex(ByteView priv, ByteView pub) {
    const auto shared = x25519(priv, pub);
    return shared ? to_hex(*shared) : "<none>";
}

TEST(X25519Vectors, FunctionVectorsIgnoreTopBitOfU) {
    for (const auto& c : vector_cases("x25519.json", "function_vectors")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        EXPECT_EQ(shared_hex(hex(c.at("scalar")), hex(c.at("u"))), c.at("output").get<std::string>());
    }
}

// The million-iteration result is left to the long-running vector check; 1000
// rounds already feed every output back in as the next scalar.
TEST(X25519Vectors, IteratedOneAndThousandRounds) {
    const auto iterated = load_vectors("x25519.json").at("iterated");
    Bytes k = hex(iterated.at("initial_k"));
    Bytes u = hex(iterated.at("initial_u"));
    // Each round the old scalar becomes the new u and the output becomes the new scalar. Only
    // rounds 1 and 1000 are compared with the file.
    for (int round = 1; round <= 1000; ++round) {
        auto next = x25519(k, u);
        ASSERT_TRUE(next.has_value());
        u = k;
        // x25519 returns an optional holder whose bytes() gives the result as plain Bytes, which
        // is needed because the next call takes k as a byte buffer.
        k = next->bytes();
        if (round == 1 || round == 1000) {
            EXPECT_EQ(to_hex(k), iterated.at("results").at(std::to_string(round)).get<std::string>());
        }
    }
}

TEST(X25519Vectors, DiffieHellmanFromBothSides) {
    const auto dh = load_vectors("x25519.json").at("diffie_hellman");
    const Bytes alice = hex(dh.at("alice_private"));
    const Bytes bob = hex(dh.at("bob_private"));
    // Each public key is derived from its own private key. Each side then combines its private key
    // with the other's listed public key, and both must reach the listed secret.
    EXPECT_EQ(to_hex(x25519_public(alice)), dh.at("alice_public").get<std::string>());
    EXPECT_EQ(to_hex(x25519_public(bob)), dh.at("bob_public").get<std::string>());
    EXPECT_EQ(shared_hex(alice, hex(dh.at("bob_public"))), dh.at("shared_secret").get<std::string>());
    EXPECT_EQ(shared_hex(bob, hex(dh.at("alice_public"))), dh.at("shared_secret").get<std::string>());
}

// An all-zero shared secret means the peer sent a low-order point: the
// wrapper gives no value, which the handshakes treat as a failed exchange.
TEST(X25519Vectors, WycheproofEdgeCasesAndZeroSecretsRefused) {
    int refused = 0;
    for (const auto& c : vector_cases("x25519_wycheproof.json", "tests")) {
        SCOPED_TRACE("tcId " + std::to_string(c.at("tcId").get<int>()));
        const Bytes expected = hex(c.at("shared"));
        const bool zero =
            std::all_of(expected.begin(), expected.end(), [](std::uint8_t b) { return b == 0; });
        const std::string got = shared_hex(hex(c.at("private")), hex(c.at("public")));
        if (zero || c.at("result") == "invalid") {
            EXPECT_EQ(got, "<none>");
            ++refused;
        } else {
            EXPECT_EQ(got, to_hex(expected));
        }
    }
    // The refusal count is pinned at 31, so a changed vector file that adds or loses refused cases
    // fails here.
    EXPECT_EQ(refused, 31);
}

TEST(X25519Vectors, WrongSizesGiveNoValue) {
    const Bytes key(32, 7);
    // Wrong input sizes give no value rather than throwing, unlike the AEAD and Ed25519 wrappers,
    // which throw ValueError.
    EXPECT_FALSE(x25519(Bytes(31, 7), key).has_value());
    EXPECT_FALSE(x25519(key, Bytes(33, 7)).has_value());
}

TEST(X25519Vectors, GeneratedPairUsesInjectedRandomness) {
    // The injected source fills the buffer with 0x42, and the stored private key must be exactly
    // that fill, not clamped: clamping would change the first byte from 0x42 to 0x40.
    const auto fixed = [](std::span<std::uint8_t> out) {
        std::fill(out.begin(), out.end(), std::uint8_t{0x42});
    };
    const X25519KeyPair pair = x25519_generate(fixed);
    EXPECT_EQ(pair.priv.bytes(), Bytes(32, 0x42));
    EXPECT_EQ(pair.pub, x25519_public(pair.priv));
}

}  // namespace
}  // namespace tavro::crypto
