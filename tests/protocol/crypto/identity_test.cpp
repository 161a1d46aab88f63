// Ed25519 identity wrappers: RFC 8032 vectors, Wycheproof verification edge
// cases and the size checks.
#include "protocol/crypto/identity.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "protocol/errors.h"
#include "vector_file.h"

namespace tavro::crypto {
namespace {

using test::hex;
using test::vector_cases;

// For each RFC 8032 case, the 32-byte seed must derive the listed public key, sign to exactly the
// listed signature, and verify. The same signature over the message with one extra zero byte
// appended must not verify.
TEST(IdentityVectors, Rfc8032DerivesSignsAndVerifies) {
    for (const auto& c : vector_cases("ed25519.json", "cases")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const Bytes seed = hex(c.at("secret_key"));
        const Bytes pub = hex(c.at("public_key"));
        const Bytes message = hex(c.at("message"));
        const Bytes signature = hex(c.at("signature"));
        EXPECT_EQ(public_from_private(seed), pub);
        // Ed25519 signing is deterministic, so the signature must match the vector byte for byte.
        // Comparing as hex makes a mismatch readable in the failure output.
        EXPECT_EQ(to_hex(ed_sign(seed, message)), to_hex(signature));
        EXPECT_TRUE(ed_verify(pub, signature, message));
        Bytes other = message;
        other.push_back(0);
        EXPECT_FALSE(ed_verify(pub, signature, other));
    }
}

// Malleable signatures (S >= L), non-canonical encodings and truncated or
// overlong signatures must all verify false without throwing.
TEST(IdentityVectors, WycheproofVerifyAcceptsExactlyTheValidCases) {
    // The count of invalid cases is checked at the end against 63, so a vector file that lost or
    // relabelled invalid cases fails here instead of passing.
    int invalid = 0;
    for (const auto& c : vector_cases("ed25519_wycheproof.json", "tests")) {
        SCOPED_TRACE("tcId " + std::to_string(c.at("tcId").get<int>()) + " " +
                     c.at("comment").get<std::string>());
        const bool valid = c.at("result") == "valid";
        invalid += valid ? 0 : 1;
        // ed_verify must return a bool for every case, including malformed keys and signatures,
        // because an exception here would fail the test.
        EXPECT_EQ(ed_verify(hex(c.at("pk")), hex(c.at("sig")), hex(c.at("msg"))), valid);
    }
    EXPECT_EQ(invalid, 63);
}

TEST(Identity, GeneratedPairAgreesWithDerivedPublicKey) {
    const IdentityPair pair = gen_identity();
    EXPECT_EQ(pair.priv.size(), 32u);
    EXPECT_EQ(public_from_private(pair.priv), pair.pub);
    const Bytes message = to_bytes("knock");
    EXPECT_TRUE(ed_verify(pair.pub, ed_sign(pair.priv, message), message));
    // A second call must give a different public key, so gen_identity does not return a fixed or
    // cached pair.
    EXPECT_NE(gen_identity().pub, pair.pub);
}

// Signing keys are reused between calls: many identities signing in turn, from
// two threads, must each still produce their own signatures.
TEST(Identity, SignersTakingTurnsKeepTheirOwnKeys) {
    // Six pairs signing for three rounds gives 18 verified signatures per caller. Both threads
    // only read the shared pairs vector.
    std::vector<IdentityPair> pairs;
    for (int i = 0; i < 6; ++i) pairs.push_back(gen_identity());
    const Bytes message = to_bytes("turns");
    auto sign_all = [&] {
        int good = 0;
        for (int round = 0; round < 3; ++round) {
            for (const auto& pair : pairs) good += ed_verify(pair.pub, ed_sign(pair.priv, message), message);
        }
        return good;
    };
    int other_good = 0;
    std::thread other([&] { other_good = sign_all(); });
    // The main thread signs while the other thread runs the same loop. Any mixing of keys between
    // the two would show up as a count below 18 on either side.
    EXPECT_EQ(sign_all(), 18);
    other.join();
    EXPECT_EQ(other_good, 18);
}

TEST(Identity, WrongSizesVerifyFalseOrRaiseNamedError) {
    const IdentityPair pair = gen_identity();
    const Bytes message = to_bytes("data");
    const Bytes sig = ed_sign(pair.priv, message);
    // A public key one byte short, a signature one byte short and a signature one byte long must
    // all verify false rather than throw.
    EXPECT_FALSE(ed_verify(ByteView(pair.pub).first(31), sig, message));
    EXPECT_FALSE(ed_verify(pair.pub, ByteView(sig).first(63), message));
    EXPECT_FALSE(ed_verify(pair.pub, concat(sig, Bytes{0}), message));

    // A 64-byte key is refused as well, so only the 32-byte seed form is accepted, and every size
    // gets the same message.
    for (const std::size_t size : {0u, 31u, 33u, 64u}) {
        SCOPED_TRACE(size);
        const Bytes seed(size, 1);
        try {
            public_from_private(seed);
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "chave privada Ed25519 deve ter 32 bytes");
        }
        EXPECT_THROW(ed_sign(seed, message), ValueError);
    }
}

// require_len builds its message from the name and size it is given: "client_nonce" with 16 gives
// "client_nonce deve ter 16 bytes".
TEST(Identity, RequireLenNamesTheValue) {
    EXPECT_NO_THROW(require_len("client_nonce", Bytes(16), 16));
    try {
        require_len("client_nonce", Bytes(15), 16);
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "client_nonce deve ter 16 bytes");
    }
}

}  // namespace
}  // namespace tavro::crypto
