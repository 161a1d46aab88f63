// The v3 tunnel handshake end to end: both sides agree on the session key, and
// tampered, misdirected or foreign messages yield no value.
#include "protocol/v3/handshake.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "protocol/crypto/identity.h"
#include "protocol/crypto/secure_channel.h"
#include "protocol/errors.h"
#include "protocol/v3/constants.h"
#include "protocol/v3/curve.h"
#include "protocol/v3/pinned_env.h"
#include "protocol/v3/primitives.h"

namespace tavro::v3 {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Does what a gateway does when a hello arrives. open decrypts with the static key, then checks
// the client's signature against this gateway's own identity, and yields nothing if either step
// fails.
struct Gateway : testing::PinnedGateway {
    using PinnedGateway::PinnedGateway;

    std::optional<Hello3> open(ByteView hello) const {
        auto h = open_hello(hello, static_key);
        if (!h || !verify_hello(*h, identity.pub)) return std::nullopt;
        return h;
    }

    // The reply is signed with this gateway's identity. The returned ServerHello carries both the
    // wire packet and the gateway's copy of the session key.
    ServerHello answer(const Hello3& h) const { return build_server_hello(h, identity.priv, identity.pub); }
};

class HandshakeTest : public ::testing::Test {
protected:
    // Seeds 1, 2 and 3 give the client and the two gateways distinct deterministic identities,
    // which the misdirection tests rely on.
    crypto::IdentityPair client = crypto::gen_identity(testing::pinned_env(1).random);
    Gateway gateway_a{2};
    Gateway gateway_b{3};

    // The default environment draws fresh randomness on each call, so two hellos built with it
    // differ. Passing a pinned environment gives byte-identical output.
    ClientHandshake hello_to(const Gateway& gw, std::string_view target = "db",
                             const crypto::BuildEnv& env = crypto::default_env()) {
        return build_hello(client.priv, client.pub, gw.identity.pub, target, env);
    }
};

// The positions sampled for tampering: every field boundary of the clear header and of the body.
std::vector<std::size_t> sampled_bytes(std::size_t size, std::initializer_list<std::size_t> boundaries) {
    // For each boundary b, collects the bytes at b - 1 and b that fall inside the packet, then
    // adds the last byte. With size 10 and boundaries {0, 4} this yields 0, 3, 4, 9: the b - 1 of
    // 0 wraps past size and is dropped. Duplicates are kept.
    std::vector<std::size_t> out;
    for (std::size_t b : boundaries) {
        for (std::size_t pos : {b - 1, b}) {
            if (pos < size) out.push_back(pos);
        }
    }
    out.push_back(size - 1);
    return out;
}

TEST_F(HandshakeTest, BothSidesDeriveTheSameKeyAndExchangeFrames) {
    const auto hs = hello_to(gateway_a, "web-panel");
    const auto h = gateway_a.open(hs.hello);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->client_pub, client.pub);
    EXPECT_EQ(to_string(h->target), "web-panel");
    EXPECT_EQ(h->raw, hs.hello);

    // The client's finish must produce the same 32-byte key that the gateway derived.
    const auto reply = gateway_a.answer(*h);
    ASSERT_EQ(reply.packet.size(), SHELLO3_LEN);
    const auto key = finish_client(hs, reply.packet);
    ASSERT_TRUE(key);
    ASSERT_EQ(key->size(), 32u);
    EXPECT_EQ(key->bytes(), reply.session_key.bytes());

    // Each of the two channels over the agreed key must open what the other sealed, in both
    // directions.
    crypto::SecureChannel client_channel(*key, 1);
    crypto::SecureChannel gateway_channel(reply.session_key, 2);
    EXPECT_EQ(to_string(gateway_channel.open(client_channel.seal(as_bytes("ping")))), "ping");
    EXPECT_EQ(to_string(client_channel.open(gateway_channel.seal(as_bytes("pong")))), "pong");
}

TEST_F(HandshakeTest, PinnedHelloIsReproducibleAndLaidOutAsDocumented) {
    const auto first = hello_to(gateway_a, "db", testing::pinned_env(9));
    const auto again = hello_to(gateway_a, "db", testing::pinned_env(9));
    EXPECT_EQ(first.hello, again.hello);
    const Bytes& p = first.hello;
    // The hello's length is a fixed 1359 bytes plus the target's byte length, here 2 for "db".
    ASSERT_EQ(p.size(), 1359u + 2);
    EXPECT_EQ(to_string(ByteView(p).first(4)), "TVH3");
    EXPECT_EQ(p[4], 3);
    EXPECT_EQ(Bytes(p.begin() + 5, p.begin() + 37), crypto::x25519_public(first.e));
    // The body opens under the hello key, with the first 1221 bytes (the clear header) as
    // associated data. Inside, the client key fills bytes 0 to 31. A big-endian 64-bit timestamp
    // starts at 32, a big-endian 16-bit target length at 56, and the target itself at 58.
    const auto body =
        open(first.hello_key, NONCE0, ByteView(p).subspan(HELLO_HEADER), ByteView(p).first(1221));
    ASSERT_TRUE(body);
    EXPECT_EQ(Bytes(body->begin(), body->begin() + 32), client.pub);
    EXPECT_EQ(get_be64(body->data() + 32), 1700000000u);
    EXPECT_EQ(get_be16(body->data() + 56), 2u);
    EXPECT_EQ(to_string(ByteView(*body).subspan(58, 2)), "db");
}

