// The connection manager's bookkeeping: publication under the generation
// counter, connect and disconnect, identity change, snapshots with live
// counters and the latency test. The services mode lives in
// manager_services.cpp, the full-VPN mode in manager_vpn.cpp.
#include "client/connection_manager.h"

#include <chrono>
#include <utility>

#include "client/manager_impl.h"
#include "storage/i18n.h"
#include "storage/wg_key_file.h"

namespace tavro::client {

using i18n::t;

namespace {

// Only knock_attempts goes into the options; everything else is passed to the constructor.
std::unique_ptr<VpnClient> default_client(const ClientParams& params) {
    VpnClientOptions options;
    options.knock_attempts = params.knock_attempts;
    return std::make_unique<VpnClient>(params.client_priv, params.client_pub, params.server_pub, params.host,
                                       params.spa_port, params.tunnel_port, params.on_event, options);
}

// DISCONNECTED and ERROR are the idle states; connect refuses while any of these three holds.
bool is_active(State state) {
    return state == State::CONNECTING || state == State::CONNECTED || state == State::RECONNECTING;
}

// Wipes a private key copy however the scope is left.
class WipeOnExit {
public:
    // Keeps a reference, so the wiped Bytes must outlive this guard.
    explicit WipeOnExit(Bytes& secret) : secret_(secret) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { secure_wipe(secret_); }

private:
    Bytes& secret_;
};

}  // namespace

// Message and stats keep their defaults; callers set the message.
Snapshot profile_snapshot(State state, const ProfileTarget& profile) {
    Snapshot snap;
    snap.state = state;
    snap.profile_id = profile.id;
    snap.profile_name = profile.name;
    snap.gateway = profile.gateway();
    return snap;
}

// Wall-clock time as fractional seconds since the epoch.
double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void LogSink::log(const std::string& scope, const std::string& text) const {
    // A shared lock lets threads log at once; close() takes it exclusively, so once close returns
    // no callback is running and none starts.
    std::shared_lock hold(mutex_);
    if (!open_ || !on_log_) return;
    try {
        on_log_(scope, text);
    } catch (...) {
        // The owner's callback must not break the connection that reports.
    }
}

void LogSink::close() {
    std::unique_lock hold(mutex_);
    open_ = false;
}

// Missing hooks get defaults: empty settings, default_client, ensure_wg_key; on_change,
// tunnel_factory and pinger may stay empty.
ConnectionManager::Impl::Impl(Identity identity, SettingsGetter settings, ManagerHooks hooks)
    : settings_(settings ? std::move(settings) : SettingsGetter([] { return storage::AppSettings{}; })),
      on_change_(std::move(hooks.on_change)),
      log_sink_(std::make_shared<LogSink>(std::move(hooks.on_log))),
      client_factory_(hooks.client_factory ? std::move(hooks.client_factory) : ClientFactory(default_client)),
      tunnel_factory_(std::move(hooks.tunnel_factory)),
      wg_key_(hooks.wg_key ? std::move(hooks.wg_key) : WgKeyGetter(storage::ensure_wg_key)),
      pinger_(std::move(hooks.pinger)),
      identity_(std::move(identity)) {}

void ConnectionManager::Impl::publish(Snapshot snapshot) {
    Hold hold(lock_);
    // Published snapshots never carry counters; snapshot() adds live ones on request. Callers such
    // as update already hold lock_ here, and the callback also runs under it.
    snapshot.stats.reset();
    current_ = std::move(snapshot);
    if (!on_change_) return;
    // A copy, so that a callback that publishes again cannot change what it is reading.
    const Snapshot published = current_;
    try {
        on_change_(published);
    } catch (...) {
        // Swallowed: the owner's drawing must not break the connection.
    }
}

// Reading, changing and publishing happen under one hold, so a worker of an older generation
// cannot overwrite a newer state: a connect with generation 5, then a disconnect raising it to 6,
// makes that worker's update(5, ...) return false.
bool ConnectionManager::Impl::update(std::uint64_t generation, const Change& change) {
    Hold hold(lock_);
    if (!is_current(generation)) return false;
    Snapshot next = current_;
    change(next);
    publish(std::move(next));
    return true;
}

bool ConnectionManager::Impl::update_message(std::uint64_t generation, const std::string& message) {
    return update(generation, [&message](Snapshot& s) { s.message = message; });
}

bool ConnectionManager::Impl::is_current(std::uint64_t generation) const {
    Hold hold(lock_);
    return generation == generation_;
}

void ConnectionManager::Impl::log(const std::string& scope, const std::string& text) const {
    log_sink_->log(scope, text);
}

// Settings are read before taking lock_; attempts, when given, overrides knock_attempts, as
// test_profile does with 1.
std::unique_ptr<VpnClient> ConnectionManager::Impl::new_client(const ProfileTarget& profile,
                                                               std::optional<int> attempts) {
    const storage::AppSettings settings = settings_();
    ClientParams params;
    // Declared after params, so it is destroyed first and wipes the key copy on return or when the
    // factory throws.
    const WipeOnExit wipe(params.client_priv);
    {
        Hold hold(lock_);
        params.client_priv = identity_.priv.bytes();
        params.client_pub = identity_.pub;
    }
    params.server_pub = profile.server_pub;
    params.host = profile.host;
    params.spa_port = profile.spa_port;
    params.tunnel_port = profile.tunnel_port;
    // The event callback holds the sink, not this, so client events after shutdown are dropped by
    // the closed sink.
    params.on_event = [sink = log_sink_](const std::string& scope, const std::string& text) {
        sink->log(scope, text);
    };
    params.knock_attempts = attempts.value_or(settings.knock_attempts);
    auto client = client_factory_(params);
    if (!client) throw RuntimeError("nenhum cliente de túnel foi criado");
    return client;
}

// Nothing is published or logged for a generation that a disconnect or newer connect has replaced.
void ConnectionManager::Impl::publish_failure(std::uint64_t generation, const ProfileTarget& profile,
                                              const std::string& text) {
    {
        Hold hold(lock_);
        if (!is_current(generation)) return;
        Snapshot failed = profile_snapshot(State::ERROR, profile);
        failed.message = text;
        publish(std::move(failed));
    }
    log("vpn", t("falha ao conectar: {erro}", {{"erro", text}}));
}

// Copies under the lock and asks the client for counters only after releasing it.
Snapshot ConnectionManager::Impl::snapshot() const {
    Snapshot snap;
    std::shared_ptr<VpnClient> client;
    bool vpn_on = false;
    std::optional<double> vpn_rtt;
    {
        Hold hold(lock_);
        snap = current_;
        client = client_;
        vpn_on = vpn_on_;
        vpn_rtt = vpn_rtt_;
    }
    // Counters only while CONNECTED or RECONNECTING; a full-VPN connection with no client gets a
    // record holding just its latest RTT.
    if (snap.state != State::CONNECTED && snap.state != State::RECONNECTING) return snap;
    if (client) {
        snap.stats = client->stats();
    } else if (vpn_on) {
        ClientStats stats;
        stats.last_rtt_ms = vpn_rtt;
        snap.stats = stats;
    }
    return snap;
}

State ConnectionManager::Impl::state() const {
    Hold hold(lock_);
    return current_.state;
}

void ConnectionManager::Impl::set_identity(Identity identity) {
    Hold hold(lock_);
    // Only DISCONNECTED or ERROR allow a new identity, so the keys cannot change under an active
    // connection.
    if (current_.state != State::DISCONNECTED && current_.state != State::ERROR) {
        throw RuntimeError(t("desconecte antes de trocar a identidade"));
    }
    identity_ = std::move(identity);
}

void ConnectionManager::Impl::connect(const storage::Profile& profile) {
    // Parsed before locking, so whatever it throws leaves the state unchanged.
    const ProfileTarget target = read_profile(profile);
    Hold hold(lock_);
    if (is_active(current_.state)) throw RuntimeError(t("já existe uma conexão ativa"));
    // The new generation marks this attempt; CONNECTING is published before the worker starts, and
    // a thread that cannot start turns into ERROR for the same generation.
    const std::uint64_t generation = ++generation_;
    Snapshot connecting = profile_snapshot(State::CONNECTING, target);
    connecting.message = t("Enviando autorização (SPA)…");
    publish(std::move(connecting));
    try {
        threads_.start([this, target, generation] {
            // The profile's vpn flag picks full-VPN or services mode.
            if (target.vpn) {
                do_connect_vpn(target, generation);
            } else {
                do_connect(target, generation);
            }
        });
    } catch (const std::exception& e) {
        publish_failure(generation, target, e.what());
    }
}

void ConnectionManager::Impl::disconnect(const std::string& message) {
    end_connection(std::nullopt, message, true);
}

// With `expected`, only the connection of that generation may be ended, returning false otherwise;
// without it any state is ended. Raising the generation makes every running worker stale.
bool ConnectionManager::Impl::end_connection(std::optional<std::uint64_t> expected,
                                             const std::string& message, bool announce) {
    std::shared_ptr<VpnClient> client;
    bool vpn_was_on = false;
    Snapshot prev;
    std::uint64_t generation = 0;
    {
        Hold hold(lock_);
        if (expected && *expected != generation_) return false;
        generation = ++generation_;
        client = std::exchange(client_, nullptr);
        vpn_was_on = std::exchange(vpn_on_, false);
        if (health_stop_) std::exchange(health_stop_, nullptr)->set();
        prev = current_;
    }
    // The client is stopped outside the lock, so its own events and the workers' updates can still
    // take it meanwhile.
    if (client) {
        try {
            client->stop();
        } catch (...) {
            // Whatever is left of it closes with the client.
        }
    }
    if (vpn_was_on) turn_tunnel_off_logged();
    // shutdown passes false: it stops the connection without publishing DISCONNECTED or logging.
    if (!announce) return true;
    {
        Hold hold(lock_);
        // A connect that started meanwhile owns the state now.
        if (generation == generation_) {
            // The ended snapshot keeps the profile and gateway so the owner still knows what was
            // disconnected.
            Snapshot ended;
            ended.state = State::DISCONNECTED;
            ended.profile_id = prev.profile_id;
            ended.profile_name = prev.profile_name;
            ended.gateway = prev.gateway;
            ended.message = message;
            publish(std::move(ended));
        }
    }
    log("vpn", message.empty() ? t("desconectado") : t("desconectado") + ": " + message);
    return true;
}

std::optional<double> ConnectionManager::Impl::test_profile(const storage::Profile& profile, double timeout) {
    try {
        // One knock attempt; the RTT is returned only when the knock was answered.
        const auto client = new_client(read_profile(profile), 1);
        const bool ok = client->knock(timeout);
        const auto rtt = ok ? client->stats().last_rtt_ms : std::nullopt;
        client->stop();
        return rtt;
    } catch (const std::exception&) {
        // A profile that cannot even be knocked for has no latency to show.
        return std::nullopt;
    }
}

// Only stored here, under the lock.
void ConnectionManager::Impl::set_vpn_timing(double grace, double interval) {
    Hold hold(lock_);
    vpn_grace_ = grace;
    vpn_interval_ = interval;
}

// Ends the connection silently, waits for every worker, then closes the sink so no log callback
// runs after shutdown returns.
void ConnectionManager::Impl::shutdown() {
    end_connection(std::nullopt, "", false);
    threads_.join_all();
    log_sink_->close();
}

ConnectionManager::ConnectionManager(Identity identity, SettingsGetter settings, ManagerHooks hooks)
    : impl_(std::make_shared<Impl>(std::move(identity), std::move(settings), std::move(hooks))) {}

// Shutdown joins the worker threads, so destruction waits for them.
ConnectionManager::~ConnectionManager() {
    try {
        impl_->shutdown();
    } catch (...) {
        // Nothing can be reported from a destructor.
    }
}

Snapshot ConnectionManager::snapshot() const {
    return impl_->snapshot();
}

State ConnectionManager::state() const {
    return impl_->state();
}

void ConnectionManager::set_identity(Identity identity) {
    impl_->set_identity(std::move(identity));
}

void ConnectionManager::connect(const storage::Profile& profile) {
    impl_->connect(profile);
}

void ConnectionManager::disconnect(const std::string& message) {
    impl_->disconnect(message);
}

std::optional<double> ConnectionManager::test_profile(const storage::Profile& profile, double timeout) {
    return impl_->test_profile(profile, timeout);
}

VpnTunnel& ConnectionManager::tunnel() {
    return impl_->tunnel();
}

bool ConnectionManager::release_leftover() {
    return impl_->release_leftover();
}

void ConnectionManager::set_vpn_timing(double grace, double interval) {
    impl_->set_vpn_timing(grace, interval);
}

}  // namespace tavro::client
