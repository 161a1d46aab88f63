// Connection manager in services mode against a real gateway on 127.0.0.1:
// connecting and serving local ports, failed attempts, cancelling, the
// health loop through a gateway outage, the latency test and the back-off.
#include "client/connection_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "client/manager_impl.h"
#include "manager_support.h"
#include "storage/i18n.h"

namespace tavro::client {
namespace {

using testing::EventLog;
using testing::eventually;
using testing::forwarded_port;
using testing::GatewayFixture;
using testing::port_closed;
using testing::services_profile;
using testing::SnapshotLog;

// True when `prefix` sits at position 0.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Portuguese is set before each test so the messages compare as written. The manager reads
// settings through a lambda, so settings.set calls made before make_manager are what it sees.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override { i18n::set_language("pt"); }

    // `observe` sees each snapshot first, on the publishing thread.
    std::unique_ptr<ConnectionManager> make_manager(SnapshotLog& published, LogCallback on_log,
                                                    ChangeCallback observe = {}) {
        ManagerHooks hooks;
        // observe runs before record, so it has finished by the time wait_for_state can return
        // that snapshot.
        hooks.on_change = [record = published.callback(), observe](const Snapshot& snapshot) {
            if (observe) observe(snapshot);
            record(snapshot);
        };
        hooks.on_log = std::move(on_log);
        hooks.client_factory = testing::quick_clients();
        // The fixture's client identity is used, so the gateway authorizes the manager's clients.
        return std::make_unique<ConnectionManager>(
            Identity{gateway.client.priv, gateway.client.pub}, [this] { return settings.get(); }, hooks);
    }
    std::unique_ptr<ConnectionManager> make_manager() { return make_manager(snapshots, events.callback()); }

    GatewayFixture gateway;
    storage::SharedSettings settings{testing::quick_settings()};
    SnapshotLog snapshots;
    EventLog events;
};

// A second connect while the first is active is refused. The CONNECTED snapshot carries both
// services in profile order, each on its own system-chosen port.
TEST_F(ManagerTest, ServesEveryServiceOnItsLocalPortUntilDisconnected) {
    auto manager = make_manager();
    const auto profile = services_profile(gateway, {{"Eco", "echo", 0, true}, {"Eco 2", "echo", 0, false}});

    manager->connect(profile);
    try {
        manager->connect(profile);
        ADD_FAILURE() << "a second connect was accepted";
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "já existe uma conexão ativa");
    }

    const auto connected = snapshots.wait_for_state(State::CONNECTED);
    ASSERT_TRUE(connected);
    // The id "escritorio" and the name "Escritório" come from services_profile, not from the
    // gateway.
    EXPECT_EQ(connected->profile_id, "escritorio");
    EXPECT_EQ(connected->profile_name, "Escritório");
    EXPECT_EQ(connected->gateway, "127.0.0.1:" + std::to_string(gateway.gateway->tunnel_port()));
    EXPECT_TRUE(connected->since.has_value());
    ASSERT_EQ(connected->endpoints.size(), 2u);
    const Endpoint& web = connected->endpoints[0];
    const Endpoint& plain = connected->endpoints[1];
    EXPECT_EQ((std::vector<std::string>{web.label, web.target, plain.label, plain.target}),
              (std::vector<std::string>{"Eco", "echo", "Eco 2", "echo"}));
    EXPECT_TRUE(web.web);
    EXPECT_FALSE(plain.web);
    EXPECT_NE(web.local_port, 0);  // chosen by the system
    EXPECT_NE(plain.local_port, 0);
    EXPECT_NE(web.local_port, plain.local_port);
    EXPECT_EQ(
        testing::messages_before_state(snapshots.all(), State::CONNECTED),
        (std::vector<std::string>{"Enviando autorização (SPA)…", "Autenticando túnel (X25519 + ML-KEM)…"}));
    EXPECT_TRUE(testing::logged(events, "vpn", "conectado a Escritório"));

