// The gateway's construction and knock side: admission order and every
// refusal, clock skew, replay, rate limit, legacy knocks, revocation and the
// start/stop life cycle on real sockets.
#include <gtest/gtest.h>

#include "gateway/gateway.h"
#include "gateway_support.h"
#include "protocol/errors.h"
#include "protocol/v2/legacy.h"
#include "protocol/v3/knock.h"

namespace tavro::gateway {
namespace {

using namespace testing;

// Tests the Gateway's knock path by handing datagrams straight to handle_datagram. Both clocks are
// manual, and the wall clock reads NOW, so knocks stamped through env_at with an offset are judged
// against that time. A RecordingFirewall logs every call and can be made to fail setup, allow,
// revoke or teardown. Events are checked per category: "spa", "firewall", "auth" and "gateway".
// Only the last two tests call start and stop, which bind real loopback sockets on ports chosen by
// the system, since options sets both ports to 0.
constexpr double NOW = 1'700'000'000.0;
// Source address used for every datagram unless a test passes another.
const std::string IP = "10.0.0.1";

class GatewayKnock : public ::testing::Test {
public:  // the case tables below build datagrams from the fixture
    // Each call builds fresh options sharing the fixture's event log, firewall and clocks; tests
    // change single fields before calling make.
    GatewayOptions options() {
        GatewayOptions o;
        o.spa_port = 0;
        o.tunnel_port = 0;
        o.on_event = events.callback();
        o.firewall = firewall;
        o.monotonic_clock = mono.function();
        o.wall_clock = wall.function();
        return o;
    }

    std::unique_ptr<Gateway> make(GatewayOptions o, IdentitySet authorized) {
        return std::make_unique<Gateway>(server.priv(), server.pub(), std::move(authorized), TargetMap{},
                                         std::move(o));
    }
    std::unique_ptr<Gateway> make(IdentitySet authorized) { return make(options(), std::move(authorized)); }

    // offset shifts the knock's timestamp from NOW in whole seconds (truncated). The default
    // action 1 is the accepted open; the refusal table passes 2.
    Bytes knock_of(const ScriptedClient& client, double offset = 0, int action = 1) const {
        return client.build_knock(env_at(static_cast<std::int64_t>(NOW + offset)), action).packet;
    }