TEST_F(HandshakeTest, TargetLengthIsCountedInUtf8Bytes) {
    const std::string e_acute = "\xc3\xa9";
    struct Case {
        std::string target;
        std::optional<std::size_t> hello_size;  // no value: refused
    };
    // Each expected size is 1359 plus the UTF-8 byte count. "a" gives 1360 and 255 bytes give
    // 1614. Likewise 253 letters plus the two-byte é give 255 bytes and so 1614.
    const Case cases[] = {
        {"", std::nullopt},
        {"a", 1360},
        {std::string(255, 'a'), 1614},
        {std::string(256, 'a'), std::nullopt},
        {e_acute, 1361},
        {std::string(253, 'a') + e_acute, 1614},
        {std::string(254, 'a') + e_acute, std::nullopt},  // 255 characters, 256 bytes
    };
    for (const auto& c : cases) {
        if (!c.hello_size) {
            EXPECT_THAT([&] { hello_to(gateway_a, c.target); },
                        ThrowsMessage<V3Error>(StrEq("target deve ter entre 1 e 255 bytes")))
                << c.target.size();
            continue;
        }
        const auto hs = hello_to(gateway_a, c.target);
        EXPECT_EQ(hs.hello.size(), *c.hello_size);
        const auto h = gateway_a.open(hs.hello);
        ASSERT_TRUE(h);
        EXPECT_EQ(to_string(h->target), c.target);
    }
}

TEST_F(HandshakeTest, TamperedHelloYieldsNoValue) {
    const auto hs = hello_to(gateway_a);
    const std::size_t body = HELLO_HEADER;
    // The sampled positions fall on the magic, the version and the ephemeral-key fields of the
    // header, and on the body's field offsets. Each field is therefore flipped at its first and
    // last byte.
    for (std::size_t pos : sampled_bytes(hs.hello.size(), {4, 5, 37, 700, body, body + 32, body + 40,
                                                           body + 56, body + 58, body + 60, body + 124})) {
        // Bits 0 and 7 of each sampled byte are flipped one at a time. open_hello must return no
        // value rather than throw.
        for (std::size_t bit : {0u, 7u}) {
            EXPECT_FALSE(open_hello(testing::with_bit_flipped(hs.hello, pos * 8 + bit), gateway_a.static_key))
                << "byte " << pos << " bit " << bit;
        }
    }
    // Dropping the last byte, appending a zero byte and cutting below MIN_HELLO3_LEN must each
    // fail.
    EXPECT_FALSE(open_hello(ByteView(hs.hello).first(hs.hello.size() - 1), gateway_a.static_key));
    EXPECT_FALSE(open_hello(concat(hs.hello, Bytes{0}), gateway_a.static_key));
    EXPECT_FALSE(open_hello(ByteView(hs.hello).first(MIN_HELLO3_LEN - 1), gateway_a.static_key));
}

TEST_F(HandshakeTest, HelloWhoseLengthFieldDisagreesWithTheBodyYieldsNoValue) {
    const auto hs = hello_to(gateway_a, "abc");
    const ByteView header = ByteView(hs.hello).first(HELLO_HEADER);
    // First the unchanged body is decrypted and resealed under the same key and header, to show
    // that resealing alone keeps the hello valid. Each later failure then comes only from the
    // changed length field.
    const Bytes body = *open(hs.hello_key, NONCE0, ByteView(hs.hello).subspan(HELLO_HEADER), header);
    const auto resealed = [&](ByteView new_body) {
        return concat(header, seal(hs.hello_key, NONCE0, new_body, header));
    };
    ASSERT_TRUE(open_hello(resealed(body), gateway_a.static_key));

    // Each value differs from the true length 3 of "abc". It is written big-endian into body bytes
    // 56 and 57, so t = 256 stores 1 then 0.
    for (std::uint16_t t : {0, 2, 4, 256, 0xffff}) {
        Bytes changed = body;
        changed[56] = static_cast<std::uint8_t>(t >> 8);
        changed[57] = static_cast<std::uint8_t>(t);
        EXPECT_FALSE(open_hello(resealed(changed), gateway_a.static_key)) << "t = " << t;
    }
    // An empty target leaves the hello one byte under the minimum.
    EXPECT_FALSE(open_hello(resealed(ByteView(body).first(122)), gateway_a.static_key));
}

