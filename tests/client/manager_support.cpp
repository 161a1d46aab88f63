// Test helpers for the connection manager: snapshot recorder, gate, scripted
// tunnel and pinger, quick clients, profiles and a VPN-serving gateway.
#include "manager_support.h"

#include <algorithm>
#include <chrono>

#include "client/tunnel_failed.h"
#include "protocol/crypto/random.h"
#include "protocol/wg/keys.h"
#include "storage/profiles.h"

namespace tavro::client::testing {

namespace {

// Wraps the seconds as a double-based duration, so condition_variable::wait_for keeps fractions
// such as 0.5 s instead of rounding them to whole seconds.
std::chrono::duration<double> seconds_of(double seconds) {
    return std::chrono::duration<double>(seconds);
}

// The VpnTunnel the manager owns, backed by the test's FakeTunnel.
class FakeTunnelHandle final : public VpnTunnel {
public:
    // The handle and the test share one FakeTunnel through the shared_ptr, so flags the test sets
    // and counters the handle bumps are seen on both sides.
    explicit FakeTunnelHandle(std::shared_ptr<FakeTunnel> fake) : fake_(std::move(fake)) {}

    // Reads only the atomic `up`, so a test that clears `up` makes the tunnel look stopped without
    // any call to disconnect.
    bool running() const override { return fake_->up.load(); }

    // The config is recorded before anything can block or throw, so configs() lists refused
    // attempts too. connect_entered opens before the hold, which lets a test know the manager's
    // thread is inside connect. release_connect.wait uses the default bounded wait and its result
    // is ignored, so an unreleased hold ends after WAIT_SECONDS and connect carries on.
    void connect(const wg::TunnelConfig& config, const StepCallback& on_step) override {
        fake_->record(config);
        if (on_step) on_step(FAKE_STEP);
        fake_->connect_entered.open();
        if (fake_->hold_connect) fake_->release_connect.wait();
        // Checked after the hold, so a held connect can still be refused once released. In that
        // case `up` stays false.
        if (fake_->refuse) throw TunnelFailed(*fake_->refuse);
        fake_->up.store(true);
    }

    void disconnect() override {
        // Every call is counted before the possible throw, so a failed disconnect still adds to
        // `disconnects`. `up` stays true when it fails.
        ++fake_->disconnects;
        if (fake_->fail_disconnect) throw TunnelFailed("o serviço do túnel não parou");
        fake_->up.store(false);
    }

private:
    std::shared_ptr<FakeTunnel> fake_;
};

// Slots are kept in a PeerStore at `store`, and peer add and remove go to AcceptingPeers, which
// does nothing.
std::shared_ptr<gateway::VpnService> vpn_service_at(const std::filesystem::path& store) {
    gateway::VpnServiceOptions options;
    options.store = std::make_shared<gateway::PeerStore>(store);
    options.dns_filter = VpnGateway::DNS_FILTER;
    return std::make_shared<gateway::VpnService>("10.8.0.0/24", wg::encode_key(Bytes(32, 0x5e)),
                                                 VpnGateway::WG_PORT, std::make_shared<AcceptingPeers>(),
                                                 options);
}

// Eight random bytes in hex give each VpnGateway its own store file under the temp directory, so
// separate gateways never read each other's slots.
std::filesystem::path unique_store_path() {
    Bytes tag(8);
    crypto::system_random(tag);
    return std::filesystem::temp_directory_path() / ("tavro-manager-vpn-" + to_hex(tag) + ".json");
}

// Fields shared by services and VPN profiles, all aimed at the loopback gateway. A given spa_port
// replaces the gateway's knock port. The server key is the hex of the gateway's public key.
storage::Profile base_profile(const GatewayFixture& gateway, std::optional<int> spa_port) {
    storage::Profile profile = storage::Profile::object();
    profile["id"] = "escritorio";
    profile["name"] = "Escritório";
    profile["host"] = "127.0.0.1";
    profile["spa_port"] = spa_port.value_or(gateway.gateway->spa_port());
    profile["tunnel_port"] = gateway.gateway->tunnel_port();
    profile["server_pub"] = to_hex(gateway.server.pub);
    return profile;
}

}  // namespace

// The callback captures `this`, so the log must outlive whatever calls it. notify_all runs after
// the lock is released, so woken waiters can take the lock at once.
ChangeCallback SnapshotLog::callback() {
    return [this](const Snapshot& snapshot) {
        {
            std::lock_guard hold(lock_);
            snapshots_.push_back(snapshot);
        }
        changed_.notify_all();
    };
}

// Returns a copy, so callers can inspect it while the callback keeps appending.
std::vector<Snapshot> SnapshotLog::all() const {
    std::lock_guard hold(lock_);
    return snapshots_;
}

std::optional<Snapshot> SnapshotLog::wait_for(const std::function<bool(const Snapshot&)>& match,
                                              double seconds) const {
    std::optional<Snapshot> found;
    // Every wake rescans the whole list, so a snapshot recorded before the call still matches.
    // `found` keeps the first match and stays empty on timeout.
    wait_until(
        [&](const std::vector<Snapshot>& snapshots) {
            for (const auto& snapshot : snapshots) {
                if (match(snapshot)) {
                    found = snapshot;
                    return true;
                }
            }
            return false;
        },
        seconds);
    return found;
}

bool SnapshotLog::wait_until(const std::function<bool(const std::vector<Snapshot>&)>& done,
                             double seconds) const {
    std::unique_lock hold(lock_);
    // The predicate is evaluated under the lock before sleeping and after each notify, so a
    // snapshot pushed between check and sleep is not missed. The result is false when time runs
    // out with `done` still false.
    return changed_.wait_for(hold, seconds_of(seconds), [&] { return done(snapshots_); });
}

std::optional<Snapshot> SnapshotLog::wait_for_state(State state, double seconds) const {
    return wait_for([state](const Snapshot& s) { return s.state == state; }, seconds);
}

// The first snapshot in `state` is excluded. If `state` never appears, every message is returned.
// For example, with states X, X, Y and asking for Y, the messages of the two X snapshots are
// returned.
std::vector<std::string> messages_before_state(const std::vector<Snapshot>& snapshots, State state) {
    std::vector<std::string> out;
    for (const auto& snapshot : snapshots) {
        if (snapshot.state == state) break;
        out.push_back(snapshot.message);
    }
    return out;
}

std::size_t count_state(const std::vector<Snapshot>& snapshots, State state) {
    // count_if yields a signed difference, hence the cast.
    return static_cast<std::size_t>(std::count_if(snapshots.begin(), snapshots.end(),
                                                  [state](const Snapshot& s) { return s.state == state; }));
}

// There is no way to close the gate again, so once opened every later wait returns true
// immediately.
void Gate::open() {
    {
        std::lock_guard hold(lock_);
        open_ = true;
    }
    changed_.notify_all();
}

bool Gate::wait(double seconds) const {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, seconds_of(seconds), [this] { return open_; });
}