    ServerIdentity server;
    ScriptedClient alice{server.pub()};
    ScriptedClient bob{server.pub()};
    EventLog events;
    // Monotonic time; only the rate-limit test advances it.
    ManualClock mono{5000.0};
    ManualClock wall{NOW};
    std::shared_ptr<RecordingFirewall> firewall = std::make_shared<RecordingFirewall>();
};

TEST_F(GatewayKnock, ConstructionChecksAndNormalises) {
    struct Case {
        TargetMap targets;
        std::string message;
    };
    // Target names are checked for being empty, over 255 characters and unprintable; unprintable
    // bytes appear escaped in the message. Endpoints need a host and a port from 1 to 65535.
    const std::vector<Case> cases = {
        {{{"", {"127.0.0.1", 80}}}, "nome de target inválido: ''"},
        {{{std::string(256, 'a'), {"127.0.0.1", 80}}},
         "nome de target inválido: '" + std::string(256, 'a') + "'"},
        {{{"bad\n\xff", {"127.0.0.1", 80}}}, "nome de target inválido: 'bad\\n\\xff'"},
        {{{"web", {"", 80}}}, "endpoint inválido para web"},
        {{{"web", {"127.0.0.1", 0}}}, "endpoint inválido para web"},
        {{{"web", {"127.0.0.1", 65536}}}, "endpoint inválido para web"},
    };
    for (const auto& c : cases) {
        try {
            Gateway gw(server.priv(), server.pub(), {}, c.targets, options());
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    ServerIdentity other;
    try {
        Gateway gw(server.priv(), other.pub(), {}, {}, options());
        ADD_FAILURE() << "accepted a foreign public key";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "server_priv e server_pub não formam o mesmo par");
    }

    auto o = options();
    o.spa_rate = 0;
    EXPECT_THROW(make(o, {}), ValueError);

    // 255 characters is the longest name accepted, and the target is stored under that exact name.
    Gateway gw(server.priv(), server.pub(), {}, {{std::string(255, 'x'), {"db.local", 5432}}}, options());
    EXPECT_EQ(gw.targets().at(std::string(255, 'x')).port, 5432);
    // Before start no port is bound, so the configured 0 is reported.
    EXPECT_EQ(gw.spa_port(), 0);
}

TEST_F(GatewayKnock, AdmitsAuthorizedKnockAndAnswersWithWindow) {
    auto gw = make({alice.pub()});
    auto built = alice.build_knock(env_at(static_cast<std::int64_t>(NOW)));
    auto answer = gw->handle_datagram(built.packet, IP);
    ASSERT_TRUE(answer);
    // The ack can only be opened with the state kept from building the knock. It grants 300 s, the
    // same length passed to the firewall's allow.
    auto ack = v3::open_ack_full(*answer, built.state);
    ASSERT_TRUE(ack);
    EXPECT_TRUE(ack->ok);
    EXPECT_EQ(ack->window, 300u);
    EXPECT_TRUE(events.contains("spa", "autorização temporária " + short_id(alice.pub()) + " (" + IP + ")"));
    EXPECT_EQ(firewall->calls(), std::vector<std::string>{"allow 10.0.0.1 300"});
}

TEST_F(GatewayKnock, WindowAndSkewAreRaisedToAtLeastOneSecond) {
    auto o = options();
    // A zero window and a negative skew are both raised to 1 s. A knock stamped 1 s in the past is
    // therefore still admitted, and the ack grants a 1 s window.
    o.open_window = 0;
    o.time_skew = -5;
    auto gw = make(o, {alice.pub()});
    auto built = alice.build_knock(env_at(static_cast<std::int64_t>(NOW - 1)));
    auto ack = v3::open_ack_full(gw->handle_datagram(built.packet, IP).value(), built.state);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->window, 1u);
}

// Every refusal, with and without negative answers: only admission-stage
// refusals are ever answered, and then only with respond_to_denied_spa.
TEST_F(GatewayKnock, RefusalsAreReportedAndAnsweredOnlyAtAdmission) {
    // Its key differs from the one the knocks are built for, so its knocks reach no valid
    // admission here.
    ServerIdentity elsewhere;
    // Claims Alice's identity but signs with Bob's key.
    ScriptedClient impostor(server.pub(), crypto::IdentityPair{SecretBytes(bob.priv()), alice.pub()});
    struct Case {
        std::string name;
        std::function<Bytes(GatewayKnock&)> datagram;
        std::string event;
        bool admission_stage;
    };
    const std::string id_alice = short_id(alice.pub());
    // admission_stage marks the only refusals that may be answered; earlier refusals (malformed,
    // unknown identity, bad signature, v2 with legacy off) are never answered.
    const std::vector<Case> cases = {
        {"garbage", [](GatewayKnock&) { return Bytes(174, 0x42); }, "pacote inválido de " + IP, false},
        {"truncated knock",
         [](GatewayKnock& t) {
             Bytes k = t.knock_of(t.alice);
             k.pop_back();
             return k;
         },
         "pacote inválido de " + IP, false},
        {"knock for another gateway",
         [&](GatewayKnock&) { return ScriptedClient(elsewhere.pub()).build_knock().packet; },
         "pacote inválido de " + IP, false},
        {"unlisted identity", [](GatewayKnock& t) { return t.knock_of(t.bob); },
         "identidade não autorizada " + short_id(bob.pub()) + " (" + IP + ")", false},
        {"bad signature",
         [&](GatewayKnock&) { return impostor.build_knock(env_at(static_cast<std::int64_t>(NOW))).packet; },
         "assinatura SPA inválida de " + IP, false},
        {"v2 knock with legacy off", [](GatewayKnock& t) { return t.alice.build_v2_knock(); },
         "pacote inválido de " + IP, false},
        {"action other than open", [](GatewayKnock& t) { return t.knock_of(t.alice, 0, 2); },
         "ação SPA não suportada", true},
        {"stale", [](GatewayKnock& t) { return t.knock_of(t.alice, -31); }, "SPA fora da janela de tempo",
         true},
    };
    for (const bool respond : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (respond ? " (respond)" : ""));
            // Each run starts from a fresh gateway and a cleared log, so exactly one "spa" event
            // is expected.
            events.clear();
            auto o = options();
            o.respond_to_denied_spa = respond;
            auto gw = make(o, {alice.pub()});
            auto answer = gw->handle_datagram(c.datagram(*this), IP);
            EXPECT_EQ(events.texts("spa"), std::vector<std::string>{c.event});
            EXPECT_EQ(answer.has_value(), respond && c.admission_stage);
            if (answer) {
                // Every negative answer has the same 74-byte size.
                EXPECT_EQ(answer->size(), 74u);
            }
        }
    }
}

TEST_F(GatewayKnock, NegativeAnswerCarriesWindowZero) {
    auto o = options();
    o.respond_to_denied_spa = true;
    auto gw = make(o, {alice.pub()});
    // A knock 60 s ahead is outside the skew but passes the earlier checks, so the answer is a
    // negative ack with ok false and window 0.
    auto stale = alice.build_knock(env_at(static_cast<std::int64_t>(NOW + 60)));
    auto ack = v3::open_ack_full(gw->handle_datagram(stale.packet, IP).value(), stale.state);
    ASSERT_TRUE(ack);
    EXPECT_FALSE(ack->ok);
    EXPECT_EQ(ack->window, 0u);
}

