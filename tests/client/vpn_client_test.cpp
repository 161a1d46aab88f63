// Tunnel client against real sockets on loopback: knocks, renewal interval,
// tunnels to a real gateway, local forwarding, failures and stop.
#include "client/vpn_client.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client_support.h"
#include "protocol/net/framing.h"
#include "storage/i18n.h"

namespace tavro::client {
namespace {

using platform::Socket;
using testing::EventLog;
using testing::eventually;
using testing::GatewayFixture;
using testing::KnockAnswerer;

// A short knock timeout against silent sockets keeps three attempts under about a second.
constexpr double QUICK = 0.3;

class VpnClientTest : public ::testing::Test {
protected:
    // Resetting to Portuguese on both ends stops a test that switches to English from leaking into
    // later tests, whose expected texts are Portuguese.
    void SetUp() override { i18n::set_language("pt"); }
    void TearDown() override { i18n::set_language("pt"); }

    crypto::IdentityPair server_ = crypto::gen_identity();
    crypto::IdentityPair user_ = crypto::gen_identity();
    EventLog events_;

    // The knock port is the one under test and the tunnel port is fixed at 1. Events go to
    // events_.
    std::unique_ptr<VpnClient> client_for_knock_port(std::uint16_t port, VpnClientOptions options = {}) {
        return std::make_unique<VpnClient>(user_.priv.view(), user_.pub, server_.pub, "127.0.0.1", port, 1,
                                           events_.callback(), options);
    }
};

TEST_F(VpnClientTest, SilentAttemptsReportEachRetryThenGiveUpWithFreshPackets) {
    Socket silent = Socket::bind_udp("127.0.0.1", 0);  // receives, never answers
    auto client = client_for_knock_port(silent.local_endpoint().port);

    // With the default three attempts, events report retries 2/3 and 3/3, then the give-up text.
    EXPECT_FALSE(client->knock(QUICK));

    EXPECT_EQ(events_.texts("spa"),
              (std::vector<std::string>{"sem resposta, tentativa 2/3", "sem resposta, tentativa 3/3",
                                        "sem resposta (timeout/stealth)"}));
    // The datagrams wait in the socket's buffer after knock returns. Three distinct packets prove
    // each attempt sent a fresh one rather than a resend.
    std::set<Bytes> packets;
    silent.set_timeout(QUICK);
    for (int i = 0; i < 3; ++i) {
        std::uint8_t buffer[2048];
        const std::size_t n = silent.recv(buffer, sizeof buffer);
        packets.emplace(buffer, buffer + n);
    }
    EXPECT_EQ(packets.size(), 3u);
    EXPECT_FALSE(client->stats().last_rtt_ms.has_value());
}

TEST_F(VpnClientTest, SilentKnockSpeaksTheCurrentLanguage) {
    Socket silent = Socket::bind_udp("127.0.0.1", 0);
    VpnClientOptions options;
    options.knock_attempts = 1;
    auto client = client_for_knock_port(silent.local_endpoint().port, options);
    // The language changes after the client is built, yet the event comes out in English, so the
    // text is chosen when the event fires.
    i18n::set_language("en");

    EXPECT_FALSE(client->knock(QUICK));

    EXPECT_EQ(events_.texts("spa"), std::vector<std::string>{"no answer (timeout/stealth)"});
}

TEST_F(VpnClientTest, StrayDatagramIsIgnoredAndTheRealAnswerWins) {
    // The answerer sends a stray datagram before the real answer. The client logs it as ignored
    // and keeps waiting.
    KnockAnswerer answerer(server_, true, 300, /*stray_first=*/true);
    auto client = client_for_knock_port(answerer.port());

    EXPECT_TRUE(client->knock(testing::WAIT_SECONDS));

    EXPECT_EQ(events_.texts("spa"),
              (std::vector<std::string>{"resposta inválida/não autenticada ignorada", "autorizado ✓"}));
    EXPECT_TRUE(client->stats().last_rtt_ms.has_value());
}

TEST_F(VpnClientTest, AnswerSetsRenewalIntervalFromWindow) {
    struct Case {
        bool ok;
        std::uint32_t window;
        double interval;
    };
    // Window 300 gives 225 and window 1 gives 0.75, three quarters of the window. Window 0, window
    // 10000 and a denial each leave 240.
    const Case cases[] = {
        {true, 300, 225.0}, {true, 1, 0.75}, {true, 0, 240.0}, {true, 10000, 240.0}, {false, 4, 240.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("window " + std::to_string(c.window) + (c.ok ? " positive" : " negative"));
        KnockAnswerer answerer(server_, c.ok, c.window);
        EventLog events;
        VpnClient client(user_.priv.view(), user_.pub, server_.pub, "127.0.0.1", answerer.port(), 1,
                         events.callback());

        EXPECT_EQ(client.knock(testing::WAIT_SECONDS), c.ok);

        EXPECT_DOUBLE_EQ(client.renewal_interval(), c.interval);
        // A round-trip time is recorded for denials as well as grants.
        EXPECT_TRUE(client.stats().last_rtt_ms.has_value());
        // A verdict is final: no retry events either way.
        EXPECT_EQ(events.texts("spa"), std::vector<std::string>{c.ok ? "autorizado ✓" : "negado ✗"});
    }
}

class GatewayClientTest : public VpnClientTest {
protected:
    GatewayFixture fixture_;
};

TEST_F(GatewayClientTest, OpenStreamToAnImpostorFailsAuthentication) {
    // Answers every hello with bytes of a plausible size that no pinned gateway signed.
    Socket impostor = Socket::listen_tcp("127.0.0.1", 0);
    std::thread answer([&impostor] {
        impostor.set_timeout(testing::WAIT_SECONDS);
        if (auto conn = impostor.accept()) {
            conn->set_timeout(testing::WAIT_SECONDS);
            net::recv_prefixed(*conn);
            net::send_prefixed(*conn, Bytes(1200, 0x5a));
            std::uint8_t byte;
            try {
                conn->recv(&byte, 1);  // until the client hangs up
            } catch (const OsError&) {
            }
        }
    });
    // The client pins server_.pub, which the filler bytes cannot match.
    VpnClient client(user_.priv.view(), user_.pub, server_.pub, "127.0.0.1", 1,
                     impostor.local_endpoint().port);

    try {
        client.open_stream("echo");
        ADD_FAILURE() << "an unauthenticated gateway gave a session";
    } catch (const TunnelError& e) {
        EXPECT_STREQ(e.what(), "gateway não autenticado");
    }
    answer.join();
}

TEST_F(GatewayClientTest, ProbeSucceedsAfterKnockAndRejectsBadTargets) {
    auto client = fixture_.make_client(events_.callback());
    ASSERT_TRUE(client->knock(testing::WAIT_SECONDS));

    EXPECT_NO_THROW(client->probe("echo"));
    try {
        client->probe("");
        ADD_FAILURE() << "empty target accepted";
    } catch (const TunnelError& e) {
        // rfind(..., 0) == 0 checks that the message starts with the prefix.
        EXPECT_EQ(std::string(e.what()).rfind("alvo inválido: ", 0), 0u) << e.what();
    }
}

TEST_F(GatewayClientTest, OpenStreamWithoutKnockIsRefusedButAuthorizedOpenKnocksFirst) {
    auto client = fixture_.make_client(events_.callback());

    try {
        client->open_stream("echo");
        ADD_FAILURE() << "tunnel opened without a knock";
    } catch (const TunnelError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("túnel recusado: ", 0), 0u) << e.what();
    }

    // The "autorizado ✓" event shows a knock happened. The framed echo then proves the channel
    // carries data.
    Stream stream = client->open_stream_authorized("echo");
    EXPECT_TRUE(events_.contains("spa", "autorizado ✓"));
    net::send_frame(*stream.sock, *stream.channel, as_bytes("ping"));
    EXPECT_EQ(to_string(net::recv_frame(*stream.sock, *stream.channel)), "ping");
    stream.sock->hard_close();
}

TEST_F(GatewayClientTest, TwoForwardsOnAutomaticPortsBothCarryBytes) {
    auto client = fixture_.make_client(events_.callback());

    // Port 0 makes the client pick a free port, and each forward gets its own.
    const int first = client->forward(0, "echo");
    const int second = client->forward(0, "echo");

    EXPECT_NE(first, 0);
    EXPECT_NE(first, second);
    EXPECT_TRUE(client->forwarding());
    EXPECT_TRUE(events_.contains("forward", "127.0.0.1:" + std::to_string(first) + " -> túnel -> echo"));
    const Bytes payload(100000, 0x42);
    // The 100000-byte payload on the second forward runs while "hello" goes through the first, so
    // both carry bytes at once.
    std::thread other(
        [&] { EXPECT_EQ(testing::echo_through(static_cast<std::uint16_t>(second), payload), payload); });
    EXPECT_EQ(testing::echo_through(static_cast<std::uint16_t>(first), to_bytes("hello")), to_bytes("hello"));
    other.join();
    // Byte counts can lag the echoes, so the test waits for at least 100000 + 5 = 100005 bytes in
    // before reading stats.
    EXPECT_TRUE(eventually([&] { return client->stats().bytes_in >= payload.size() + 5; }));
    const ClientStats stats = client->stats();
    EXPECT_EQ(stats.total_connections, 2u);
    EXPECT_EQ(stats.failed_connections, 0u);
    EXPECT_GE(stats.bytes_out, payload.size() + 5);
}

TEST_F(GatewayClientTest, BusyLocalPortIsReportedAndEarlierListenersKeepRunning) {
    auto client = fixture_.make_client(events_.callback());
    const int working = client->forward(0, "echo");
    // `holder` keeps the port bound for the rest of the test, so forward cannot take it.
    Socket holder = Socket::listen_tcp("127.0.0.1", 0);
    const int busy = holder.local_endpoint().port;

    try {
        client->forward(busy, "echo");
        ADD_FAILURE() << "busy port accepted";
    } catch (const TunnelError& e) {
        const std::string prefix = "porta local " + std::to_string(busy) + " indisponível: ";
        EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
    }
    // The earlier listener still relays after the failed forward.
    EXPECT_EQ(testing::echo_through(static_cast<std::uint16_t>(working), to_bytes("still")),
              to_bytes("still"));
}

TEST_F(GatewayClientTest, RefusedTunnelIsCountedAsFailedAndClosesTheLocalConnection) {
    auto client = fixture_.make_client(events_.callback());
    // The gateway refuses this target, so each local connection fails.
    const int port = client->forward(0, "unknown-target");

    Socket local = Socket::connect_tcp("127.0.0.1", static_cast<std::uint16_t>(port), testing::WAIT_SECONDS);
    local.set_timeout(testing::WAIT_SECONDS);
    std::uint8_t byte;
    std::size_t got = 1;
    try {
        got = local.recv(&byte, 1);
    } catch (const OsError&) {
        got = 0;  // a reset also means closed
    }

    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(eventually([&] { return client->stats().failed_connections == 1; }));
    const ClientStats stats = client->stats();
    // The refused connection counts only as failed, not toward total_connections.
    EXPECT_EQ(stats.total_connections, 0u);
    EXPECT_EQ(stats.active_connections, 0u);
    const auto forward_events = events_.texts("forward");
    // The first forward event announces the listener and the second reports the refusal.
    ASSERT_EQ(forward_events.size(), 2u);
    EXPECT_EQ(forward_events[1].rfind("falhou: túnel recusado: ", 0), 0u) << forward_events[1];
}

TEST_F(GatewayClientTest, StopClosesListenersAndRelayedConnections) {
    auto client = fixture_.make_client(events_.callback());
    const int port = client->forward(0, "echo");
    Socket local = Socket::connect_tcp("127.0.0.1", static_cast<std::uint16_t>(port), testing::WAIT_SECONDS);
    local.set_timeout(testing::WAIT_SECONDS);
    local.send_all(as_bytes("up"));
    // The echo round trip ensures the relay is up before checking active_connections.
    ASSERT_EQ(to_string(net::recv_exact(local, 2)), "up");
    ASSERT_EQ(client->stats().active_connections, 1u);

    // After stop, the relayed socket sees end of stream or a reset, the listener no longer
    // accepts, and active_connections falls to 0 soon after.
    client->stop();

    EXPECT_FALSE(client->forwarding());
    std::uint8_t byte;
    std::size_t got = 1;
    try {
        got = local.recv(&byte, 1);
    } catch (const OsError&) {
        got = 0;
    }
    EXPECT_EQ(got, 0u);
    EXPECT_THROW(Socket::connect_tcp("127.0.0.1", static_cast<std::uint16_t>(port), testing::WAIT_SECONDS),
                 OsError);
    EXPECT_TRUE(eventually([&] { return client->stats().active_connections == 0; }));
}

}  // namespace
}  // namespace tavro::client
