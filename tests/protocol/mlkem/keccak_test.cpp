/*
 * Checks the Keccak sponge types against fixed SHA3-256, SHA3-512, SHAKE128 and SHAKE256 digests,
 * and against OpenSSL's SHAKE output. Each case builds a Sponge from a factory, absorbs the whole
 * message, then squeezes as many bytes as the expected hex describes. The second test feeds the
 * same message and reads the same output in uneven pieces, so a correct sponge must give a stream
 * that does not depend on how absorb and squeeze calls are split.
 */
#include "protocol/mlkem/keccak.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <string>
#include <vector>

namespace tavro::mlkem {
namespace {

struct KnownAnswer {
    const char* name;
    // The factory returns a fresh Sponge by value, so each case starts from an empty state; the
    // lambdas' Sha3_256() and similar results must convert to Sponge.
    std::function<Sponge()> make;
    std::string message;
    std::string digest;
};

TEST(KeccakTest, KnownAnswers) {
    const std::vector<KnownAnswer> cases = {
        {"sha3-256 empty", [] { return Sha3_256(); }, "",
         "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {"sha3-256 abc", [] { return Sha3_256(); }, "abc",
         "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {"sha3-512 empty", [] { return Sha3_512(); }, "",
         "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
         "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26"},
        {"sha3-512 abc", [] { return Sha3_512(); }, "abc",
         "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
         "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0"},
        {"shake128 empty", [] { return Shake128(); }, "", "7f9c2ba4e88f827d616045507605853e"},
        {"shake256 empty", [] { return Shake256(); }, "",
         "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f"},
    };
    for (const auto& c : cases) {
        Sponge sponge = c.make();
        sponge.absorb(as_bytes(c.message));
        // The output length is half the hex length. So SHAKE128's 32 hex characters ask for 16
        // bytes, and SHAKE256's 64 ask for 32.
        Bytes out(c.digest.size() / 2);
        sponge.squeeze(out);
        EXPECT_EQ(to_hex(out), c.digest) << c.name;
    }
}

// One-shot output of OpenSSL's SHAKE, as an independent reference for long
// inputs and outputs that cross many block boundaries.
Bytes openssl_shake(const EVP_MD* md, ByteView message, std::size_t length) {
    // OpenSSL failures are recorded with EXPECT rather than ASSERT, so the function always reaches
    // EVP_MD_CTX_free. EVP_DigestFinalXOF writes exactly out.size() bytes.
    Bytes out(length);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EXPECT_EQ(EVP_DigestInit_ex(ctx, md, nullptr), 1);
    EXPECT_EQ(EVP_DigestUpdate(ctx, message.data(), message.size()), 1);
    EXPECT_EQ(EVP_DigestFinalXOF(ctx, out.data(), out.size()), 1);
    EVP_MD_CTX_free(ctx);
    return out;
}

// Splitting absorb and squeeze into uneven pieces (straddling lanes and
// blocks) must not change the stream.
TEST(KeccakTest, IncrementalAbsorbAndSqueezeMatchOneShot) {
    Bytes message(1000);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // The piece sizes straddle the 8-byte lanes and the SHAKE256 rate of 136 bytes and the
    // SHAKE128 rate of 168 bytes, landing one below, on and one above each.
    const std::vector<std::size_t> pieces = {1, 7, 8, 13, 135, 136, 167, 168, 169, 300};

    struct Variant {
        const char* name;
        std::function<Sponge()> make;
        const EVP_MD* md;
    };
    const std::vector<Variant> variants = {{"shake128", [] { return Shake128(); }, EVP_shake128()},
                                           {"shake256", [] { return Shake256(); }, EVP_shake256()}};
    for (const auto& v : variants) {
        for (std::size_t piece : pieces) {
            const Bytes expected = openssl_shake(v.md, message, 1000);
            Sponge sponge = v.make();
            for (std::size_t at = 0; at < message.size(); at += piece) {
                // The last piece is cut to what remains. For example, pieces of 300 absorb 300,
                // 300, 300 and then 100 bytes of the 1000-byte message.
                sponge.absorb(ByteView(message).subspan(at, std::min(piece, message.size() - at)));
            }
            Bytes got(expected.size());
            for (std::size_t at = 0; at < got.size(); at += piece) {
                // Squeezing uses the same piece sizes, so the output calls also cross block
                // boundaries in the middle of a request.
                sponge.squeeze(std::span<std::uint8_t>(got).subspan(at, std::min(piece, got.size() - at)));
            }
            EXPECT_EQ(to_hex(got), to_hex(expected)) << v.name << " piece " << piece;
        }
    }
}

}  // namespace
}  // namespace tavro::mlkem
