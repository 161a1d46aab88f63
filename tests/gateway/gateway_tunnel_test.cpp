// The gateway's tunnel side on real sockets: relaying and session counters,
// every handshake refusal, the connection limits taken at accept time,
// time-outs, revocation and stop during a relay, legacy v2 tunnels.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "gateway/gateway.h"
#include "gateway/vpn_server.h"
#include "gateway_support.h"
#include "protocol/errors.h"
#include "protocol/net/framing.h"
#include "protocol/v2/legacy.h"

namespace tavro::gateway {
namespace {

using namespace testing;

// Fixed wall time for knocks and hellos; the fixture's wall clock starts at this same value, so
// messages built with env_at(NOW) are current.
constexpr std::int64_t NOW = 1'700'000'000;
const std::string LOCAL = "127.0.0.1";

// Prefixes `message` with its length as two big-endian bytes. Example: 1400 bytes gives 0x05 0x78
// followed by the message.
Bytes framed(ByteView message) {
    Bytes out(2 + message.size());
    out[0] = static_cast<std::uint8_t>(message.size() >> 8);
    out[1] = static_cast<std::uint8_t>(message.size());
    std::copy(message.begin(), message.end(), out.begin() + 2);
    return out;
}

class GatewayTunnel : public ::testing::Test {
protected:
    // Ports 0 let the system choose, the manual clocks move only when a test changes them, and the
    // 30-second handshake timeout stays out of the way unless a test shortens it.
    GatewayOptions options() {
        GatewayOptions o;
        o.spa_port = 0;
        o.tunnel_port = 0;
        o.on_event = events.callback();
        o.monotonic_clock = mono.function();
        o.wall_clock = wall.function();
        o.handshake_timeout = 30.0;
        return o;
    }

    // An empty set stands for the default of Alice and Carol, so Bob stays unlisted. Assigning
    // gateway replaces any earlier gateway, so a test can start twice with different options.
    Gateway& start(GatewayOptions o, IdentitySet authorized = {}) {
        if (authorized.empty()) authorized = {alice.pub(), carol.pub()};
        // "gone" points at a port whose listener closes when unused_port returns, so connecting to
        // that target fails.
        TargetMap targets{{"echo", {"127.0.0.1", echo.port()}}, {"gone", {"127.0.0.1", unused_port()}}};
        gateway = std::make_unique<Gateway>(server.priv(), server.pub(), std::move(authorized), targets,
                                            std::move(o));
        return gateway->start();
    }
    Gateway& start() { return start(options()); }

    std::uint16_t port() const { return static_cast<std::uint16_t>(gateway->tunnel_port()); }

    // Opens a window for `client` at `address` through the knock handler.
    void knock(const ScriptedClient& client, const std::string& address = LOCAL) {
        // Feeds the knock straight into the datagram handler with `address` as its source, so no
        // UDP traffic is needed to open a window for that address.
        ASSERT_TRUE(gateway->handle_datagram(client.build_knock(env_at(NOW)).packet, address));
    }

    std::optional<ClientTunnel> tunnel(const ScriptedClient& client, const std::string& target = "echo") {
        return client.open_tunnel(port(), target, env_at(NOW));
    }

    // Sends raw bytes on a fresh connection; true when the gateway then
    // closed it without sending anything.
    bool refused_silently(ByteView raw) {
        // With empty `raw` nothing is sent, which lets a test exercise the handshake timeout.
        auto sock = platform::Socket::connect_tcp(LOCAL, port(), 5.0);
        if (!raw.empty()) sock.send_all(raw);
        return closed_without_reply(sock);
    }

    static std::uint16_t unused_port() {
        auto probe = platform::Socket::listen_tcp("127.0.0.1", 0);
        return probe.local_endpoint().port;
    }

