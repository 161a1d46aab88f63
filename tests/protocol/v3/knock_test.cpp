// The v3 knock and its answer: round trips, exact layout, tampering and
// misdirection, all against real keys.
#include "protocol/v3/knock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

#include "protocol/crypto/identity.h"
#include "protocol/crypto/primitives.h"
#include "protocol/errors.h"
#include "protocol/v3/constants.h"
#include "protocol/v3/curve.h"
#include "protocol/v3/pinned_env.h"
#include "protocol/v3/primitives.h"

namespace tavro::v3 {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using Gateway = testing::PinnedGateway;

// knock_for pins the environment, so the same seed always gives a byte-identical knock.
class KnockTest : public ::testing::Test {
protected:
    crypto::IdentityPair client = crypto::gen_identity(testing::pinned_env(1).random);
    Gateway gateway_a{2};
    Gateway gateway_b{3};

    BuiltSpa knock_for(const Gateway& gw, std::uint8_t seed = 10) {
        return build_spa(client.priv, client.pub, gw.identity.pub, SPA_ACTION_OPEN,
                         testing::pinned_env(seed));
    }
};

// The knock key for `gateway`, computed from the ephemeral private key as a client would.
SecretBytes knock_key_for(ByteView e_priv, ByteView header, const Gateway& gateway) {
    // Recomputes the knock key separately from build_spa, which must reach the same bytes. The
    // X25519 secret between the ephemeral key and the gateway's converted static key goes through
    // kdf. The salt is SHA-256 over the label, the 37-byte clear header and the static key.
    const Bytes static_pub = ed25519_pub_to_x25519(gateway.identity.pub);
    // The explicit length keeps the trailing NUL in the 16-byte label. A view built from the
    // literal alone would stop before it.
    const std::string_view salt_label{"tavrovpn-v3-spa\0", 16};
    return kdf(dh(e_priv, static_pub), crypto::sha256(concat(as_bytes(salt_label), header, static_pub)),
               as_bytes("tavrovpn-v3-spa-key"));
}

Bytes knock_body(const Spa3& spa) {
    // Lays out the plaintext in wire order: 32-byte client key, one action byte, big-endian 64-bit
    // timestamp, the nonce, and the signature.
    Bytes body = concat(spa.client_pub, Bytes{spa.action});
    put_be64(body, spa.timestamp);
    append(body, spa.nonce);
    append(body, spa.sig);
    return body;
}

Bytes reseal(ByteView header, ByteView body, ByteView key, ByteView nonce) {
    // Encrypts a body under the given key and nonce, with the clear header as associated data.
    // This lets tests forge correctly encrypted knocks and answers.
    return concat(header, seal(key, nonce, body, header));
}

TEST_F(KnockTest, RoundTripBetweenClientAndGateway) {
    // BuiltSpa pairs the wire packet with the client's Spa3 state, which keeps the key and nonce
    // needed to open the answer.
    const auto [packet, state] = knock_for(gateway_a);
    const auto opened = open_spa(packet, gateway_a.static_key);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->client_pub, client.pub);
    EXPECT_EQ(opened->action, SPA_ACTION_OPEN);
    EXPECT_EQ(opened->timestamp, 1700000000u);
    EXPECT_EQ(opened->nonce, state.nonce);
    EXPECT_EQ(opened->e_pub, state.e_pub);
    // The gateway recovers the same symmetric key that the client kept, which is what lets it seal
    // the answer.
    EXPECT_EQ(opened->key.bytes(), state.key.bytes());
    EXPECT_TRUE(verify_spa(*opened, gateway_a.identity.pub));

    // open_ack_full returns both the ok flag and the window, while open_ack returns only the flag.
    // A refusal still opens, with ok false.
    const auto admitted = open_ack_full(build_ack(*opened, true, 300), state);
    ASSERT_TRUE(admitted);
    EXPECT_TRUE(admitted->ok);
    EXPECT_EQ(admitted->window, 300u);
    EXPECT_EQ(open_ack(build_ack(*opened, false), state), std::optional<bool>(false));
}