TEST_F(GatewayKnock, SkewOfExactlyTimeSkewIsAccepted) {
    struct Case {
        double offset;
        bool admitted;
    };
    // ±30 s is admitted and ±31 s refused, so the default skew is 30 s and its bound is inclusive.
    for (const Case c : {Case{-30, true}, Case{30, true}, Case{-31, false}, Case{31, false}}) {
        SCOPED_TRACE(c.offset);
        events.clear();
        auto gw = make({alice.pub()});
        gw->handle_datagram(knock_of(alice, c.offset), IP);
        EXPECT_EQ(events.contains("spa", "SPA fora da janela de tempo"), !c.admitted);
    }
}

TEST_F(GatewayKnock, ReplayedKnockIsRefusedAndNonceIsSpentEvenWhenFirewallRefuses) {
    auto gw = make({alice.pub()});
    const Bytes knock = knock_of(alice);
    EXPECT_TRUE(gw->handle_datagram(knock, IP));
    // The same datagram again is a replay: refused with no answer and reported once.
    EXPECT_FALSE(gw->handle_datagram(knock, IP));
    EXPECT_EQ(events.count("spa", "replay SPA barrado " + short_id(alice.pub())), 1u);

    firewall->fail_allow = true;
    const Bytes refused = knock_of(alice);
    // The firewall's refusal makes the knock fail, but the nonce is already spent, so the same
    // datagram is reported as a replay after the firewall recovers.
    EXPECT_FALSE(gw->handle_datagram(refused, IP));
    EXPECT_TRUE(events.contains("firewall", "allow " + IP + " falhou: nft recusou"));
    EXPECT_TRUE(events.contains("spa", "firewall recusou abrir o IP"));
    firewall->fail_allow = false;
    EXPECT_FALSE(gw->handle_datagram(refused, IP));
    EXPECT_EQ(events.count("spa", "replay SPA barrado " + short_id(alice.pub())), 2u);
}

TEST_F(GatewayKnock, RateLimitDropsSilentlyBeforeAnyWork) {
    auto gw = make({alice.pub()});
    // Of 11 datagrams from one address, only the first 10 are examined and reported; the 11th is
    // dropped without an event.
    for (int i = 0; i < 11; ++i) gw->handle_datagram(Bytes(174, 0), IP);
    EXPECT_EQ(events.count("spa", "pacote inválido de " + IP), 10u);
    // The limit applies before any parsing, so a valid knock from the same address is dropped too
    // and logs nothing.
    EXPECT_FALSE(gw->handle_datagram(knock_of(alice), IP)) << "even a valid knock is dropped";
    EXPECT_EQ(events.all().size(), 10u);
    gw->handle_datagram(Bytes(174, 0), "10.0.0.2");
    EXPECT_EQ(events.all().size(), 11u) << "other addresses are unaffected";
    // 0.2 s of monotonic time is enough for the address to be admitted again.
    mono.advance(0.2);
    EXPECT_TRUE(gw->handle_datagram(knock_of(alice), IP));
}

TEST_F(GatewayKnock, LegacyKnocksWhenEnabled) {
    auto o = options();
    o.allow_legacy_v2 = true;
    auto gw = make(o, {alice.pub()});
    const Bytes knock = alice.build_v2_knock(env_at(static_cast<std::int64_t>(NOW)));
    auto answer = gw->handle_datagram(knock, IP);
    ASSERT_TRUE(answer);
    // The ack is verified against the 16 bytes at offset 46 of the v2 knock; replaying the knock
    // is then refused like a v3 replay.
    const ByteView nonce = ByteView(knock).subspan(46, 16);
    EXPECT_EQ(v2::verify_spa_ack(*answer, server.pub(), alice.pub(), nonce), std::optional<bool>(true));
    EXPECT_FALSE(gw->handle_datagram(knock, IP));
    EXPECT_TRUE(events.contains("spa", "replay SPA barrado " + short_id(alice.pub())));

    EXPECT_FALSE(gw->handle_datagram(bob.build_v2_knock(), IP));
    // The v2 refusal event carries no short identity, unlike the v3 one.
    EXPECT_TRUE(events.contains("spa", "identidade não autorizada (v2) (" + IP + ")"));
    Bytes forged = alice.build_v2_knock(env_at(static_cast<std::int64_t>(NOW)));
    // Flipping one bit of the last byte makes the signature check fail.
    forged.back() ^= 1;
    EXPECT_FALSE(gw->handle_datagram(forged, IP));
    EXPECT_TRUE(events.contains("spa", "assinatura SPA inválida de " + IP));
}

