// Connection manager in full-VPN mode: a real gateway hands out the slot,
// a scripted tunnel and pinger stand in for WireGuard and the server. Covers
// the slot in the snapshot, the watchdog's grace and its way back, a tunnel
// stopped from outside, cancelling while the tunnel comes up, failed
// attempts and the clean-up of a tunnel left on by an earlier run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/connection_manager.h"
#include "manager_support.h"
#include "protocol/wg/keys.h"
#include "storage/i18n.h"

namespace tavro::client {
namespace {

using testing::EventLog;
using testing::eventually;
using testing::FakePinger;
using testing::FakeTunnel;
using testing::SnapshotLog;

// Runs a ConnectionManager through full-VPN sessions against a gateway that assigns the VPN
// address. The tunnel is scripted: tests set its up flag, hold its connect call, make it refuse or
// make its disconnect fail. A pinger whose answering flag drives the watchdog completes the setup.
// Each test builds a manager with make_manager, calls connect, disconnect or release_leftover,
// waits on the SnapshotLog for a state and checks the published snapshots, the "vpn" log texts and
// the tunnel's up flag. The fixture's tunnel, pinger and settings are shared by every manager
// built in one test, so the looping tests reset them at the start of each case.
const std::string STOPPED_OUTSIDE = "A VPN foi desligada fora do TavroVPN.";
const std::string SERVER_SILENT =
    "O servidor da VPN parou de responder. Desligamos a VPN para a sua internet voltar; tente conectar de "
    "novo "
    "daqui a pouco.";

class VpnModeTest : public ::testing::Test {
protected:
    // Every expected message below is the Portuguese text, so the language has to be set before
    // any manager is built.
    void SetUp() override { i18n::set_language("pt"); }

    // grace is the watchdog's grace in seconds; tests pass 0.5 to see a silent server turn the VPN
    // off quickly and leave 30 where the watchdog must not fire. An empty wg_key falls back to the
    // fixture key.
    std::unique_ptr<ConnectionManager> make_manager(SnapshotLog& published, EventLog& log,
                                                    double grace = 30.0, WgKeyGetter wg_key = {}) {
        ManagerHooks hooks;
        hooks.on_change = published.callback();
        hooks.on_log = log.callback();
        hooks.client_factory = testing::quick_clients();
        hooks.tunnel_factory = testing::fake_tunnel_factory(tunnel);
        // The fallback getter returns wg_private_key, which the first test then expects to find in
        // the tunnel config.
        hooks.wg_key = wg_key ? std::move(wg_key) : [this] { return wg_private_key; };
        hooks.pinger = pinger.pinger();
        auto manager = std::make_unique<ConnectionManager>(
            Identity{gateway.client.priv, gateway.client.pub}, [this] { return settings.get(); }, hooks);
        manager->set_vpn_timing(grace, 0.05);
        return manager;
    }