    const Bytes data = to_bytes("olá pelo túnel");
    EXPECT_EQ(testing::echo_through(static_cast<std::uint16_t>(web.local_port), data), data);
    // The counters are polled because they may update after the echo has returned. One echo gives
    // one connection, with bytes in and out each equal to the data length.
    EXPECT_TRUE(eventually([&] {
        const auto live = manager->snapshot().stats;
        return live && live->total_connections == 1 && live->bytes_in == data.size() &&
               live->bytes_out == data.size();
    }));
    // Live statistics appear only through snapshot(); no published snapshot ever carries them.
    for (const auto& published : snapshots.all()) {
        EXPECT_FALSE(published.stats.has_value());
    }
    try {
        manager->set_identity(crypto::gen_identity());
        ADD_FAILURE() << "identity changed while connected";
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "desconecte antes de trocar a identidade");
    }

    manager->disconnect();

    // Read right after disconnect() without waiting, so DISCONNECTED must already be published
    // when disconnect() returns. The profile name is kept and the message is empty.
    const Snapshot ended = snapshots.all().back();
    EXPECT_EQ(ended.state, State::DISCONNECTED);
    EXPECT_EQ(ended.profile_name, "Escritório");
    EXPECT_EQ(ended.message, "");
    EXPECT_FALSE(manager->snapshot().stats.has_value());
    EXPECT_TRUE(port_closed(web.local_port));
    EXPECT_TRUE(port_closed(plain.local_port));
    EXPECT_TRUE(testing::logged(events, "vpn", "desconectado"));
}

