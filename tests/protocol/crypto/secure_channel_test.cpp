// SecureChannel: nonce and associated-data layout, direction separation,
// strict ordering, counter limits and concurrent use of both directions.
#include "protocol/crypto/secure_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "protocol/errors.h"

namespace tavro::crypto {
namespace {

// One fixed 32-byte key is shared by both ends, so frames from a channel can be compared with the
// one-shot aead_seal under the same key.
const Bytes KEY(32, 0x5a);

// Runs the action and returns the what() text of an Error it throws, or "<no error>" if the action
// returns normally. Exceptions of any other type propagate out of the helper.
template <typename Error>
std::string error_of(auto&& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

// The two ends of one session share a key but have opposite send directions, 1 and 2. Each end
// seals under its own direction and opens under the other's.
class SecureChannelPair : public ::testing::Test {
protected:
    SecureChannel client{KEY, 1};
    SecureChannel gateway{KEY, 2};
};

TEST(SecureChannelLayout, NonceAndAadFollowTheWireLayout) {
    // The 12-byte nonce is the direction byte, then the counter as 8 big-endian bytes, then three
    // zero bytes. For example, counter 0x0102030405060708 on direction 1 gives 01 01..08 00 00 00.
    EXPECT_EQ(to_hex(SecureChannel::nonce(1, 0)), "01" + std::string(22, '0'));
    EXPECT_EQ(to_hex(SecureChannel::nonce(2, 0)), "02" + std::string(22, '0'));
    EXPECT_EQ(to_hex(SecureChannel::nonce(1, 0x0102030405060708)),
              "01010203040506070800"
              "0000");
    // The aad is the 18-byte label including its trailing NUL, then the direction byte, then the
    // same big-endian counter: 18 + 1 + 8 = 27 bytes.
    EXPECT_EQ(
        SecureChannel::aad(2, 0x0102030405060708),
        concat(to_bytes(std::string_view("TavroVPN-v2-frame\0", 18)), Bytes{2, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// Each frame must be exactly the AEAD of the plaintext under the counter's
// nonce and associated data, counting up from zero.
TEST_F(SecureChannelPair, FramesUseCountersFromZeroInTheirDirection) {
    // The two directions count independently: each side's three frames use counters 0, 1 and 2
    // under its own direction byte.
    for (std::uint64_t counter = 0; counter < 3; ++counter) {
        const Bytes plain = to_bytes("frame " + std::to_string(counter));
        EXPECT_EQ(client.seal(plain),
                  aead_seal(KEY, SecureChannel::nonce(1, counter), plain, SecureChannel::aad(1, counter)));
        EXPECT_EQ(gateway.seal(plain),
                  aead_seal(KEY, SecureChannel::nonce(2, counter), plain, SecureChannel::aad(2, counter)));
    }
}

TEST_F(SecureChannelPair, EmptyPlaintextSealsToTagOnlyAndOpensBack) {
    const Bytes sealed = client.seal({});
    // Sealing an empty plaintext gives only the 16-byte tag, and opening that tag gives back an
    // empty buffer.
    EXPECT_EQ(sealed.size(), 16u);
    EXPECT_TRUE(gateway.open(sealed).empty());
}

TEST_F(SecureChannelPair, FrameOpensOnlyOnThePeerDirection) {
    const Bytes sealed = client.seal(to_bytes("hello"));
    // A second channel with send direction 1 opens under direction 2's nonce, so a frame sealed
    // under direction 1 fails authentication there.
    SecureChannel second_client(KEY, 1);
    EXPECT_THROW(second_client.open(sealed), AuthenticationError);
    EXPECT_EQ(gateway.open(sealed), to_bytes("hello"));
}

TEST_F(SecureChannelPair, ReplayedFrameFails) {
    const Bytes sealed = client.seal(to_bytes("once"));
    EXPECT_EQ(gateway.open(sealed), to_bytes("once"));
    // A successful open advances the receive counter, so the same frame is tried again under
    // counter 1 and fails.
    EXPECT_THROW(gateway.open(sealed), AuthenticationError);
}

TEST_F(SecureChannelPair, DroppedFrameBreaksEveryLaterFrame) {
    // The lost frame took counter 0. The gateway still expects 0 while the later frames carry 1, 2
    // and 3, so the channel never resynchronises.
    client.seal(to_bytes("lost"));
    for (int i = 0; i < 3; ++i)
        EXPECT_THROW(gateway.open(client.seal(to_bytes("later"))), AuthenticationError);
}

TEST_F(SecureChannelPair, FailedOpenLeavesTheCounter) {
    const Bytes first = client.seal(to_bytes("first"));
    Bytes tampered = first;
    tampered.back() ^= 0x80;
    // Neither a flipped tag bit nor a 5-byte frame shorter than the tag advances the receive
    // counter, so the genuine frame still opens at counter 0 afterwards. The short frame is
    // reported as AuthenticationError, not ValueError.
    EXPECT_THROW(gateway.open(tampered), AuthenticationError);
    EXPECT_THROW(gateway.open(Bytes(5)), AuthenticationError);
    EXPECT_EQ(gateway.open(first), to_bytes("first"));
}

TEST(SecureChannelArguments, BadKeyOrDirectionNamed) {
    EXPECT_EQ(error_of<ValueError>([] { SecureChannel(Bytes(31), 1); }), "chave de sessão deve ter 32 bytes");
    EXPECT_EQ(error_of<ValueError>([] { SecureChannel(Bytes(33), 2); }), "chave de sessão deve ter 32 bytes");
    // Only 1 and 2 are valid directions; 0, 3 and -1 all give the same message.
    for (const int dir : {0, 3, -1}) {
        EXPECT_EQ(error_of<ValueError>([dir] { SecureChannel(KEY, dir); }), "send_dir deve ser 1 ou 2");
    }
}

// The last counter value is usable once in each direction; after it the
// channel refuses instead of wrapping to a nonce already used.
TEST_F(SecureChannelPair, LastCounterValueUsableOnceThenExhausted) {
    constexpr std::uint64_t last = SecureChannel::MAX_COUNTER;
    // set_counters_for_test puts both the send and receive counters at MAX_COUNTER, so the limit
    // is reached without sealing that many frames.
    client.set_counters_for_test(last, last);
    gateway.set_counters_for_test(last, last);
    const Bytes plain = to_bytes("last");
    const Bytes sealed = client.seal(plain);
    EXPECT_EQ(sealed, aead_seal(KEY, SecureChannel::nonce(1, last), plain, SecureChannel::aad(1, last)));
    EXPECT_EQ(gateway.open(sealed), plain);
    // After the last value, both sides report OverflowError with their own message rather than an
    // authentication failure or a wrapped nonce.
    EXPECT_EQ(error_of<OverflowError>([&] { client.seal(plain); }), "contador de envio esgotado");
    EXPECT_EQ(error_of<OverflowError>([&] { gateway.open(sealed); }), "contador de recepção esgotado");
}

// The gateway's frames are sealed beforehand, so during the threaded part the client object is the
// only one in use, sealing on one thread and opening on the other. Each result vector is written
// by a single thread.
TEST_F(SecureChannelPair, SealAndOpenRunConcurrently) {
    constexpr int frames = 200;
    std::vector<Bytes> from_gateway;
    for (int i = 0; i < frames; ++i)
        from_gateway.push_back(gateway.seal(to_bytes("down " + std::to_string(i))));

    std::vector<Bytes> to_gateway;
    std::vector<Bytes> opened;
    std::thread sender([&] {
        for (int i = 0; i < frames; ++i)
            to_gateway.push_back(client.seal(to_bytes("up " + std::to_string(i))));
    });
    std::thread receiver([&] {
        for (const Bytes& frame : from_gateway) opened.push_back(client.open(frame));
    });
    sender.join();
    receiver.join();

    // The results are read only after both joins. Each vector is in counter order, so the gateway
    // can open the client's frames one after another.
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(opened[static_cast<std::size_t>(i)], to_bytes("down " + std::to_string(i)));
        EXPECT_EQ(gateway.open(to_gateway[static_cast<std::size_t>(i)]), to_bytes("up " + std::to_string(i)));
    }
}

}  // namespace
}  // namespace tavro::crypto
