// Legacy v2 messages between a client and a gateway: layout, signatures that
// bind each answer to its request, and the shared session key.
#include "protocol/v2/legacy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "protocol/crypto/identity.h"
#include "protocol/crypto/secure_channel.h"
#include "protocol/errors.h"
#include "protocol/v3/pinned_env.h"

namespace tavro::v2 {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Identities and the ephemeral key each come from their own pinned_env index, so client, gateway
// and other hold separate keys.
class LegacyTest : public ::testing::Test {
protected:
    crypto::IdentityPair client = crypto::gen_identity(testing::pinned_env(1).random);
    crypto::IdentityPair gateway = crypto::gen_identity(testing::pinned_env(2).random);
    crypto::IdentityPair other = crypto::gen_identity(testing::pinned_env(3).random);
    crypto::X25519KeyPair client_x = gen_ephemeral(testing::pinned_env(4).random);

    // pinned_env(5) supplies the timestamp, which the tests expect to read back as 1700000000.
    Bytes hello(std::string_view target = "db") {
        return build_client_hello(client.priv, client.pub, client_x.pub, target, testing::pinned_env(5));
    }
};

// A hello holds "TVH2", a version byte, client_pub (32), client_x_pub (32) and an 8-byte
// timestamp, so the 16-byte nonce starts at 5 + 32 + 32 + 8 = 77.
Bytes nonce_of_hello(ByteView hello) {
    return Bytes(hello.begin() + 77, hello.begin() + 93);
}

TEST_F(LegacyTest, KnockRoundTripAndLayout) {
    const Bytes knock = build_spa(client.priv, client.pub, SPA_ACTION_OPEN, testing::pinned_env(6));
    ASSERT_EQ(knock.size(), SPA_LEN);
    // A knock starts with "TVK2", a version byte of 2 and the action byte.
    EXPECT_EQ(to_string(ByteView(knock).first(4)), "TVK2");
    EXPECT_EQ(knock[4], 2);
    EXPECT_EQ(knock[5], 1);
    const auto spa = parse_spa(knock);
    ASSERT_TRUE(spa);
    EXPECT_EQ(spa->client_pub, client.pub);
    EXPECT_EQ(spa->action, 1);
    EXPECT_EQ(spa->timestamp, 1700000000u);
    EXPECT_EQ(spa->nonce, Bytes(knock.begin() + 46, knock.begin() + 62));
    EXPECT_EQ(peek_spa_identity(knock), client.pub);
}

TEST_F(LegacyTest, PeekReadsTheClaimedIdentityButParseChecksTheSignature) {
    Bytes knock = build_spa(client.priv, client.pub);
    // peek still reports the claimed client key, while parse, which checks the signature, refuses
    // the knock.
    knock.back() ^= 1;
    EXPECT_EQ(peek_spa_identity(knock), client.pub);
    EXPECT_FALSE(parse_spa(knock));
    const Bytes good = build_spa(client.priv, client.pub);
    // Every single-bit change anywhere in the knock must be refused.
    for (std::size_t bit = 0; bit < SPA_LEN * 8; ++bit) {
        EXPECT_FALSE(parse_spa(testing::with_bit_flipped(good, bit))) << bit;
    }
    // A knock one byte short or one byte long is refused by both functions, peek included.
    for (const Bytes& bad : {Bytes(good.begin(), good.end() - 1), concat(good, Bytes{0})}) {
        EXPECT_FALSE(peek_spa_identity(bad));
        EXPECT_FALSE(parse_spa(bad));
    }
}

TEST_F(LegacyTest, AnswerIsBoundToClientAndNonce) {
    const Bytes knock = build_spa(client.priv, client.pub);
    const Bytes nonce(knock.begin() + 46, knock.begin() + 62);
    Bytes other_nonce = nonce;
    other_nonce[0] ^= 1;

    const Bytes admitted = build_spa_ack(gateway.priv, true, client.pub, nonce);
    ASSERT_EQ(admitted.size(), SPA_ACK_LEN);
    // The optional holds the gateway's decision when the answer verifies and is empty otherwise,
    // so a valid refusal reads as false rather than as no value.
    EXPECT_EQ(verify_spa_ack(admitted, gateway.pub, client.pub, nonce), std::optional<bool>(true));
    EXPECT_EQ(
        verify_spa_ack(build_spa_ack(gateway.priv, false, client.pub, nonce), gateway.pub, client.pub, nonce),
        std::optional<bool>(false));

    // The answer is signed for another client, then for another nonce; neither matches this
    // request.
    EXPECT_FALSE(
        verify_spa_ack(build_spa_ack(gateway.priv, true, other.pub, nonce), gateway.pub, client.pub, nonce));
    EXPECT_FALSE(verify_spa_ack(build_spa_ack(gateway.priv, true, client.pub, other_nonce), gateway.pub,
                                client.pub, nonce));
    EXPECT_FALSE(verify_spa_ack(admitted, other.pub, client.pub, nonce));
    EXPECT_FALSE(verify_spa_ack(ByteView(admitted).first(85), gateway.pub, client.pub, nonce));

    // A correctly signed answer whose ok byte is 2.
    Bytes body = to_bytes("TVA2");
    // Built like a real answer: "TVA2", a byte 2, the ok byte and the nonce, followed by a
    // signature over the body plus the client key, which is signed but not sent.
    body.push_back(2);
    body.push_back(2);
    append(body, nonce);
    const Bytes ok_two = concat(body, crypto::ed_sign(gateway.priv, concat(body, client.pub)));
    // The signature checks out, yet an ok byte of 2 is still refused.
    EXPECT_FALSE(verify_spa_ack(ok_two, gateway.pub, client.pub, nonce));
}

TEST_F(LegacyTest, HelloSizesAndTargetLimits) {
    // A hello is 159 bytes plus the target's length in bytes: "a" gives 160, 255 letters give 414,
    // and the two-byte UTF-8 "é" gives 161.
    const std::pair<std::string, std::size_t> accepted[] = {
        {"a", 160}, {std::string(255, 'a'), 414}, {"\xc3\xa9", 161}};
    for (const auto& [target, size] : accepted) {
        const Bytes h = hello(target);
        EXPECT_EQ(h.size(), size);
        const auto parsed = parse_client_hello(h);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(to_string(parsed->target), target);
        EXPECT_EQ(parsed->client_pub, client.pub);
        EXPECT_EQ(parsed->client_x_pub, client_x.pub);
        EXPECT_EQ(parsed->ts, 1700000000u);
        EXPECT_EQ(parsed->nonce, nonce_of_hello(h));
    }
    // Limits count bytes, not characters: 254 letters plus the two-byte character make 256 and are
    // refused, as are the empty target and the 256-letter target.
    for (const std::string& target :
         {std::string(), std::string(256, 'a'), std::string(254, 'a') + "\xc3\xa9"}) {
        EXPECT_THAT([&] { hello(target); },
                    ThrowsMessage<ValueError>(StrEq("target deve ter entre 1 e 255 bytes")));
    }
}

TEST_F(LegacyTest, MalformedHellosYieldNoValue) {
    // A well-signed hello of 159 bytes with t = 0.
    Bytes empty_target = to_bytes("TVH2");
    // The builder refuses an empty target, so the hello is assembled by hand: magic, version 2,
    // both public keys, timestamp, nonce and a 2-byte target length of 0, signed by the client.
    empty_target.push_back(2);
    append(empty_target, client.pub);
    append(empty_target, client_x.pub);
    put_be64(empty_target, 1700000000);
    append(empty_target, Bytes(16, 7));
    put_be16(empty_target, 0);
    empty_target = concat(empty_target, crypto::ed_sign(client.priv, empty_target));
    // The fields take 95 bytes, and the signature's 64 bytes bring the total to 159.
    ASSERT_EQ(empty_target.size(), MIN_CLIENT_HELLO_LEN);
    EXPECT_FALSE(parse_client_hello(empty_target));

    const Bytes good = hello("abc");
    Bytes wrong_t = good;
    wrong_t[94] = 4;  // claims 4 target bytes, carries 3
    Bytes bad_sig = good;
    bad_sig.back() ^= 1;
    // Also refused: a broken signature, and a hello one byte short or one byte long.
    for (const Bytes& bad : {wrong_t, bad_sig, Bytes(good.begin(), good.end() - 1), concat(good, Bytes{0})}) {
        EXPECT_FALSE(parse_client_hello(bad));
    }
}

TEST_F(LegacyTest, ServerHelloIsBoundToTheClientsHello) {
    const Bytes h = hello();
    const Bytes nonce = nonce_of_hello(h);
    const auto server_x = gen_ephemeral(testing::pinned_env(7).random);
    // Verification returns the server's ephemeral key only when the gateway key, the client's
    // ephemeral key, the nonce and the client identity all match those the reply was built with.
    const Bytes reply = build_server_hello(gateway.priv, server_x.pub, client_x.pub, nonce, client.pub);
    ASSERT_EQ(reply.size(), SERVER_HELLO_LEN);
    EXPECT_EQ(verify_server_hello(reply, gateway.pub, client_x.pub, nonce, client.pub), server_x.pub);

    Bytes other_nonce = nonce;
    other_nonce[15] ^= 1;
    const Bytes for_other_nonce =
        build_server_hello(gateway.priv, server_x.pub, client_x.pub, other_nonce, client.pub);
    EXPECT_FALSE(verify_server_hello(for_other_nonce, gateway.pub, client_x.pub, nonce, client.pub));
    EXPECT_FALSE(verify_server_hello(reply, other.pub, client_x.pub, nonce, client.pub));
    EXPECT_FALSE(verify_server_hello(reply, gateway.pub, server_x.pub, nonce, client.pub));
    EXPECT_FALSE(verify_server_hello(reply, gateway.pub, client_x.pub, nonce, other.pub));
    // A single bit flipped inside byte 20 of the reply must break it.
    EXPECT_FALSE(verify_server_hello(testing::with_bit_flipped(reply, 8 * 20), gateway.pub, client_x.pub,
                                     nonce, client.pub));
}

TEST_F(LegacyTest, BothSidesDeriveTheSameSessionKey) {
    // Client sends its hello; the gateway parses it and answers.
    const auto parsed = parse_client_hello(hello());
    ASSERT_TRUE(parsed);
    const auto server_x = gen_ephemeral();
    // The gateway pairs its ephemeral private key with the client's ephemeral public key as peer.
    // The transcript arguments follow in the same order on both sides, the client's before the
    // server's.
    const SecretBytes gateway_key =
        derive_session_key(server_x.priv, parsed->client_x_pub, parsed->nonce, parsed->client_x_pub,
                           server_x.pub, parsed->client_pub, gateway.pub);
    const Bytes reply = build_server_hello(gateway.priv, server_x.pub, parsed->client_x_pub, parsed->nonce,
                                           parsed->client_pub);

    const auto server_x_pub =
        verify_server_hello(reply, gateway.pub, client_x.pub, parsed->nonce, client.pub);
    ASSERT_TRUE(server_x_pub);
    // The client mirrors this, using its own private key with the server's ephemeral key as peer,
    // so the X25519 results and the transcripts match.
    const SecretBytes client_key = derive_session_key(client_x.priv, *server_x_pub, parsed->nonce,
                                                      client_x.pub, *server_x_pub, client.pub, gateway.pub);
    ASSERT_EQ(client_key.size(), 32u);
    EXPECT_EQ(client_key.bytes(), gateway_key.bytes());

    // Opening the client's sealed message shows the two keys actually work together, not just
    // compare equal.
    crypto::SecureChannel client_channel(client_key, 1);
    crypto::SecureChannel gateway_channel(gateway_key, 2);
    EXPECT_EQ(to_string(gateway_channel.open(client_channel.seal(as_bytes("hello")))), "hello");
}

TEST_F(LegacyTest, BuildersNameTheArgumentOfTheWrongSize) {
    const Bytes k32(32, 1);
    const Bytes n16(16, 1);
    const Bytes short_key(31, 1);
    const Bytes short_nonce(15, 1);
    const auto& priv = gateway.priv;
    // Each builder names the argument of the wrong size in its ValueError, and action values of
    // 256 and -1 are both refused.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { build_spa(client.priv, short_key); }, "client_pub deve ter 32 bytes"},
        {[&] { build_spa(client.priv, client.pub, 256); }, "ação SPA inválida"},
        {[&] { build_spa(client.priv, client.pub, -1); }, "ação SPA inválida"},
        {[&] { build_client_hello(client.priv, short_key, k32, "db"); }, "client_pub deve ter 32 bytes"},
        {[&] { build_client_hello(client.priv, client.pub, short_key, "db"); },
         "client_x_pub deve ter 32 bytes"},
        {[&] { build_spa_ack(priv, true, short_key, n16); }, "client_pub deve ter 32 bytes"},
        {[&] { build_spa_ack(priv, true, k32, short_nonce); }, "request_nonce deve ter 16 bytes"},
        {[&] { build_server_hello(priv, short_key, k32, n16, k32); }, "server_x_pub deve ter 32 bytes"},
        {[&] { build_server_hello(priv, k32, short_key, n16, k32); }, "client_x_pub deve ter 32 bytes"},
        {[&] { build_server_hello(priv, k32, k32, short_nonce, k32); }, "client_nonce deve ter 16 bytes"},
        {[&] { build_server_hello(priv, k32, k32, n16, short_key); },
         "client_identity_pub deve ter 32 bytes"},
        {[&] { derive_session_key(k32, short_key, n16, k32, k32, k32, k32); },
         "peer_x_pub deve ter 32 bytes"},
        {[&] { derive_session_key(k32, k32, short_nonce, k32, k32, k32, k32); },
         "client_nonce deve ter 16 bytes"},
        {[&] { derive_session_key(k32, k32, n16, short_key, k32, k32, k32); },
         "client_x_pub deve ter 32 bytes"},
        {[&] { derive_session_key(k32, k32, n16, k32, short_key, k32, k32); },
         "server_x_pub deve ter 32 bytes"},
        {[&] { derive_session_key(k32, k32, n16, k32, k32, short_key, k32); },
         "client_identity_pub deve ter 32 bytes"},
        {[&] { derive_session_key(k32, k32, n16, k32, k32, k32, short_key); },
         "server_identity_pub deve ter 32 bytes"},
        {[&] { derive_session_key(k32, Bytes(32, 0), n16, k32, k32, k32, k32); }, "troca X25519 degenerada"},
    };
    for (const auto& [call, message] : cases) {
        EXPECT_THAT(call, ThrowsMessage<ValueError>(StrEq(message))) << message;
    }
}

}  // namespace
}  // namespace tavro::v2