TEST_F(HandshakeTest, HelloForOneGatewayDoesNotOpenAtAnother) {
    const auto hs = hello_to(gateway_a);
    // Only the intended gateway's static key decrypts the hello. Once decrypted, the signature
    // checks only against gateway A's identity, and one flipped signature bit makes it fail there
    // too.
    EXPECT_FALSE(open_hello(hs.hello, gateway_b.static_key));
    const auto h = open_hello(hs.hello, gateway_a.static_key);
    ASSERT_TRUE(h);
    EXPECT_FALSE(verify_hello(*h, gateway_b.identity.pub));
    Hello3 forged = *h;
    forged.sig[10] ^= 1;
    EXPECT_FALSE(verify_hello(forged, gateway_a.identity.pub));
}

TEST_F(HandshakeTest, TamperedServerHelloYieldsNoValue) {
    const auto hs = hello_to(gateway_a);
    const Bytes reply = gateway_a.answer(*gateway_a.open(hs.hello)).packet;
    for (std::size_t pos :
         sampled_bytes(reply.size(), {4, 5, 37, 600, SHELLO3_HEADER, SHELLO3_HEADER + 64})) {
        for (std::size_t bit : {0u, 7u}) {
            EXPECT_FALSE(finish_client(hs, testing::with_bit_flipped(reply, pos * 8 + bit)))
                << "byte " << pos << " bit " << bit;
        }
    }
    // The truncated and extended replies fail, yet the untouched reply still succeeds afterwards.
    // This shows finish_client can be called again with the same handshake state.
    EXPECT_FALSE(finish_client(hs, ByteView(reply).first(reply.size() - 1)));
    EXPECT_FALSE(finish_client(hs, concat(reply, Bytes{0})));
    EXPECT_TRUE(finish_client(hs, reply));
}

TEST_F(HandshakeTest, ServerHelloForAnotherHelloYieldsNoValue) {
    const auto first = hello_to(gateway_a);
    const auto second = hello_to(gateway_a);
    const Bytes reply_to_second = gateway_a.answer(*gateway_a.open(second.hello)).packet;
    // Two unpinned hellos use different ephemeral keys, so a reply built for the second cannot be
    // finished with the first's state.
    EXPECT_FALSE(finish_client(first, reply_to_second));
}

TEST_F(HandshakeTest, ServerHelloSignedByAnotherGatewayYieldsNoValue) {
    const auto hs = hello_to(gateway_a);
    const auto h = gateway_a.open(hs.hello);
    ASSERT_TRUE(h);
    // Sealed under the right hello key, but signed by B.
    const auto reply = build_server_hello(*h, gateway_b.identity.priv, gateway_b.identity.pub);
    // The client checks the reply's signature against gateway A, the gateway it addressed, so B's
    // signature fails.
    EXPECT_FALSE(finish_client(hs, reply.packet));
}

TEST_F(HandshakeTest, RefusedEncapsulationKeyIsReported) {
    const auto h = gateway_a.open(hello_to(gateway_a).hello);
    ASSERT_TRUE(h);
    Hello3 bad_coefficient = *h;
    // The first 12-bit coefficient becomes 4095, not below q = 3329.
    bad_coefficient.kem_ek[0] = 0xff;
    bad_coefficient.kem_ek[1] |= 0x0f;
    Hello3 short_key = *h;
    short_key.kem_ek.pop_back();
    // Both an out-of-range coefficient and a key one byte short make answer throw, rather than
    // return an empty value.
    for (const Hello3* bad : {&bad_coefficient, &short_key}) {
        EXPECT_THAT([&] { gateway_a.answer(*bad); },
                    ThrowsMessage<V3Error>(StrEq("chave ML-KEM do cliente inválida")));
    }
}

TEST_F(HandshakeTest, EveryConnectionUsesFreshKeys) {
    const auto first = hello_to(gateway_a);
    const auto second = hello_to(gateway_a);
    const auto first_key = finish_client(first, gateway_a.answer(*gateway_a.open(first.hello)).packet);
    const auto second_key = finish_client(second, gateway_a.answer(*gateway_a.open(second.hello)).packet);
    ASSERT_TRUE(first_key && second_key);
    // With fresh randomness on each call, the two session keys differ. So do the clear headers,
    // which carry the ephemeral public key.
    EXPECT_NE(first_key->bytes(), second_key->bytes());
    EXPECT_NE(Bytes(first.hello.begin(), first.hello.begin() + HELLO_HEADER),
              Bytes(second.hello.begin(), second.hello.begin() + HELLO_HEADER));
}

}  // namespace
}  // namespace tavro::v3