TEST_F(GatewayKnock, RevocationClosesWindowsAndOnlyUnsharedFirewallEntries) {
    ScriptedClient carol(server.pub());
    auto gw = make({alice.pub(), bob.pub(), carol.pub()});
    ASSERT_TRUE(gw->handle_datagram(knock_of(alice), "10.0.0.1"));
    ASSERT_TRUE(gw->handle_datagram(knock_of(bob), "10.0.0.1"));
    ASSERT_TRUE(gw->handle_datagram(knock_of(alice), "10.0.0.2"));
    events.clear();

    gw->set_authorized({bob.pub(), carol.pub()});
    EXPECT_EQ(firewall->calls().back(), "revoke 10.0.0.2") << "10.0.0.1 still has Bob's window";
    EXPECT_EQ(events.all(), (std::vector<std::pair<std::string, std::string>>{
                                {"auth", "identidade revogada " + short_id(alice.pub())}}));
    EXPECT_FALSE(gw->authorized()->contains(alice.pub()));
    gw->handle_datagram(knock_of(alice), "10.0.0.3");
    EXPECT_TRUE(events.contains("spa", "identidade não autorizada " + short_id(alice.pub()) + " (10.0.0.3)"));

    events.clear();
    const auto calls_before = firewall->calls().size();
    // Setting the same set again changes nothing: no events and no firewall calls.
    gw->set_authorized({bob.pub(), carol.pub()});
    EXPECT_TRUE(events.all().empty());
    EXPECT_EQ(firewall->calls().size(), calls_before);

    firewall->fail_revoke = true;
    // A failing firewall revoke is reported under "firewall", and Bob is still reported as
    // revoked.
    gw->set_authorized({carol.pub()});
    EXPECT_TRUE(events.contains("firewall", "revoke 10.0.0.1 falhou: nft recusou"));
    EXPECT_TRUE(events.contains("auth", "identidade revogada " + short_id(bob.pub())));
}

TEST_F(GatewayKnock, StartReportsBoundPortsAndAnswersRealKnocks) {
    auto o = options();
    // Reset to the real clock, since knocks sent over the socket carry the current time and would
    // otherwise fall outside the skew.
    o.wall_clock = {};  // real time: the client stamps its knock with the real clock
    auto gw = make(o, {alice.pub()});
    gw->start();
    ASSERT_NE(gw->spa_port(), 0);
    ASSERT_NE(gw->tunnel_port(), 0);
    const std::string started =
        "SPA udp:" + std::to_string(gw->spa_port()) + " | túnel tcp:" + std::to_string(gw->tunnel_port());
    EXPECT_EQ(events.texts("gateway"), std::vector<std::string>{started});

    gw->start();  // already running: nothing happens
    EXPECT_EQ(events.texts("gateway").size(), 1u);

    auto ack = alice.knock(static_cast<std::uint16_t>(gw->spa_port()));
    ASSERT_TRUE(ack);
    EXPECT_TRUE(ack->ok);
    // The 0.3 passed for Bob bounds how long the client waits; no answer comes because unlisted
    // identities are never answered.
    EXPECT_FALSE(bob.knock(static_cast<std::uint16_t>(gw->spa_port()), "127.0.0.1", 0.3))
        << "unlisted identities get no answer";

    const int spa_port = gw->spa_port();
    const int tunnel_port = gw->tunnel_port();
    gw->stop();
    gw->stop();
    auto calls = firewall->calls();
    // After the two stop calls the firewall has recorded teardown twice.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "teardown"), 2);

    // Restarting binds the same ports reported before the stop.
    gw->start();  // same ports again
    EXPECT_EQ(gw->spa_port(), spa_port);
    EXPECT_EQ(gw->tunnel_port(), tunnel_port);
    EXPECT_TRUE(alice.knock(static_cast<std::uint16_t>(spa_port)));
    gw->stop();
}

TEST_F(GatewayKnock, FailingFirewallSetupLeavesNothingBound) {
    firewall->fail_setup = true;
    auto gw = make({alice.pub()});
    try {
        gw->start();
        FAIL() << "start succeeded";
    } catch (const FirewallError& e) {
        EXPECT_STREQ(e.what(), "nft indisponível");
    }
    // A failed firewall setup leaves the gateway not running, and binding both ports below shows
    // start released them.
    EXPECT_FALSE(gw->running());
    // Both ports are free again.
    platform::Socket::bind_udp("127.0.0.1", static_cast<std::uint16_t>(gw->spa_port()));
    platform::Socket::listen_tcp("127.0.0.1", static_cast<std::uint16_t>(gw->tunnel_port()));

    firewall->fail_setup = false;
    firewall->fail_teardown = true;
    gw->start();
    gw->stop();
    // With teardown failing, stop reports the failure as a "firewall" event.
    EXPECT_TRUE(events.contains("firewall", "falha ao remover regras: nft recusou"));
}

}  // namespace
}  // namespace tavro::gateway