    testing::VpnGateway vpn_gateway;
    // The reference binds to a member of vpn_gateway, which is declared just above and is
    // therefore constructed first.
    testing::GatewayFixture& gateway = vpn_gateway.fixture;
    // Held by shared pointer because both the tunnel factory and the test use it; the test reads
    // up, configs and disconnects after the manager has acted.
    std::shared_ptr<FakeTunnel> tunnel = std::make_shared<FakeTunnel>();
    FakePinger pinger;
    storage::SharedSettings settings{testing::quick_settings()};
    // Encoded from 32 identical bytes; tests only compare this exact string with what reaches the
    // tunnel config.
    const std::string wg_private_key = wg::encode_key(Bytes(32, 0x11));
};

TEST_F(VpnModeTest, ConnectedVpnShowsItsSlotAndDisconnectTurnsTheTunnelOff) {
    // Both settings are checked because ad blocking changes only the dns field of the snapshot's
    // vpn block, to the gateway's filtering resolver instead of 10.8.0.1.
    for (const bool ad_block : {false, true}) {
        SCOPED_TRACE(ad_block ? "ad blocking on" : "ad blocking off");
        auto with_ad_block = testing::quick_settings();
        with_ad_block.vpn_ad_block = ad_block;
        settings.set(with_ad_block);
        SnapshotLog published;
        EventLog log;
        auto manager = make_manager(published, log);

        manager->connect(testing::vpn_profile(gateway));

        const auto connected = published.wait_for_state(State::CONNECTED);
        ASSERT_TRUE(connected);
        // A full-VPN session publishes no per-service endpoints; its details live in extra["vpn"].
        EXPECT_TRUE(connected->endpoints.empty());
        EXPECT_TRUE(connected->since.has_value());
        EXPECT_EQ(connected->extra,
                  nlohmann::json({{"vpn",
                                   {{"address", "10.8.0.2"},
                                    {"dns", ad_block ? testing::VpnGateway::DNS_FILTER : "10.8.0.1"},
                                    {"server", "127.0.0.1:51820"},
                                    {"ad_block", ad_block}}}}));
        // These are the progress messages published before CONNECTED, in order, including the step
        // the scripted tunnel itself reports.
        EXPECT_EQ(testing::messages_before_state(published.all(), State::CONNECTED),
                  (std::vector<std::string>{"Enviando autorização (SPA)…", "Pedindo a vaga na VPN…",
                                            "Ligando a VPN…", testing::FAKE_STEP}));
        // The tunnel object is reused across both loop iterations, so back() is the config from
        // this iteration's connect.
        ASSERT_FALSE(tunnel->configs().empty());
        EXPECT_EQ(tunnel->configs().back().private_key, wg_private_key);
        EXPECT_TRUE(tunnel->up.load());
        EXPECT_TRUE(testing::logged(log, "vpn", "VPN completa ligada em Escritório (10.8.0.2)"));
        // The round-trip time appears only after the pinger has run against the connected tunnel,
        // so this polls instead of reading once.
        EXPECT_TRUE(eventually([&] {
            const auto stats = manager->snapshot().stats;
            return stats && stats->last_rtt_ms == FakePinger::RTT_MS;
        }));
        EXPECT_EQ(manager->snapshot().stats->total_connections, 0u);

        manager->disconnect();

        // These checks run right after disconnect returns, without waiting, so disconnect must
        // have turned the tunnel off and published DISCONNECTED with an emptied extra by then.
        EXPECT_FALSE(tunnel->up.load());
        EXPECT_EQ(published.all().back().state, State::DISCONNECTED);
        EXPECT_EQ(published.all().back().extra, nlohmann::json::object());
    }
}

TEST_F(VpnModeTest, AnswerWithinTheGraceRestoresConnectedKeepingSince) {
    SnapshotLog published;
    EventLog log;
    // The pinger is silent from the start, so the session reaches CONNECTED and then drops to
    // RECONNECTING. The grace stays at 30 s, so the watchdog never turns it off during the test.
    pinger.answering.store(false);
    auto manager = make_manager(published, log);
    manager->connect(testing::vpn_profile(gateway));
    const auto connected = published.wait_for_state(State::CONNECTED);
    ASSERT_TRUE(connected);

    const auto silent = published.wait_for_state(State::RECONNECTING);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->message, "O servidor da VPN não está respondendo…");
    EXPECT_EQ(silent->failures, 0);
    // No ping has answered yet, so the stats are still the default-constructed ones.
    EXPECT_EQ(manager->snapshot().stats, ClientStats{});  // all zero, no round-trip time yet

    pinger.answering.store(true);