TEST_F(KnockTest, PinnedKnockHasTheDocumentedLayout) {
    const auto first = knock_for(gateway_a, 42);
    const auto again = knock_for(gateway_a, 42);
    EXPECT_EQ(first.packet, again.packet);

    // The pinned stream's first 32 bytes are the ephemeral key, the next 16 the nonce.
    Bytes stream(48);
    // Replaying the pinned seed reproduces the bytes that build_spa drew. This yields the
    // ephemeral private key, which the packet itself carries only as a public key.
    testing::pinned_env(42).random(stream);
    const ByteView e_priv = ByteView(stream).first(32);
    const Bytes& p = first.packet;
    ASSERT_EQ(p.size(), SPA3_LEN);
    // The 174 bytes are the 37-byte clear header ("TVK3", a version byte and the ephemeral public
    // key) followed by the sealed body.
    EXPECT_EQ(SPA3_LEN, 174u);
    EXPECT_EQ(to_string(ByteView(p).first(4)), "TVK3");
    EXPECT_EQ(p[4], 3);
    EXPECT_EQ(Bytes(p.begin() + 5, p.begin() + 37), crypto::x25519_public(e_priv));
    EXPECT_EQ(first.state.nonce, Bytes(stream.begin() + 32, stream.end()));

    const ByteView header = ByteView(p).first(37);
    const SecretBytes key = knock_key_for(e_priv, header, gateway_a);
    EXPECT_EQ(key.bytes(), first.state.key.bytes());
    const auto body = open(key, NONCE0, ByteView(p).subspan(37), header);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, knock_body(first.state));

    // The answer reuses the knock's key, with NONCE1 instead of NONCE0, and its 37-byte header
    // repeats the ephemeral public key. Its 21-byte body holds the ok byte, the 16-byte nonce and
    // a big-endian 32-bit window, 300 here.
    const Bytes ack = build_ack(first.state, true, 300);
    ASSERT_EQ(ack.size(), ACK3_LEN);
    EXPECT_EQ(ACK3_LEN, 74u);
    EXPECT_EQ(to_string(ByteView(ack).first(4)), "TVA3");
    EXPECT_EQ(Bytes(ack.begin() + 5, ack.begin() + 37), first.state.e_pub);
    Bytes expected_body{1};
    append(expected_body, first.state.nonce);
    put_be32(expected_body, 300);
    EXPECT_EQ(open(key, NONCE1, ByteView(ack).subspan(37), ByteView(ack).first(37)), expected_body);
}

TEST_F(KnockTest, EveryBitFlipOfAKnockYieldsNoValue) {
    const auto [packet, state] = knock_for(gateway_a);
    // All 1392 bits of the 174-byte knock are flipped one at a time, covering every header and
    // ciphertext bit.
    for (std::size_t bit = 0; bit < packet.size() * 8; ++bit) {
        EXPECT_FALSE(open_spa(testing::with_bit_flipped(packet, bit), gateway_a.static_key)) << "bit " << bit;
    }
}

TEST_F(KnockTest, EveryBitFlipOfAnAnswerYieldsNoValue) {
    const auto [packet, state] = knock_for(gateway_a);
    const Bytes ack = build_ack(state, true, 300);
    // Likewise, all 592 bits of the 74-byte answer are flipped, and each result is opened against
    // the unmodified client state.
    for (std::size_t bit = 0; bit < ack.size() * 8; ++bit) {
        EXPECT_FALSE(open_ack_full(testing::with_bit_flipped(ack, bit), state)) << "bit " << bit;
    }
}

TEST_F(KnockTest, OneByteTooShortOrTooLongYieldsNoValue) {
    const auto [packet, state] = knock_for(gateway_a);
    const Bytes ack = build_ack(state, true, 300);
    EXPECT_FALSE(open_spa(ByteView(packet).first(packet.size() - 1), gateway_a.static_key));
    EXPECT_FALSE(open_spa(concat(packet, Bytes{0}), gateway_a.static_key));
    EXPECT_FALSE(open_ack_full(ByteView(ack).first(ack.size() - 1), state));
    EXPECT_FALSE(open_ack_full(concat(ack, Bytes{0}), state));
    // Empty input must also give no value rather than an exception.
    EXPECT_FALSE(open_spa(Bytes{}, gateway_a.static_key));
    EXPECT_FALSE(open_ack_full(Bytes{}, state));
}