TEST_F(ManagerTest, FailedAttemptEndsInErrorWithNoLocalPortLeftOpen) {
    // `busy` holds a TCP listener so a service asking for that port cannot bind it. `silent` is a
    // UDP socket that never answers knocks.
    platform::Socket busy = platform::Socket::listen_tcp("127.0.0.1", 0);
    const int busy_port = busy.local_endpoint().port;
    platform::Socket silent = platform::Socket::bind_udp("127.0.0.1", 0);
    const int silent_port = silent.local_endpoint().port;
    struct Case {
        const char* name;
        storage::Profile profile;
        std::string message_start;
        std::size_t listeners_opened;
    };
    // listeners_opened is the expected number of "forward" events. "busy local port" opens the
    // first listener before the second fails. The other two cases open none.
    const std::vector<Case> cases = {
        {"refused second service",
         services_profile(gateway, {{"Primeiro", "echo"}, {"Segundo", "nao-servido"}}),
         "serviço “Segundo” indisponível: túnel recusado: ", 0},
        {"busy local port", services_profile(gateway, {{"Primeiro", "echo"}, {"Segundo", "echo", busy_port}}),
         "porta local " + std::to_string(busy_port) + " indisponível: ", 1},
        {"silent gateway", services_profile(gateway, {{"Primeiro", "echo"}}, silent_port),
         "o gateway não respondeu ou recusou esta identidade", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotLog published;
        EventLog log;
        std::atomic<bool> listening_at_error{false};
        // At the moment ERROR is published, every port a "forward" event named must already be
        // closed.
        auto manager = make_manager(published, log.callback(), [&](const Snapshot& snapshot) {
            if (snapshot.state != State::ERROR) return;
            for (const auto& event : log.texts("forward")) {
                if (!port_closed(forwarded_port(event).value_or(0))) listening_at_error.store(true);
            }
        });

        manager->connect(c.profile);

        const auto failed = published.wait_for_state(State::ERROR);
        ASSERT_TRUE(failed);
        EXPECT_TRUE(starts_with(failed->message, c.message_start)) << failed->message;
        EXPECT_EQ(failed->profile_id, "escritorio");
        EXPECT_TRUE(failed->endpoints.empty());
        EXPECT_TRUE(testing::logged(log, "vpn", "falha ao conectar: " + failed->message));
        EXPECT_EQ(log.texts("forward").size(), c.listeners_opened);
        EXPECT_FALSE(listening_at_error.load());  // closed before ERROR was shown
        // After a failed attempt the manager is no longer connected, so changing the identity is
        // allowed.
        EXPECT_NO_THROW(manager->set_identity(crypto::gen_identity()));
    }
}

// The log callback blocks the worker inside its first "forward" event until `resume` opens. This
// lets the test disconnect while the attempt is midway.
TEST_F(ManagerTest, DisconnectWhileConnectingPublishesAtOnceAndCancelsTheAttempt) {
    testing::Gate forwarding;
    testing::Gate resume;
    std::atomic<int> first_port{0};
    // The worker reports its first listener and then waits here for the test.
    auto manager = make_manager(snapshots, [&](const std::string& scope, const std::string& text) {
        if (scope != "forward" || first_port.load() != 0) return;
        // value_or(-1) makes a text without a port fail the ASSERT_GT below instead of passing
        // silently.
        first_port.store(forwarded_port(text).value_or(-1));
        forwarding.open();
        resume.wait();
    });
    manager->connect(services_profile(gateway, {{"Primeiro", "echo"}, {"Segundo", "echo"}}));
    ASSERT_TRUE(forwarding.wait());

    manager->disconnect();

    const auto at_disconnect = snapshots.all();
    EXPECT_EQ(at_disconnect.back().state, State::DISCONNECTED);
    EXPECT_EQ(at_disconnect.back().profile_name, "Escritório");
    resume.open();
    manager.reset();  // joins the worker once its network steps are over
    // Nothing may be published after the cancelled attempt resumes: the list must equal the one
    // taken at disconnect.
    EXPECT_EQ(snapshots.all(), at_disconnect);
    ASSERT_GT(first_port.load(), 0);
    EXPECT_TRUE(port_closed(first_port.load()));
}

// While the gateway is down, the state is RECONNECTING with failures counted up from 1. The start
// time, the endpoints and the local listener all stay.
TEST_F(ManagerTest, OutageKeepsTheListenersAndTheGatewayReturnsToTheSameConnection) {
    auto manager = make_manager();
    manager->connect(services_profile(gateway, {{"Eco", "echo"}}));
    const auto first = snapshots.wait_for_state(State::CONNECTED);
    ASSERT_TRUE(first);
    const int port = first->endpoints.at(0).local_port;

    gateway.gateway->stop();

    const auto second_failure = snapshots.wait_for(
        [](const Snapshot& s) { return s.state == State::RECONNECTING && s.failures == 2; });
    ASSERT_TRUE(second_failure);
    EXPECT_EQ(second_failure->message, "Gateway sem resposta — tentativa 2");
    EXPECT_EQ(second_failure->since, first->since);
    EXPECT_EQ(second_failure->endpoints, first->endpoints);
    EXPECT_FALSE(port_closed(port));

    // The fixture's gateway object keeps its bound ports, so the client reaches it again at the
    // old address.
    gateway.gateway->start();  // same ports as before

    const auto back = snapshots.wait_for(
        [](const Snapshot& s) { return s.state == State::CONNECTED && s.message == "Reconectado"; });
    ASSERT_TRUE(back);
    EXPECT_EQ(back->failures, 0);
    EXPECT_EQ(back->since, first->since);
    EXPECT_EQ(back->endpoints, first->endpoints);
    EXPECT_TRUE(testing::logged(events, "vpn", "gateway voltou — reconectado"));
    const Bytes data = to_bytes("de volta");
    EXPECT_EQ(testing::echo_through(static_cast<std::uint16_t>(port), data), data);
    std::vector<int> failures;
    // The RECONNECTING snapshots must count failures 1, 2, 3, … with no gap or repeat.
    for (const auto& s : snapshots.all()) {
        if (s.state == State::RECONNECTING) failures.push_back(s.failures);
    }
    ASSERT_GE(failures.size(), 2u);
    for (std::size_t i = 0; i < failures.size(); ++i) {
        EXPECT_EQ(failures[i], static_cast<int>(i) + 1);
    }
}

// With auto_reconnect off, a lost gateway goes straight to DISCONNECTED with its reason, the
// listener is closed, and RECONNECTING is never published.
TEST_F(ManagerTest, LostGatewayWithoutAutoReconnectDisconnects) {
    auto quiet = testing::quick_settings();
    quiet.auto_reconnect = false;
    settings.set(quiet);
    auto manager = make_manager();
    manager->connect(services_profile(gateway, {{"Eco", "echo"}}));
    const auto connected = snapshots.wait_for_state(State::CONNECTED);
    ASSERT_TRUE(connected);

    gateway.gateway->stop();

    const auto lost = snapshots.wait_for_state(State::DISCONNECTED);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->message, "conexão perdida (reconexão automática desligada)");
    EXPECT_TRUE(port_closed(connected->endpoints.at(0).local_port));
    EXPECT_FALSE(snapshots.wait_for_state(State::RECONNECTING, 0));
    EXPECT_TRUE(
        testing::logged(events, "vpn", "desconectado: conexão perdida (reconexão automática desligada)"));
}