std::vector<wg::TunnelConfig> FakeTunnel::configs() const {
    std::lock_guard hold(lock_);
    return configs_;
}

void FakeTunnel::record(const wg::TunnelConfig& config) {
    std::lock_guard hold(lock_);
    // Called on the manager's thread while the test may read configs(), hence the lock.
    configs_.push_back(config);
}

TunnelFactory fake_tunnel_factory(const std::shared_ptr<FakeTunnel>& fake) {
    // Each factory call makes a new handle over the same FakeTunnel, so its flags and counts carry
    // across reconnects.
    return [fake] { return std::make_unique<FakeTunnelHandle>(fake); };
}

Pinger FakePinger::pinger() {
    // The lambda captures `this`, so the FakePinger must outlive the pinger. The host is ignored,
    // and every call is counted whether it answers or not.
    return [this](const std::string&) -> std::optional<double> {
        ++pings;
        if (answering.load()) return RTT_MS;
        return std::nullopt;
    };
}

ClientFactory quick_clients() {
    // Only knock_attempts comes from the params. The other limits are fixed short: 0.5 s per
    // knock, 2 s each for connect and handshake, 5 s for the VPN, and a 0.05 s accept poll, so
    // failing paths end within seconds.
    return [](const ClientParams& params) {
        VpnClientOptions options;
        options.knock_attempts = params.knock_attempts;
        options.knock_timeout = 0.5;
        options.connect_timeout = 2.0;
        options.handshake_timeout = 2.0;
        options.vpn_timeout = 5.0;
        options.accept_poll = 0.05;
        return std::make_unique<VpnClient>(params.client_priv, params.client_pub, params.server_pub,
                                           params.host, params.spa_port, params.tunnel_port, params.on_event,
                                           options);
    };
}

storage::AppSettings quick_settings() {
    storage::AppSettings settings;
    settings.health_interval = 1;
    settings.knock_timeout = 0.5;
    settings.knock_attempts = 1;
    return settings;
}

storage::Profile services_profile(const GatewayFixture& gateway, const std::vector<ServiceRow>& services,
                                  std::optional<int> spa_port) {
    storage::Profile profile = base_profile(gateway, spa_port);
    profile["forwards"] = storage::Profile::array();
    for (const auto& service : services) {
        // Each ServiceRow becomes one entry of "forwards", and the result is whatever
        // validate_profile returns for the whole object.
        profile["forwards"].push_back({{"target", service.target},
                                       {"local_port", service.local_port},
                                       {"label", service.label},
                                       {"web", service.web}});
    }
    return storage::validate_profile(profile);
}

storage::Profile vpn_profile(const GatewayFixture& gateway) {
    storage::Profile profile = base_profile(gateway, std::nullopt);
    // A VPN profile carries no "forwards", only the mode.
    profile["mode"] = "vpn";
    return storage::validate_profile(profile);
}

bool logged(const EventLog& log, const std::string& scope, const std::string& text) {
    return eventually([&] { return log.contains(scope, text); });
}

bool port_closed(int port) {
    try {
        // A successful connect means something is listening. The returned socket is a temporary
        // dropped at once. Only OsError counts as closed, and any other exception propagates.
        platform::Socket::connect_tcp("127.0.0.1", static_cast<std::uint16_t>(port), 2.0);
        return false;
    } catch (const OsError&) {
        return true;
    }
}

std::optional<int> forwarded_port(const std::string& event) {
    const std::string prefix = "127.0.0.1:";
    const auto arrow = event.find(" -> ");
    if (event.rfind(prefix, 0) != 0 || arrow == std::string::npos) return std::nullopt;
    try {
        return std::stoi(event.substr(prefix.size(), arrow - prefix.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// store_path is declared before fixture, so it is already set when vpn_service_at reads it.
VpnGateway::VpnGateway() : store_path(unique_store_path()), fixture(300, vpn_service_at(store_path)) {}

VpnGateway::~VpnGateway() {
    // The error_code overload keeps a missing or locked file from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(store_path, ignored);
}

}  // namespace tavro::client::testing