TEST_F(KnockTest, KnockForOneGatewayIsUselessAtAnother) {
    const auto [packet, state] = knock_for(gateway_a, 42);
    EXPECT_FALSE(open_spa(packet, gateway_b.static_key));

    // Gateway A re-encrypts the same body for B under the same ephemeral key.
    Bytes stream(32);
    // Only the first 32 pinned bytes, the ephemeral private key, are needed here.
    testing::pinned_env(42).random(stream);
    const ByteView header = ByteView(packet).first(37);
    // After opening the knock, gateway A can reseal the same signed body for B, and B decrypts it.
    // Only the signature catches the misdirection, because it verifies against A's identity alone.
    const Bytes forwarded =
        reseal(header, knock_body(state), knock_key_for(stream, header, gateway_b), NONCE0);
    const auto at_b = open_spa(forwarded, gateway_b.static_key);
    ASSERT_TRUE(at_b);
    EXPECT_FALSE(verify_spa(*at_b, gateway_b.identity.pub));
    EXPECT_TRUE(verify_spa(*at_b, gateway_a.identity.pub));
}

TEST_F(KnockTest, GarbageSignatureOpensButDoesNotVerify) {
    const auto [packet, state] = knock_for(gateway_a);
    Spa3 forged = state;
    // A signature of the right length, filled with a constant, is sealed properly. open_spa
    // accepts it and only verify_spa rejects it, since opening and signature checking are separate
    // steps.
    forged.sig.assign(SIGNATURE_SIZE, 0x5a);
    const Bytes tampered = reseal(ByteView(packet).first(37), knock_body(forged), state.key, NONCE0);
    const auto opened = open_spa(tampered, gateway_a.static_key);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(verify_spa(*opened, gateway_a.identity.pub));
}

TEST_F(KnockTest, LowOrderEphemeralKeyYieldsNoValue) {
    Bytes packet = knock_for(gateway_a).packet;
    // Zeroing bytes 5 to 36 sets the ephemeral key to u = 0. open_spa then reports no value,
    // instead of throwing as build_spa does for a degenerate exchange.
    std::fill(packet.begin() + 5, packet.begin() + 37, 0);
    EXPECT_FALSE(open_spa(packet, gateway_a.static_key));
}

TEST_F(KnockTest, AnswerToAnotherKnockYieldsNoValue) {
    const auto [packet, state] = knock_for(gateway_a, 10);
    const auto other = knock_for(gateway_a, 11);
    // Each of three mismatches must defeat the answer. These are another knock's whole state, and
    // the right key with one nonce bit changed. The third is the right key and nonce under another
    // ephemeral key in the header, which is authenticated as associated data.
    EXPECT_FALSE(open_ack_full(build_ack(other.state, true, 300), state));

    Spa3 other_nonce = state;
    other_nonce.nonce[0] ^= 1;
    EXPECT_FALSE(open_ack_full(build_ack(other_nonce, true, 300), state));

    // Same key and nonce but another e_pub in the header.
    Spa3 other_e_pub = state;
    other_e_pub.e_pub = other.state.e_pub;
    EXPECT_FALSE(open_ack_full(build_ack(other_e_pub, true, 300), state));
}

TEST_F(KnockTest, AnswerWithAnOkByteOtherThanZeroOrOneYieldsNoValue) {
    const auto [packet, state] = knock_for(gateway_a);
    // The ok byte is authenticated, so its value alone decides the result: 2 is refused, and 1
    // with everything else unchanged is accepted.
    Bytes body{2};
    append(body, state.nonce);
    put_be32(body, 300);
    Bytes header = to_bytes("TVA3");
    header.push_back(3);
    append(header, state.e_pub);
    EXPECT_FALSE(open_ack_full(reseal(header, body, state.key, NONCE1), state));
    body[0] = 1;
    EXPECT_TRUE(open_ack_full(reseal(header, body, state.key, NONCE1), state));
}

