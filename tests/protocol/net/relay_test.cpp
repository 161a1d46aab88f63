// The relay over real loopback sockets: an application talking to a target
// through a client relay and a gateway relay joined by a tunnel.
#include "protocol/net/relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "protocol/errors.h"
#include "protocol/net/framing.h"
#include "protocol/net/loopback_support.h"

namespace tavro::net {
namespace {

using testing::read_to_end;
using testing::tcp_pair;

const Bytes SESSION_KEY(32, 0x17);

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 9));
    return out;
}

// Byte totals reported through on_transfer.
struct Counters {
    std::mutex lock;
    std::size_t out = 0;
    std::size_t in = 0;

    OnTransfer callback() {
        return [this](std::string_view direction, std::size_t bytes) {
            std::lock_guard guard(lock);
            (direction == "out" ? out : in) += bytes;
        };
    }
};

// app <-> [client relay] <-> tunnel <-> [gateway relay] <-> target
class TwoHopRelay : public ::testing::Test {
protected:
    using Socket = platform::Socket;

    void start(const OnTransfer& client_counter = {}) {
        client_thread = std::thread(
            [this, client_counter] { relay(app_side.far, tunnel.near, client_chan, {}, client_counter); });
        gateway_thread = std::thread([this] { relay(target_side.near, tunnel.far, gateway_chan); });
    }

    void join() {
        if (client_thread.joinable()) client_thread.join();
        if (gateway_thread.joinable()) gateway_thread.join();
    }

    void TearDown() override {
        // Whatever happened, make sure no relay thread outlives the test.
        for (auto* sock : {&app_side.near, &app_side.far, &tunnel.near, &tunnel.far, &target_side.near,
                           &target_side.far}) {
            if (HasFailure()) sock->hard_close();
        }
        join();
    }

    Socket& app() { return app_side.near; }
    Socket& target() { return target_side.far; }

    testing::TcpPair app_side = tcp_pair();     // near = application, far = client relay's plain
    testing::TcpPair tunnel = tcp_pair();       // near = client end, far = gateway end
    testing::TcpPair target_side = tcp_pair();  // near = gateway relay's plain, far = target
    crypto::SecureChannel client_chan{SESSION_KEY, 1};
    crypto::SecureChannel gateway_chan{SESSION_KEY, 2};
    std::thread client_thread;
    std::thread gateway_thread;
};

TEST_F(TwoHopRelay, AnswerStillArrivesAfterApplicationHalfCloses) {
    Counters counters;
    start(counters.callback());
    const Bytes request = pattern(300000, 1);
    const Bytes answer = pattern(200000, 2);

    app().send_all(request);
    app().shutdown_write();
    EXPECT_EQ(read_to_end(target()), request);  // the target sees end of file

    target().send_all(answer);
    target().shutdown_write();
    EXPECT_EQ(read_to_end(app()), answer);

    join();  // both directions ended, so both relays return
    EXPECT_EQ(counters.out, request.size());
    EXPECT_EQ(counters.in, answer.size());
    EXPECT_TRUE(app_side.far.is_open());  // a normal end leaves closing to the owners
    EXPECT_TRUE(tunnel.near.is_open());
}

TEST_F(TwoHopRelay, TargetMayFinishFirstWhileApplicationKeepsSending) {
    start();
    target().send_all(to_bytes("banner"));
    target().shutdown_write();
    EXPECT_EQ(read_to_end(app()), to_bytes("banner"));

    const Bytes upload = pattern(150000, 3);
    app().send_all(upload);
    app().shutdown_write();
    EXPECT_EQ(read_to_end(target()), upload);
    join();
}

TEST_F(TwoHopRelay, ThrowingTransferCallbackDoesNotDisturbTheRelay) {
    std::atomic<int> calls{0};
    start([&calls](std::string_view, std::size_t) {
        ++calls;
        throw RuntimeError("counter broke");
    });
    app().send_all(to_bytes("hello"));
    app().shutdown_write();
    EXPECT_EQ(read_to_end(target()), to_bytes("hello"));
    target().send_all(to_bytes("world"));
    target().shutdown_write();
    EXPECT_EQ(read_to_end(app()), to_bytes("world"));
    join();
    EXPECT_EQ(calls.load(), 2);
}

// One relay with the tunnel's far end played by the test.
class SingleRelay : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure()) {
            plain.far.hard_close();
            tunnel.near.hard_close();
        }
        if (relay_thread.joinable()) relay_thread.join();
    }

    testing::TcpPair plain = tcp_pair();   // near = application, far = relay's plain
    testing::TcpPair tunnel = tcp_pair();  // near = relay's tunnel, far = peer
    crypto::SecureChannel relay_chan{SESSION_KEY, 1};
    crypto::SecureChannel peer_chan{SESSION_KEY, 2};
    std::thread relay_thread;
};

TEST_F(SingleRelay, TamperedFrameClosesBothSockets) {
    relay_thread = std::thread([this] { relay(plain.far, tunnel.near, relay_chan); });
    Bytes wire{0, 0, 0, 20};
    append(wire, peer_chan.seal(to_bytes("evil")));
    wire[10] ^= 0x80;
    tunnel.far.send_all(wire);
    relay_thread.join();  // ends although the application never finished sending

    EXPECT_FALSE(plain.far.is_open());
    EXPECT_FALSE(tunnel.near.is_open());
    EXPECT_TRUE(read_to_end(plain.near).empty());  // the application sees its connection end
}

TEST_F(SingleRelay, UnexpectedPeerCloseEndsBothDirections) {
    relay_thread = std::thread([this] { relay(plain.far, tunnel.near, relay_chan); });
    tunnel.far.hard_close();  // no end-of-stream frame: a broken tunnel
    relay_thread.join();
    EXPECT_FALSE(plain.far.is_open());
    EXPECT_FALSE(tunnel.near.is_open());
}

TEST_F(SingleRelay, KeepRunningFalseFromTheStartReadsNothing) {
    plain.near.send_all(to_bytes("unread"));
    relay(plain.far, tunnel.near, relay_chan, [] { return false; });
    tunnel.near.hard_close();
    // The peer sees the connection drop, not a data or end-of-stream frame.
    EXPECT_EQ(testing::error_text<ConnectionError>([&] { recv_frame(tunnel.far, peer_chan); }),
              "conexão fechada pelo peer");
}

TEST_F(SingleRelay, KeepRunningTurningFalseStopsBeforeTheNextRead) {
    std::atomic<bool> keep{true};
    // Flipped right after the first chunk went out, before the direction reads again.
    const OnTransfer stop_after_first = [&keep](std::string_view, std::size_t) { keep = false; };
    relay_thread = std::thread([&] {
        relay(
            plain.far, tunnel.near, relay_chan, [&keep] { return keep.load(); }, stop_after_first);
    });

    plain.near.send_all(to_bytes("a"));
    EXPECT_EQ(recv_frame(tunnel.far, peer_chan), to_bytes("a"));
    plain.near.send_all(to_bytes("b"));  // must not be relayed any more
    tunnel.near.hard_close();            // the owner's stop wakes the direction still blocked in a read
    relay_thread.join();

    // Neither "b" nor an end-of-stream frame reached the peer.
    EXPECT_THROW(recv_frame(tunnel.far, peer_chan), ConnectionError);
}

TEST_F(SingleRelay, OwnerClosingSocketsEndsAnIdleRelay) {
    relay_thread = std::thread([this] { relay(plain.far, tunnel.near, relay_chan); });
    plain.far.hard_close();
    tunnel.near.hard_close();
    relay_thread.join();
    SUCCEED();
}

}  // namespace
}  // namespace tavro::net
