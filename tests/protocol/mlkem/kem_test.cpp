/*
 * Tests the kem wrapper around ML-KEM-768. A round trip must agree on the shared secret, and a
 * ciphertext with one flipped bit must still decapsulate, but to a different secret. generate and
 * encapsulate must draw d, z and m in that order, matching the deterministic internal functions
 * fed the same bytes. Wrongly sized keys or ciphertexts, and a key with an out-of-range
 * coefficient, must give no value.
 */
#include "protocol/mlkem/kem.h"

#include <gtest/gtest.h>

#include "protocol/mlkem/mlkem768.h"

namespace tavro::kem {
namespace {

// Hands out 0, 1, 2, ... so the draws can be predicted.
crypto::RandomSource counting_random() {
    // The counter lives behind a shared_ptr, so every copy of the returned source advances the
    // same sequence; as a uint8_t it wraps from 255 to 0.
    auto next = std::make_shared<std::uint8_t>(0);
    return [next](std::span<std::uint8_t> out) {
        for (auto& b : out) b = (*next)++;
    };
}

TEST(MlkemKem, RoundTripAgrees) {
    auto keys = generate();
    ASSERT_EQ(keys.ek.size(), EK_SIZE);
    ASSERT_EQ(keys.dk.size(), DK_SIZE);
    auto enc = encapsulate(keys.ek);
    ASSERT_TRUE(enc);
    ASSERT_EQ(enc->ciphertext.size(), CT_SIZE);
    auto shared = decapsulate(keys.dk, enc->ciphertext);
    ASSERT_TRUE(shared);
    EXPECT_EQ(to_hex(*shared), to_hex(enc->shared));

    // A tampered ciphertext still decapsulates, to an unrelated secret.
    Bytes tampered = enc->ciphertext;
    // Flips the lowest bit of the last ciphertext byte.
    tampered[CT_SIZE - 1] ^= 1;
    auto other = decapsulate(keys.dk, tampered);
    ASSERT_TRUE(other);
    EXPECT_NE(to_hex(*other), to_hex(enc->shared));
}

// generate draws d then z, encapsulate draws m: the results must be those of
// the deterministic functions on the same bytes.
TEST(MlkemKem, DrawsSeedsInOrder) {
    // One source serves both calls, so generate takes bytes 0..63 and encapsulate the next 32
    // (64..95), which the seeds buffer reproduces.
    auto random = counting_random();
    Bytes seeds(96);
    for (std::size_t i = 0; i < seeds.size(); ++i) seeds[i] = static_cast<std::uint8_t>(i);
    auto keys = generate(random);
    auto expected_keys = mlkem::keygen_internal(ByteView(seeds).first(32), ByteView(seeds).subspan(32, 32));
    EXPECT_EQ(keys.ek, expected_keys.ek);
    EXPECT_EQ(keys.dk.bytes(), expected_keys.dk.bytes());

    auto enc = encapsulate(keys.ek, random);
    auto expected_enc = mlkem::encaps_internal(keys.ek, ByteView(seeds).subspan(64, 32));
    ASSERT_TRUE(enc && expected_enc);
    EXPECT_EQ(enc->ciphertext, expected_enc->ct);
    EXPECT_EQ(enc->shared.bytes(), expected_enc->key.bytes());
}

TEST(MlkemKem, RefusesMalformedInputs) {
    auto keys = generate();
    auto enc = encapsulate(keys.ek);
    ASSERT_TRUE(enc);

    Bytes bad_modulus = keys.ek;
    bad_modulus[0] = 0xff;  // first coefficient becomes 0x?ff | 0xf00 >= q
    // Setting the low nibble of byte 1 as well makes the first 12-bit coefficient 0xfff, that is
    // 4095, above q = 3329.
    bad_modulus[1] |= 0x0f;
    const Bytes short_ek(keys.ek.begin(), keys.ek.end() - 1);
    Bytes long_ek = keys.ek;
    long_ek.push_back(0);
    for (const Bytes& ek : {bad_modulus, short_ek, long_ek, Bytes{}}) EXPECT_FALSE(encapsulate(ek));

    const Bytes& dk = keys.dk.bytes();
    const Bytes& ct = enc->ciphertext;
    // Each size is tried one byte short and one byte long, for dk and ct separately, and then with
    // both empty.
    EXPECT_FALSE(decapsulate(ByteView(dk).first(DK_SIZE - 1), ct));
    EXPECT_FALSE(decapsulate(concat(dk, Bytes{0}), ct));
    EXPECT_FALSE(decapsulate(dk, ByteView(ct).first(CT_SIZE - 1)));
    EXPECT_FALSE(decapsulate(dk, concat(ct, Bytes{0})));
    EXPECT_FALSE(decapsulate({}, {}));
}

}  // namespace
}  // namespace tavro::kem