TEST_F(KnockTest, WindowIsClampedIntoFourBytes) {
    const auto [packet, state] = knock_for(gateway_a);
    const std::int64_t max32 = std::numeric_limits<std::uint32_t>::max();
    // build_ack takes a signed 64-bit window and clamps it into the range 0 to 2^32 - 1. Negative
    // values become 0, and anything past 4294967295 becomes 4294967295.
    const std::pair<std::int64_t, std::uint32_t> cases[] = {
        {-5, 0},
        {0, 0},
        {300, 300},
        {max32, 4294967295u},
        {max32 + 1, 4294967295u},
        {std::numeric_limits<std::int64_t>::max(), 4294967295u},
        {std::numeric_limits<std::int64_t>::min(), 0},
    };
    for (const auto& [window, sent] : cases) {
        const auto ack = open_ack_full(build_ack(state, true, window), state);
        ASSERT_TRUE(ack) << window;
        EXPECT_EQ(ack->window, sent) << window;
    }
}

TEST_F(KnockTest, BuilderRefusesBadLocalArguments) {
    // Actions outside one byte throw, while the endpoints 0 and 255 come through unchanged in the
    // opened knock.
    for (int action : {-1, 256}) {
        EXPECT_THAT([&] { build_spa(client.priv, client.pub, gateway_a.identity.pub, action); },
                    ThrowsMessage<V3Error>(StrEq("ação SPA inválida")));
    }
    for (int action : {0, 255}) {
        const auto built = build_spa(client.priv, client.pub, gateway_a.identity.pub, action);
        EXPECT_EQ(open_spa(built.packet, gateway_a.static_key)->action, action);
    }
    const Bytes y_is_one = *from_hex("0100000000000000000000000000000000000000000000000000000000000000");
    // A gateway key with y = 1 fails in the Edwards-to-Montgomery conversion before any exchange
    // takes place.
    EXPECT_THAT([&] { build_spa(client.priv, client.pub, y_is_one); },
                ThrowsMessage<V3Error>(StrEq("chave Ed25519 inválida para conversão")));
    // y = -1 converts to u = 0, a low-order point.
    const Bytes y_is_minus_one =
        *from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    EXPECT_THAT([&] { build_spa(client.priv, client.pub, y_is_minus_one); },
                ThrowsMessage<V3Error>(StrEq("troca X25519 degenerada")));
    // The client key's length is checked as well.
    EXPECT_THAT([&] { build_spa(client.priv, Bytes(31), gateway_a.identity.pub); },
                ThrowsMessage<V3Error>(StrEq("client_pub deve ter 32 bytes")));
}

TEST_F(KnockTest, TwoKnocksOfOneClientShareNoVisibleField) {
    const auto first = build_spa(client.priv, client.pub, gateway_a.identity.pub);
    const auto second = build_spa(client.priv, client.pub, gateway_a.identity.pub);
    EXPECT_NE(first.state.nonce, second.state.nonce);
    // Compares the two packets in 32-byte windows starting at offset 5, skipping the constant
    // magic and version. The windows start at 5, 37, 69, 101 and 133, with a final 9 bytes at 165,
    // and no window may match.
    for (std::size_t i = 5; i < SPA3_LEN; i += 32) {
        const auto a = ByteView(first.packet).subspan(i, std::min<std::size_t>(32, SPA3_LEN - i));
        EXPECT_FALSE(std::ranges::equal(a, ByteView(second.packet).subspan(i, a.size()))) << "offset " << i;
    }
}

TEST_F(KnockTest, GatewayOpensKnocksOnSeveralThreadsWithOneStaticKey) {
    std::vector<BuiltSpa> knocks;
    for (std::uint8_t seed = 20; seed < 28; ++seed) knocks.push_back(knock_for(gateway_a, seed));
    // Uses int rather than bool because std::vector<bool> packs bits, so concurrent writes to
    // neighbouring elements would race. Each thread writes only its own index.
    std::vector<int> admitted(knocks.size(), 0);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < knocks.size(); ++i) {
        workers.emplace_back([&, i] {
            // Every thread reads the same const static key at the same time, and all eight knocks
            // must be admitted.
            const auto spa = open_spa(knocks[i].packet, gateway_a.static_key);
            if (!spa || !verify_spa(*spa, gateway_a.identity.pub)) return;
            admitted[i] = open_ack(build_ack(*spa, true, 300), knocks[i].state).value_or(false) ? 1 : 0;
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(admitted, std::vector<int>(knocks.size(), 1));
}

}  // namespace
}  // namespace tavro::v3
