// The socket layer over real loopback sockets: waking blocked threads,
// time-outs, error kinds, UDP on both address families, address text.
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <thread>

#include "protocol/errors.h"

namespace tavro::platform {
namespace {

// An upper bound on every blocking call, so a broken test fails instead of hanging.
constexpr double SAFETY_TIMEOUT = 30.0;

struct IpCase {
    const char* input;
    std::optional<std::string> expected;
};

// IPv4-mapped IPv6 becomes plain IPv4, a zone is dropped and hex is lowercased. The longest zero
// run is compressed, the first one when two are equal, but never a single zero group. Any other
// IPv6 with a dotted tail is rewritten in hex. Names, stray spaces and wrong group or octet counts
// give nullopt.
TEST(NormalizeIp, CanonicalTextOrNothing) {
    const IpCase cases[] = {
        {"192.168.0.1", "192.168.0.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"::ffff:10.0.0.1", "10.0.0.1"},
        {"::FFFF:0a00:0001", "10.0.0.1"},
        {"FE80::1%eth0", "fe80::1"},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // first of two equal runs
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // a single zero group stays
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},           // the longer run wins
        {"::", "::"},
        {"::1", "::1"},
        {"1::", "1::"},
        {"::0.0.0.2", "::2"},
        {"", std::nullopt},
        {"%eth0", std::nullopt},
        {"1.2.3", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"example.com", std::nullopt},
        {":::1", std::nullopt},
        {"1:2:3:4:5:6:7:8:9", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(normalize_ip(c.input), c.expected);
    }
}

// Runs `call` on another thread and returns what it threw once `closer` ran.
std::exception_ptr failure_after_close(const std::function<void()>& call,
                                       const std::function<void()>& closer) {
    std::exception_ptr failure;
    // failure is written only on the thread and read after join, which orders the two accesses.
    std::thread blocked([&] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Give the call time to block; the outcome must be the same if it has not yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    closer();
    blocked.join();
    return failure;
}

// True when `failure` is an OsError other than a time-out (which would mean nothing woke the call).
bool is_wakeup_error(const std::exception_ptr& failure) {
    try {
        // Rethrowing is the way to tell the exception's type. A null pointer, meaning the call
        // returned normally, falls through to false.
        if (failure) std::rethrow_exception(failure);
    } catch (const TimeoutError&) {
        return false;
    } catch (const OsError&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Members start in declaration order: the listener on a free port, the client connecting to it,
// and then the server from accept. accept gives an optional that is empty on time-out and is
// dereferenced here.
struct Connected {
    Socket listener = Socket::listen_tcp("127.0.0.1", 0);
    Socket client = Socket::connect_tcp("127.0.0.1", listener.local_endpoint().port, SAFETY_TIMEOUT);
    Socket server = *listener.accept();

    Connected() {
        client.set_timeout(SAFETY_TIMEOUT);
        server.set_timeout(SAFETY_TIMEOUT);
    }
};

// hard_close from another thread must end the blocked recv with an OsError that is not a time-out,
// and leave the socket closed.
TEST(SocketClose, HardCloseWakesBlockedReceive) {
    Connected c;
    std::uint8_t byte = 0;
    const auto failure =
        failure_after_close([&] { c.server.recv(&byte, 1); }, [&] { c.server.hard_close(); });
    EXPECT_TRUE(is_wakeup_error(failure));
    EXPECT_FALSE(c.server.is_open());
}

TEST(SocketClose, HardCloseWakesBlockedAccept) {
    auto listener = Socket::listen_tcp("127.0.0.1", 0);
    listener.set_timeout(SAFETY_TIMEOUT);
    const auto failure =
        failure_after_close([&] { (void)listener.accept(); }, [&] { listener.hard_close(); });
    EXPECT_TRUE(is_wakeup_error(failure));
}

TEST(SocketClose, HardCloseWakesBlockedDatagramReceive) {
    auto udp = Socket::bind_udp("127.0.0.1", 0);
    udp.set_timeout(SAFETY_TIMEOUT);
    std::array<std::uint8_t, 64> buf{};
    const auto failure = failure_after_close([&] { udp.recv_from(buf.data(), buf.size(), nullptr); },
                                             [&] { udp.hard_close(); });
    EXPECT_TRUE(is_wakeup_error(failure));
}

// After hard_close, each call throws OsError, the handle equals that of a default socket, and
// shutdown_write does nothing. A second close changes nothing, and the peer reads 0 bytes, an
// orderly end.
TEST(SocketClose, ClosedSocketRefusesEveryCallAndClosesOnce) {
    Connected c;
    c.client.hard_close();
    c.client.hard_close();  // idempotent
    std::uint8_t byte = 0;
    EXPECT_THROW(c.client.recv(&byte, 1), OsError);
    EXPECT_THROW(c.client.send_all(Bytes{1}), OsError);
    EXPECT_THROW(c.client.local_endpoint(), OsError);
    EXPECT_EQ(c.client.native_handle(), Socket{}.native_handle());
    c.client.shutdown_write();               // ignored
    EXPECT_EQ(c.server.recv(&byte, 1), 0U);  // the peer saw an orderly end
}

// Each kind of wait reports a time-out differently: recv throws TimeoutError, accept returns an
// empty optional and wait_readable returns false.
TEST(SocketErrors, TimeOutsAreTimeoutErrorAndAcceptGivesNothing) {
    Connected c;
    c.server.set_timeout(0.02);
    std::uint8_t byte = 0;
    EXPECT_THROW(c.server.recv(&byte, 1), TimeoutError);
    c.listener.set_timeout(0.02);
    EXPECT_FALSE(c.listener.accept().has_value());
    EXPECT_FALSE(c.server.wait_readable(0.02));
    c.client.send_all(Bytes{7});
    EXPECT_TRUE(c.server.wait_readable(SAFETY_TIMEOUT));
}

TEST(SocketErrors, RefusedConnectIsConnectionError) {
    std::uint16_t port = 0;
    {
        // The listener closes at the end of this block, so nothing listens on its port and the
        // connect is refused.
        auto listener = Socket::listen_tcp("127.0.0.1", 0);
        port = listener.local_endpoint().port;
    }
    EXPECT_THROW(Socket::connect_tcp("127.0.0.1", port, SAFETY_TIMEOUT), ConnectionError);
}

TEST(SocketErrors, SendingToAClosedPeerIsConnectionErrorNotASignal) {
    Connected c;
    c.server.hard_close();
    const Bytes chunk(65536, 1);
    bool failed = false;
    // The first writes can be buffered by the kernel, so up to 1000 chunks of 64 KiB are sent
    // until the failure shows. It must be a ConnectionError, not a SIGPIPE ending the process.
    for (int i = 0; i < 1000 && !failed; ++i) {
        try {
            c.client.send_all(chunk);
        } catch (const ConnectionError&) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
}

// This is skipped when ::1 is not available. accept fills in the peer's endpoint, and after
// shutdown_write the server reads the 2 bytes and then 0, while data still flows the other way.
TEST(SocketStreams, EndpointsAndHalfCloseOverIpv6WhenAvailable) {
    std::optional<Socket> listener;
    try {
        listener = Socket::listen_tcp("::1", 0);
    } catch (const OsError&) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    auto client = Socket::connect_tcp("::1", listener->local_endpoint().port, SAFETY_TIMEOUT);
    Endpoint seen;
    auto server = listener->accept(&seen);
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(seen.host, "::1");
    EXPECT_EQ(seen.port, client.local_endpoint().port);
    EXPECT_EQ(client.peer_endpoint().port, listener->local_endpoint().port);

    client.send_all(to_bytes("hi"));
    client.shutdown_write();
    std::array<std::uint8_t, 8> buf{};
    EXPECT_EQ(server->recv(buf.data(), buf.size()), 2U);
    EXPECT_EQ(server->recv(buf.data(), buf.size()), 0U);
    server->send_all(to_bytes("back"));  // the other direction still works
    EXPECT_EQ(client.recv(buf.data(), buf.size()), 4U);
}

TEST(SocketDatagrams, SendToAndReceiveFromReportTheSender) {
    auto receiver = Socket::bind_udp("127.0.0.1", 0);
    receiver.set_timeout(SAFETY_TIMEOUT);
    // connect_udp fixes the destination, so send_datagram takes no address and the reply reaches
    // the sender through plain recv.
    auto sender = Socket::connect_udp("127.0.0.1", receiver.local_endpoint().port);
    sender.set_timeout(SAFETY_TIMEOUT);
    sender.send_datagram(to_bytes("knock"));

    std::array<std::uint8_t, 64> buf{};
    Endpoint from;
    ASSERT_EQ(receiver.recv_from(buf.data(), buf.size(), &from), 5U);
    EXPECT_EQ(from.host, "127.0.0.1");
    EXPECT_EQ(from.port, sender.local_endpoint().port);

    receiver.send_to(to_bytes("ack"), from);
    EXPECT_EQ(sender.recv(buf.data(), buf.size()), 3U);
}

// The socket bound to "::" also receives IPv4 traffic. The sender may be reported in IPv4-mapped
// form, hence normalize_ip, and replies go to a plain IPv4 target through the same socket.
TEST(SocketDatagrams, DualStackSocketHearsIpv4Peers) {
    std::optional<Socket> receiver;
    try {
        receiver = Socket::bind_udp("::", 0);
    } catch (const OsError&) {
        GTEST_SKIP() << "no IPv6 here";
    }
    receiver->set_timeout(SAFETY_TIMEOUT);
    auto sender = Socket::bind_udp("127.0.0.1", 0);
    sender.set_timeout(SAFETY_TIMEOUT);
    sender.send_to(to_bytes("v4"), {"127.0.0.1", receiver->local_endpoint().port});

    std::array<std::uint8_t, 16> buf{};
    Endpoint from;
    ASSERT_EQ(receiver->recv_from(buf.data(), buf.size(), &from), 2U);
    EXPECT_EQ(normalize_ip(from.host), "127.0.0.1");
    receiver->send_to(to_bytes("ok"), {"127.0.0.1", from.port});  // an IPv4 target through the IPv6 socket
    EXPECT_EQ(sender.recv_from(buf.data(), buf.size(), nullptr), 2U);
}

}  // namespace
}  // namespace tavro::platform