    // Waiting for a RECONNECTING somewhere and CONNECTED last avoids matching the first CONNECTED,
    // which was published before the silence.
    ASSERT_TRUE(published.wait_until([](const std::vector<Snapshot>& all) {
        return testing::count_state(all, State::RECONNECTING) > 0 && all.back().state == State::CONNECTED;
    }));
    const auto all = published.all();
    EXPECT_EQ(testing::count_state(all, State::RECONNECTING), 1u);
    EXPECT_EQ(all.back().message, "");
    // Recovery keeps the original since and vpn details, so the session reads as one connection,
    // not a new one.
    EXPECT_EQ(all.back().since, connected->since);
    EXPECT_EQ(all.back().extra, connected->extra);
    EXPECT_TRUE(tunnel->up.load());
}

TEST_F(VpnModeTest, WatchdogTurnsTheVpnOff) {
    struct Case {
        const char* name;
        double grace;
        std::function<void()> trigger;
        std::string message;
        // With a 0.5 s grace the silent server passes through one RECONNECTING before the
        // shutdown; a tunnel stopped from outside ends the session with no RECONNECTING.
        std::size_t reconnecting;  // RECONNECTING snapshots published on the way
    };
    const std::vector<Case> cases = {
        {"server silent past the grace", 0.5, [this] { pinger.answering.store(false); }, SERVER_SILENT, 1},
        {"tunnel stopped outside", 30.0, [this] { tunnel->up.store(false); }, STOPPED_OUTSIDE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pinger is shared and the first case silences it, so every case starts with it
        // answering.
        pinger.answering.store(true);
        SnapshotLog published;
        EventLog log;
        auto manager = make_manager(published, log, c.grace);
        manager->connect(testing::vpn_profile(gateway));
        ASSERT_TRUE(published.wait_for_state(State::CONNECTED));

        c.trigger();

        const auto ended = published.wait_for_state(State::DISCONNECTED);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->message, c.message);
        EXPECT_EQ(testing::count_state(published.all(), State::RECONNECTING), c.reconnecting);
        EXPECT_FALSE(tunnel->up.load());
        EXPECT_TRUE(testing::logged(log, "vpn", "desconectado: " + c.message));
    }
}

TEST_F(VpnModeTest, CancelWhileTheTunnelComesUpTurnsItOffAgainSilently) {
    SnapshotLog published;
    EventLog log;
    // hold_connect blocks the tunnel's connect until release_connect opens, and connect_entered
    // shows the worker is already inside it.
    tunnel->hold_connect = true;
    auto manager = make_manager(published, log);
    manager->connect(testing::vpn_profile(gateway));
    ASSERT_TRUE(tunnel->connect_entered.wait());

    manager->disconnect();

    // disconnect publishes DISCONNECTED at once even though the tunnel connect is still blocked.
    const auto at_disconnect = published.all();
    EXPECT_EQ(at_disconnect.back().state, State::DISCONNECTED);
    tunnel->release_connect.open();
    manager.reset();  // joins the worker, which finds the tunnel up and unwanted
    // Nothing is published after the disconnect, yet the tunnel that finished coming up is turned
    // off with exactly one disconnect call.
    EXPECT_EQ(published.all(), at_disconnect);
    EXPECT_FALSE(tunnel->up.load());
    EXPECT_EQ(tunnel->disconnects.load(), 1);
}

TEST_F(VpnModeTest, FailedVpnAttemptEndsInErrorWithTheTunnelDown) {
    // A second gateway fixture; the "gateway without full VPN" case points the profile at it and
    // authorizes the client there so the knock passes and only the tunnel request is refused.
    testing::GatewayFixture services_only;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // Held by reference, so services_only, declared above, must outlive the cases.
        const testing::GatewayFixture& server;
        WgKeyGetter wg_key;
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {"permission declined",
         [this] { tunnel->refuse = "Permissão do Windows recusada."; },
         gateway,
         {},
         "Permissão do Windows recusada."},
        {"gateway without full VPN",
         [&] { services_only.gateway->set_authorized({gateway.client.pub}); },
         services_only,
         {},
         "túnel recusado: "},
        {"unreadable WireGuard key", [] {}, gateway,
         []() -> std::string { throw ValueError("wg.key inválido"); }, "wg.key inválido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case sets a refusal on the shared tunnel, so it is cleared before every case.
        tunnel->refuse.reset();
        c.arrange();
        SnapshotLog published;
        EventLog log;
        auto manager = make_manager(published, log, 30.0, c.wg_key);

        manager->connect(testing::vpn_profile(c.server));

        const auto failed = published.wait_for_state(State::ERROR);
        ASSERT_TRUE(failed);
        // rfind with position 0 matches only at the start, so this checks a prefix; the gateway
        // case only fixes the "túnel recusado: " beginning.
        EXPECT_EQ(failed->message.rfind(c.message_start, 0), 0u) << failed->message;
        EXPECT_EQ(failed->extra, nlohmann::json::object());
        EXPECT_TRUE(testing::logged(log, "vpn", "falha ao conectar: " + failed->message));
        EXPECT_FALSE(tunnel->up.load());
    }
}

TEST_F(VpnModeTest, ReleaseLeftoverTurnsOffOnlyARunningTunnel) {
    // release_leftover returns true only when a running tunnel was stopped; it logs success or
    // failure under "vpn" and publishes no snapshot.
    const std::string released = "VPN que ficou ligada da última vez foi desligada";
    struct Case {
        const char* name;
        bool running;
        bool fail_disconnect;
        bool answer;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases = {
        {"left running", true, false, true, {released}},
        {"not running", false, false, false, {}},
        {"cannot be stopped", true, true, false, {"falha ao desligar a VPN: o serviço do túnel não parou"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tunnel->up.store(c.running);
        tunnel->fail_disconnect = c.fail_disconnect;
        SnapshotLog published;
        EventLog log;
        auto manager = make_manager(published, log);

        EXPECT_EQ(manager->release_leftover(), c.answer);

        EXPECT_EQ(log.texts("vpn"), c.logged);
        // The tunnel stays up only when it was running and its disconnect fails; a tunnel that was
        // not running is left untouched and nothing is logged.
        EXPECT_EQ(tunnel->up.load(), c.running && c.fail_disconnect);
        EXPECT_TRUE(published.all().empty());
    }
}

}  // namespace
}  // namespace tavro::client