// knock_attempts is set to 3, yet test_profile sends a single knock. An answered knock gives a
// positive latency; an unanswered one gives none within 0.2 s.
TEST_F(ManagerTest, LatencyTestKnocksOnceAndPublishesNothing) {
    auto three = testing::quick_settings();
    three.knock_attempts = 3;
    settings.set(three);
    auto manager = make_manager();
    platform::Socket silent = platform::Socket::bind_udp("127.0.0.1", 0);

    const auto answered = manager->test_profile(services_profile(gateway, {{"Eco", "echo"}}), 2.0);
    const auto unanswered = manager->test_profile(
        services_profile(gateway, {{"Eco", "echo"}}, silent.local_endpoint().port), 0.2);

    ASSERT_TRUE(answered.has_value());
    EXPECT_GT(*answered, 0.0);
    EXPECT_FALSE(unanswered.has_value());
    silent.set_timeout(0.5);
    std::uint8_t buffer[2048];
    // Exactly one datagram reached the silent socket. The second receive times out after 0.5 s.
    EXPECT_GT(silent.recv(buffer, sizeof buffer), 0u);
    EXPECT_THROW(silent.recv(buffer, sizeof buffer), OsError);  // no second attempt
    EXPECT_TRUE(snapshots.all().empty());
    EXPECT_EQ(manager->state(), State::DISCONNECTED);
}

// With no failures the pause is the interval itself. After n failures it is 2^n, capped at 16 and
// at the interval. For example, 3 failures give 8, or 5 when the interval is 5, and 5 failures
// give 32, capped to 16. A zero interval gives 1.
TEST(HealthPauseTest, BacksOffAfterFailuresUpToTheInterval) {
    struct Row {
        int failures;
        int interval;
        double pause;
    };
    const Row rows[] = {{0, 20, 20}, {1, 20, 2},   {2, 20, 4}, {3, 20, 8},    {4, 20, 16},
                        {5, 20, 16}, {40, 20, 16}, {3, 5, 5},  {0, 300, 300}, {0, 0, 1}};
    for (const auto& row : rows) {
        EXPECT_EQ(health_pause(row.failures, row.interval), row.pause)
            << row.failures << " failures, interval " << row.interval;
    }
}

// Switches to English for the comparison, then back to Portuguese so later tests in the same
// process see Portuguese messages.
TEST(StateValueTest, EveryStateIsATranslatedDisplayName) {
    i18n::set_language("en");
    const State states[] = {State::DISCONNECTED, State::CONNECTING, State::CONNECTED, State::RECONNECTING,
                            State::ERROR};
    const char* english[] = {"Disconnected", "Connecting…", "Connected", "Reconnecting…", "Failed"};
    for (std::size_t i = 0; i < std::size(states); ++i) {
        EXPECT_EQ(i18n::t(state_value(states[i])), english[i]);
    }
    i18n::set_language("pt");
}

}  // namespace
}  // namespace tavro::client
