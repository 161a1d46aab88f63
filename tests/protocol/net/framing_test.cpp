// Handshake and frame framing at the edges of their size limits, over real
// loopback connections.
#include "protocol/net/framing.h"

#include <gtest/gtest.h>

#include <thread>

#include "protocol/errors.h"
#include "protocol/net/loopback_support.h"

namespace tavro::net {
namespace {

using testing::error_text;
using testing::tcp_pair;

// Both channels share this key, so whatever sender seals, receiver can open.
const Bytes SESSION_KEY(32, 0x42);

// Writes value big-endian in width bytes; for example, be_prefix(4097, 2) gives 0x10 0x01.
Bytes be_prefix(std::uint32_t value, int width) {
    Bytes out;
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    return out;
}

// Each test gets a fresh socket pair and fresh channels, so both frame counters start at their
// beginning.
class FramingTest : public ::testing::Test {
protected:
    testing::TcpPair pair = tcp_pair();
    crypto::SecureChannel sender{SESSION_KEY, 1};
    crypto::SecureChannel receiver{SESSION_KEY, 2};
};

TEST_F(FramingTest, HandshakeOfLargestSizeRoundTrips) {
    const Bytes message(MAX_HANDSHAKE_SIZE, 0x5a);
    send_prefixed(pair.near, message);
    EXPECT_EQ(recv_prefixed(pair.far), message);
}

TEST_F(FramingTest, HandshakeOneByteTooLargeIsRefusedBeforeSending) {
    const Bytes message(MAX_HANDSHAKE_SIZE + 1, 0x5a);
    EXPECT_EQ(error_text<ProtocolError>([&] { send_prefixed(pair.near, message); }),
              "handshake grande demais");
    send_prefixed(pair.near, to_bytes("ok"));
    EXPECT_EQ(recv_prefixed(pair.far), to_bytes("ok"));  // nothing of the refused one reached the wire
}

TEST_F(FramingTest, ReceivedHandshakeLengthsOutsideLimitsAreRefused) {
    // Each length gets its own pair, because a refused prefix leaves the stream mid-message. 65535
    // is the largest value a 2-byte prefix can carry.
    for (std::uint32_t length : {0U, 4097U, 65535U}) {
        SCOPED_TRACE(length);
        auto local = tcp_pair();
        local.far.send_all(be_prefix(length, 2));
        EXPECT_EQ(error_text<ProtocolError>([&] { recv_prefixed(local.near); }),
                  "tamanho de handshake inválido");
    }
}

TEST_F(FramingTest, RecvExactRejectsNegativeAndReadsNothingForZero) {
    EXPECT_EQ(error_text<ValueError>([&] { recv_exact(pair.near, -1); }), "tamanho negativo");
    EXPECT_TRUE(recv_exact(pair.near, 0).empty());  // would block if it tried to read
}

TEST_F(FramingTest, PeerClosingInsideLengthPrefixIsConnectionError) {
    // Sends three of the four frame-length bytes, then ends the stream.
    pair.far.send_all(Bytes{0x00, 0x00, 0x10});
    pair.far.shutdown_write();
    EXPECT_EQ(error_text<ConnectionError>([&] { recv_frame(pair.near, receiver); }),
              "conexão fechada pelo peer");
}

TEST_F(FramingTest, PeerClosingInsideHandshakeBodyIsConnectionError) {
    // The prefix announces 10 body bytes, but only 9 arrive before the close.
    pair.far.send_all(concat(be_prefix(10, 2), Bytes(9, 1)));
    pair.far.shutdown_write();
    EXPECT_EQ(error_text<ConnectionError>([&] { recv_prefixed(pair.near); }), "conexão fechada pelo peer");
}

TEST_F(FramingTest, ReceivedFrameLengthsOutsideLimitsAreRefused) {
    // 15 is one below the 16-byte empty frame, and 0xFFFFFFFF is the largest value a 4-byte prefix
    // can carry.
    for (std::uint32_t length :
         {0U, 15U, static_cast<std::uint32_t>(MAX_FRAME_CIPHERTEXT + 1), 0xFFFFFFFFU}) {
        SCOPED_TRACE(length);
        auto local = tcp_pair();
        local.far.send_all(be_prefix(length, 4));
        EXPECT_EQ(error_text<ProtocolError>([&] { recv_frame(local.near, receiver); }),
                  "tamanho de frame inválido");
    }
}

TEST_F(FramingTest, SixteenByteFrameIsTheEmptyEndOfStream) {
    // An empty payload seals to just the 16 bytes of overhead, and the receiver returns it as
    // empty, which marks end of stream.
    send_frame(pair.near, sender, {});
    EXPECT_TRUE(recv_frame(pair.far, receiver).empty());
}

TEST_F(FramingTest, LargestPayloadRoundTrips) {
    Bytes payload(MAX_FRAME_PLAINTEXT);
    // A varying pattern, so that misplaced bytes show up in the comparison.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    // Sending runs on its own thread because a frame this large can fill the socket buffers and
    // block until the receiver reads.
    std::thread writer([&] { send_frame(pair.near, sender, payload); });
    const Bytes got = recv_frame(pair.far, receiver);
    writer.join();
    EXPECT_EQ(got, payload);
}

TEST_F(FramingTest, OversizedPayloadIsRefusedWithoutSpendingACounter) {
    const Bytes payload(MAX_FRAME_PLAINTEXT + 1);
    EXPECT_EQ(error_text<ProtocolError>([&] { send_frame(pair.near, sender, payload); }),
              "frame grande demais");
    // The receiver still expects counter 0, so the next frame opens only if none was spent.
    send_frame(pair.near, sender, to_bytes("next"));
    EXPECT_EQ(recv_frame(pair.far, receiver), to_bytes("next"));
}

TEST_F(FramingTest, TamperedFrameFailsAuthentication) {
    // Four payload bytes plus the 16 bytes that seal adds.
    Bytes wire = be_prefix(4 + 16, 4);
    append(wire, sender.seal(to_bytes("data")));
    // Flipping a bit in the last byte must break authentication.
    wire.back() ^= 0x01;
    pair.near.send_all(wire);
    EXPECT_THROW(recv_frame(pair.far, receiver), AuthenticationError);
}

TEST_F(FramingTest, ScratchBufferIsReusedAcrossFramesOfDifferentSizes) {
    Bytes send_scratch;
    Bytes recv_scratch;
    // Sizes shrink, reach zero and then grow past the first, so each scratch buffer must be
    // resized on every use rather than kept at its last size.
    for (std::size_t size : {std::size_t{1000}, std::size_t{10}, std::size_t{0}, std::size_t{3000}}) {
        const Bytes payload(size, static_cast<std::uint8_t>(size));
        send_frame(pair.near, sender, payload, send_scratch);
        EXPECT_EQ(recv_frame(pair.far, receiver, recv_scratch), payload);
    }
}

}  // namespace
}  // namespace tavro::net