    // Members initialise in declaration order, so server must precede the clients that take its
    // public key; gateway, declared last, is destroyed before echo and the clocks it uses.
    ServerIdentity server;
    ScriptedClient alice{server.pub()};
    ScriptedClient bob{server.pub()};
    ScriptedClient carol{server.pub()};
    EventLog events;
    ManualClock mono{100.0};
    ManualClock wall{static_cast<double>(NOW)};
    EchoServer echo;
    std::unique_ptr<Gateway> gateway;
};

// Each direction is expected to count 100005 bytes: 5 for "hello" plus 100000 for the large block.
// The echo may come back in several frames, hence the loop of up to 100 receives.
TEST_F(GatewayTunnel, RelaysBothWaysAndCountsBytesPerSession) {
    start();
    knock(alice);
    auto t = tunnel(alice);
    ASSERT_TRUE(t);
    const std::string route = short_id(alice.pub()) + " -> echo";
    ASSERT_TRUE(events.wait_for("tunnel", "conectado " + route));

    t->send(as_bytes("hello"));
    EXPECT_EQ(to_string(t->receive()), "hello");
    t->send(Bytes(100000, 7));
    std::size_t echoed = 0;
    for (int i = 0; i < 100 && echoed < 100000; ++i) echoed += t->receive().size();
    EXPECT_EQ(echoed, 100000u);

    ASSERT_TRUE(eventually([&] {
        auto s = gateway->sessions();
        return s.size() == 1 && s[0].bytes_to_client == 100005 && s[0].bytes_from_client == 100005;
    }));
    const auto session = gateway->sessions().at(0);
    EXPECT_EQ(session.client_pub, alice.pub());
    EXPECT_EQ(session.ip, LOCAL);
    EXPECT_EQ(session.target, "echo");
    EXPECT_EQ(session.started, static_cast<double>(NOW));
    EXPECT_EQ(gateway->active_sessions(), 1u);

    // An empty frame marks end of stream; the echo answers with its own empty frame and the
    // session ends.
    t->send({});  // end of stream: the echo service finishes too
    EXPECT_TRUE(t->receive().empty());
    ASSERT_TRUE(events.wait_for("tunnel", "encerrado " + route));
    EXPECT_TRUE(eventually([&] { return gateway->sessions().empty() && gateway->active_sessions() == 0; }));
}

// Every malformed or unauthorised handshake must be closed with nothing sent back, and must log
// its own reason.
TEST_F(GatewayTunnel, HandshakeRefusalsCloseWithoutAnswer) {
    start();
    knock(alice);
    // Claims Alice's identity but signs with Bob's key.
    ScriptedClient impostor(server.pub(), crypto::IdentityPair{SecretBytes(bob.priv()), alice.pub()});
    struct Case {
        std::string name;
        std::function<Bytes()> raw;
        std::string event;
    };
    const auto hello = [](const ScriptedClient& c, const std::string& target, std::int64_t at = NOW) {
        return framed(c.build_hello(target, env_at(at)).hello);
    };
    // Each case names the exact tunnel event it must produce; "stale" is built 31 seconds before
    // the wall clock's reading.
    const std::vector<Case> cases = {
        {"garbage", [] { return framed(Bytes(1400, 'x')); }, "handshake inválido de " + LOCAL},
        {"v2 hello with legacy off",
         [&] {
             return framed(
                 v2::build_client_hello(alice.priv(), alice.pub(), Bytes(32, 9), "echo", env_at(NOW)));
         },
         "handshake inválido de " + LOCAL},
        {"unlisted identity", [&] { return hello(bob, "echo"); },
         "identidade não autorizada " + short_id(bob.pub())},
        {"listed but no window here", [&] { return hello(carol, "echo"); },
         "negado sem SPA recente deste IP " + short_id(carol.pub()) + " (" + LOCAL + ")"},
        {"bad signature", [&] { return hello(impostor, "echo"); },
         "assinatura do hello inválida (" + LOCAL + ")"},
        {"stale", [&] { return hello(alice, "echo", NOW - 31); }, "hello fora da janela de tempo"},
        {"target not configured", [&] { return hello(alice, "db"); }, "alvo não permitido: 'db'"},
        {"vpn without registry", [&] { return hello(alice, "@vpn"); }, "alvo não permitido: '@vpn'"},
        {"target not UTF-8", [&] { return hello(alice, "\xff\xfe"); }, "target inválido"},
        {"zero length prefix",
         [] {
             // A declared length of zero.
             return Bytes{0, 0};
         },
         "encerrado: tamanho de handshake inválido"},
        {"oversized length prefix",
         [] {
             // A declared length of 4097 bytes, which the gateway refuses before reading any body.
             return Bytes{0x10, 0x01};
         },
         "encerrado: tamanho de handshake inválido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log per case makes wait_for match only this case's event.
        events.clear();
        EXPECT_TRUE(refused_silently(c.raw()));
        EXPECT_TRUE(events.wait_for("tunnel", c.event));
    }
    EXPECT_TRUE(gateway->sessions().empty());
}

// Reusing the same handshake object sends an identical hello twice; the first opens a tunnel and
// the second is refused.
TEST_F(GatewayTunnel, ReplayedHelloIsRefused) {
    start();
    knock(alice);
    const auto hs = alice.build_hello("echo", env_at(NOW));
    ASSERT_TRUE(alice.open_tunnel(port(), hs));
    EXPECT_FALSE(alice.open_tunnel(port(), hs));
    EXPECT_TRUE(events.wait_for("tunnel", "replay de hello barrado"));
}

TEST_F(GatewayTunnel, SilentClientIsClosedAfterHandshakeTimeout) {
    auto o = options();
    o.handshake_timeout = 0.3;
    start(o);
    knock(alice);
    // The client connects and sends nothing; the gateway must close on its own once the 0.3-second
    // handshake timeout is reached, and its first tunnel event starts with "encerrado: ".
    EXPECT_TRUE(refused_silently({}));
    ASSERT_TRUE(eventually([&] { return !events.texts("tunnel").empty(); }));
    EXPECT_EQ(events.texts("tunnel").at(0).rfind("encerrado: ", 0), 0u) << events.texts("tunnel").at(0);
}

// No knock was made, so LOCAL has no window. By default the connection is dropped before anything
// is read; with bind_source_ip off, the bytes are read and fail as an invalid handshake instead.
TEST_F(GatewayTunnel, ConnectionFromAddressWithoutWindowIsDroppedUnlessUnbound) {
    start();
    EXPECT_TRUE(refused_silently(framed(Bytes(1400, 'x'))));
    EXPECT_TRUE(events.wait_for("tunnel", "conexão sem SPA recente de " + LOCAL + " descartada"));
    EXPECT_FALSE(events.contains("tunnel", "handshake inválido de " + LOCAL)) << "nothing was read";

    events.clear();
    auto o = options();
    o.bind_source_ip = false;
    start(o);
    EXPECT_TRUE(refused_silently(framed(Bytes(1400, 'x'))));
    EXPECT_TRUE(events.wait_for("tunnel", "handshake inválido de " + LOCAL));
}

// Total and per-address limits are both 2. The first two connections fill the total. The third,
// from .1, passes the per-address check but hits the total, so its per-address count must be
// returned. Otherwise the fourth, also from .1, would hit the per-address limit rather than the
// total one a second time.
TEST_F(GatewayTunnel, TotalLimitRefusalGivesThePerAddressCountBack) {
    auto o = options();
    o.max_tunnels = 2;
    o.max_tunnels_per_ip = 2;
    start(o);
    knock(alice, "127.0.0.1");
    knock(alice, "127.0.0.2");
    RawTcp first("127.0.0.1", LOCAL, port());
    RawTcp second("127.0.0.2", LOCAL, port());
    RawTcp third("127.0.0.1", LOCAL, port());
    EXPECT_TRUE(third.closed_by_peer());
    RawTcp fourth("127.0.0.1", LOCAL, port());
    EXPECT_TRUE(fourth.closed_by_peer());
    EXPECT_EQ(events.count("tunnel", "limite de sessões simultâneas atingido"), 2u)
        << "the per-address count of the third connection was given back";
    EXPECT_FALSE(events.contains("tunnel", "limite de sessões por IP atingido (127.0.0.1)"));
    EXPECT_FALSE(first.closed_by_peer(0.05));
    EXPECT_FALSE(second.closed_by_peer(0.05));
}

// Four knocked addresses with 32 connections each reach 128 in total. One more from .1 hits the
// per-address limit, while one from .5 (knocked, no connections yet) hits the overall limit.
TEST_F(GatewayTunnel, DefaultLimitsRefuseThe33rdFromOneAddressAndThe129thOverall) {
    start();
    std::vector<std::unique_ptr<RawTcp>> held;
    for (int host = 1; host <= 5; ++host) knock(alice, "127.0.0." + std::to_string(host));
    for (int host = 1; host <= 4; ++host) {
        for (int i = 0; i < 32; ++i) {
            held.push_back(std::make_unique<RawTcp>("127.0.0." + std::to_string(host), LOCAL, port()));
            ASSERT_TRUE(held.back()->connected());
        }
    }
    RawTcp extra("127.0.0.1", LOCAL, port());
    EXPECT_TRUE(extra.closed_by_peer());
    EXPECT_TRUE(events.wait_for("tunnel", "limite de sessões por IP atingido (127.0.0.1)"));
    RawTcp overflow("127.0.0.5", LOCAL, port());
    EXPECT_TRUE(overflow.closed_by_peer());
    EXPECT_TRUE(events.wait_for("tunnel", "limite de sessões simultâneas atingido"));

    // Giving one back lets a new connection in.
    held.front().reset();
    ASSERT_TRUE(events.wait_for("tunnel", "encerrado: conexão fechada pelo peer"));
    EXPECT_TRUE(eventually([&] {
        RawTcp again("127.0.0.5", LOCAL, port());
        return !again.closed_by_peer(0.2);
    }));
}

TEST_F(GatewayTunnel, RevocationDuringRelayCutsBothSocketsAtOnce) {
    start();
    knock(alice);
    knock(carol);
    auto cut = tunnel(alice);
    auto kept = tunnel(carol);
    ASSERT_TRUE(cut && kept);
    cut->send(as_bytes("ping"));
    ASSERT_EQ(to_string(cut->receive()), "ping");
    ASSERT_TRUE(eventually([&] { return gateway->active_sessions() == 2; }));

    // Replacing the authorised set removes Alice only: her tunnel and its target connection close,
    // while Carol's session keeps relaying.
    gateway->set_authorized({carol.pub()});
    EXPECT_THROW(cut->receive(), OsError);
    EXPECT_TRUE(eventually([&] { return echo.closed() == 1; })) << "target side closed too";
    ASSERT_TRUE(eventually([&] { return gateway->sessions().size() == 1; }));
    EXPECT_EQ(gateway->sessions().at(0).client_pub, carol.pub());
    kept->send(as_bytes("still"));
    EXPECT_EQ(to_string(kept->receive()), "still");
}

TEST_F(GatewayTunnel, StopWhileRelayingClosesEverythingAndRestartsOnSamePorts) {
    start();
    knock(alice);
    auto t = tunnel(alice);
    ASSERT_TRUE(t);
    ASSERT_TRUE(eventually([&] { return gateway->active_sessions() == 1; }));
    const int spa = gateway->spa_port();
    const int tcp = gateway->tunnel_port();

    // Stopping closes the client and target sockets and clears the sessions. A later start reopens
    // the same ports, and the knock window from before the stop is still valid.
    gateway->stop();
    EXPECT_FALSE(gateway->running());
    EXPECT_TRUE(gateway->sessions().empty());
    EXPECT_THROW(t->receive(), OsError);
    EXPECT_TRUE(eventually([&] { return echo.closed() == 1; }));

    gateway->start();
    EXPECT_EQ(gateway->spa_port(), spa);
    EXPECT_EQ(gateway->tunnel_port(), tcp);
    auto again = tunnel(alice);  // the window survived the restart
    ASSERT_TRUE(again);
    again->send(as_bytes("back"));
    EXPECT_EQ(to_string(again->receive()), "back");
}

TEST_F(GatewayTunnel, UnreachableTargetClosesAfterServerHello) {
    start();
    knock(alice);
    auto t = tunnel(alice, "gone");
    // The tunnel opens because the handshake completes first; only then does the failed target
    // connection close it.
    ASSERT_TRUE(t) << "the server hello goes out before the target is reached";
    EXPECT_THROW(t->receive(), OsError);
    ASSERT_TRUE(eventually([&] { return !events.texts("tunnel").empty(); }));
    EXPECT_EQ(events.texts("tunnel").back().rfind("encerrado: ", 0), 0u);
    EXPECT_TRUE(gateway->sessions().empty());
}

TEST_F(GatewayTunnel, LegacyTunnelWhenEnabled) {
    auto o = options();
    o.allow_legacy_v2 = true;
    start(o);
    // A v2 knock and a v2 tunnel, accepted only because allow_legacy_v2 is on; the case list above
    // shows a v2 hello being refused when it is off.
    ASSERT_TRUE(gateway->handle_datagram(alice.build_v2_knock(env_at(NOW)), LOCAL));
    auto t = alice.open_v2_tunnel(port(), "echo", env_at(NOW));
    ASSERT_TRUE(t);
    t->send(as_bytes("v2"));
    EXPECT_EQ(to_string(t->receive()), "v2");
    EXPECT_TRUE(events.wait_for("tunnel", "conectado " + short_id(alice.pub()) + " -> echo"));
}

// Accepts every peer command and remembers it.
class AcceptingPeers final : public PeerControl {
public:
    // Records each addition as "key address" so the test can check what the VPN service asked for;
    // removals are ignored.
    void add(const std::string& key, const std::string& address) override {
        std::lock_guard guard(lock_);
        added_.push_back(key + " " + address);
    }
    void remove(const std::string&) override {}
    std::vector<std::string> added() const {
        std::lock_guard guard(lock_);
        return added_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> added_;
};

TEST_F(GatewayTunnel, VpnTargetIsServedByTheSlotRegistryWithoutSession) {
    // The store file is named after Alice's key in the temporary directory and is deleted at the
    // end of the test.
    const auto store =
        std::filesystem::temp_directory_path() / ("tavro-gw-vpn-" + to_hex(alice.pub()) + ".json");
    auto peers = std::make_shared<AcceptingPeers>();
    VpnServiceOptions vpn_options;
    vpn_options.store = std::make_shared<PeerStore>(store);
    vpn_options.on_event = events.callback();
    auto o = options();
    o.vpn = std::make_shared<VpnService>("10.8.0.0/24", "AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=", 51820,
                                         peers, vpn_options);
    start(o);
    knock(alice);
    const std::string wg_key = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=";
    const std::string request = R"({"v": 1, "wg_key": ")" + wg_key + R"("})";

    auto t = tunnel(alice, "@vpn");
    ASSERT_TRUE(t);
    t->send(as_bytes(request));
    const auto reply = nlohmann::json::parse(to_string(t->receive()));
    EXPECT_EQ(reply.at("ok"), true);
    EXPECT_EQ(reply.at("address"), "10.8.0.2");
    EXPECT_EQ(peers->added(), std::vector<std::string>{wg_key + " 10.8.0.2"});
    EXPECT_TRUE(events.wait_for("vpn", "pedido de vaga " + short_id(alice.pub()) + " (" + LOCAL + "): ok"));
    EXPECT_TRUE(gateway->sessions().empty());

    // Revoked after the handshake: the request gets no reply.
    auto late = tunnel(alice, "@vpn");
    ASSERT_TRUE(late);
    gateway->set_authorized({carol.pub()});
    late->send(as_bytes(request));
    EXPECT_THROW(late->receive(), OsError);
    EXPECT_EQ(peers->added().size(), 1u);
    std::filesystem::remove(store);
}

}  // namespace
}  // namespace tavro::gateway
