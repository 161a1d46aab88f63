// Full-VPN mode of the connection manager: the tunnel object, the clean-up of
// a tunnel an earlier run left on, the connect worker that obtains a WireGuard
// slot and brings the tunnel up, and the watchdog that turns the VPN off when
// the server stops answering.
#include <chrono>

#include "client/manager_impl.h"
#include "client/ping.h"
#include "client/wintunnel.h"
#include "storage/i18n.h"

namespace tavro::client {

using i18n::t;

namespace {

constexpr int WATCHDOG_PING_MS = 2000;

// Wipes a key text however the scope is left.
class WipeTextOnExit {
public:
    explicit WipeTextOnExit(std::string& secret) : secret_(secret) {}
    WipeTextOnExit(const WipeTextOnExit&) = delete;
    WipeTextOnExit& operator=(const WipeTextOnExit&) = delete;
    ~WipeTextOnExit() { secure_wipe(secret_.data(), secret_.size()); }

private:
    std::string& secret_;
};

nlohmann::json vpn_extra(const wg::TunnelConfig& config) {
    return {{"vpn",
             {{"address", config.address},
              {"dns", config.dns},
              {"server", config.endpoint},
              // The filtering resolver is the only DNS other than the server itself.
              {"ad_block", config.dns != config.server_address}}}};
}

}  // namespace

VpnTunnel& ConnectionManager::Impl::tunnel() {
    std::lock_guard hold(tunnel_create_lock_);
    if (!tunnel_) {
        tunnel_ = tunnel_factory_ ? tunnel_factory_() : std::make_unique<WindowsTunnel>();
        if (!tunnel_) throw RuntimeError("nenhum túnel de VPN foi criado");
    }
    return *tunnel_;
}

void ConnectionManager::Impl::turn_tunnel_off_logged() {
    try {
        tunnel().disconnect();
    } catch (const std::exception& e) {
        log("vpn", t("falha ao desligar a VPN: {erro}", {{"erro", e}}));
    }
}

bool ConnectionManager::Impl::release_leftover() {
    // No worker may be bringing a tunnel up while we decide it is a leftover.
    std::lock_guard worker(vpn_worker_lock_);
    {
        Hold hold(lock_);
        if (vpn_on_ || current_.state != State::DISCONNECTED) return false;
    }
    try {
        VpnTunnel& leftover = tunnel();
        if (!leftover.running()) return false;
        leftover.disconnect();
    } catch (const std::exception& e) {
        log("vpn", t("falha ao desligar a VPN: {erro}", {{"erro", e}}));
        return false;
    }
    log("vpn", t("VPN que ficou ligada da última vez foi desligada"));
    return true;
}

void ConnectionManager::Impl::do_connect_vpn(const ProfileTarget& profile, std::uint64_t generation) {
    std::lock_guard worker(vpn_worker_lock_);
    std::unique_ptr<VpnClient> client;
    wg::TunnelConfig config;
    const WipeTextOnExit wipe_config(config.private_key);
    try {
        if (!is_current(generation)) throw Superseded{};  // cancelled while an earlier worker finished
        const storage::AppSettings settings = settings_();
        client = new_client(profile, std::nullopt);
        VpnTunnel& system_tunnel = tunnel();
        if (system_tunnel.running()) system_tunnel.disconnect();
        if (!client->knock(settings.knock_timeout)) {
            throw TunnelError(t("o gateway não respondeu ou recusou esta identidade"));
        }
        if (!update_message(generation, t("Pedindo a vaga na VPN…"))) throw Superseded{};
        std::string key = wg_key_();
        const WipeTextOnExit wipe_key(key);
        config = client->request_vpn(key, settings.vpn_ad_block);
        if (!update_message(generation, t("Ligando a VPN…"))) throw Superseded{};
        system_tunnel.connect(
            config, [this, generation](const std::string& step) { update_message(generation, step); });
    } catch (const Superseded&) {
        if (client) client->stop();
        return;
    } catch (const std::exception& e) {
        if (client) client->stop();
        publish_failure(generation, profile, e.what());
        return;
    }
    client->stop();  // WireGuard carries the traffic from here on
    client.reset();

    bool current = false;
    {
        Hold hold(lock_);
        if (is_current(generation)) {
            current = true;
            vpn_on_ = true;
            vpn_rtt_.reset();
            auto stop = std::make_shared<StopEvent>();
            health_stop_ = stop;
            Snapshot connected = profile_snapshot(State::CONNECTED, profile);
            connected.since = wall_seconds();
            connected.extra = vpn_extra(config);
            publish(std::move(connected));
            threads_.start([this, generation, stop, server = config.server_address] {
                vpn_health(generation, stop, server);
            });
        }
    }
    if (!current) {
        // The user cancelled while the tunnel came up: nobody watches it, so it goes.
        try {
            tunnel().disconnect();
        } catch (const std::exception&) {
            // Nothing is published for a cancelled attempt.
        }
        return;
    }
    log("vpn", t("VPN completa ligada em {nome} ({ip})", {{"nome", profile.name}, {"ip", config.address}}));
}

void ConnectionManager::Impl::vpn_health(std::uint64_t generation, const std::shared_ptr<StopEvent>& stop,
                                         const std::string& server_address) {
    using Clock = std::chrono::steady_clock;
    const Pinger ping_server =
        pinger_ ? pinger_
                : Pinger([](const std::string& address) { return ping(address, WATCHDOG_PING_MS); });
    auto last_ok = Clock::now();
    for (;;) {
        double interval = 0;
        double grace = 0;
        {
            Hold hold(lock_);
            interval = vpn_interval_;
            grace = vpn_grace_;
        }
        if (stop->wait(interval)) return;
        if (!is_current(generation)) return;

        bool running = false;
        try {
            running = tunnel().running();
        } catch (const std::exception&) {
            // A service that cannot be queried is not running for us.
        }
        if (!running) {
            end_connection(generation, t("A VPN foi desligada fora do TavroVPN."), true);
            return;
        }

        std::optional<double> rtt;
        try {
            rtt = ping_server(server_address);
        } catch (const std::exception&) {
            // Counts as no reply.
        }
        {
            Hold hold(lock_);
            if (!is_current(generation)) return;
            if (rtt) {
                last_ok = Clock::now();
                vpn_rtt_ = rtt;
                if (current_.state == State::RECONNECTING) {
                    update(generation, [](Snapshot& s) {
                        s.state = State::CONNECTED;
                        s.message.clear();
                        s.failures = 0;
                    });
                }
                continue;
            }
            if (std::chrono::duration<double>(Clock::now() - last_ok).count() < grace) {
                if (current_.state != State::RECONNECTING) {
                    update(generation, [](Snapshot& s) {
                        s.state = State::RECONNECTING;
                        s.message = t("O servidor da VPN não está respondendo…");
                    });
                }
                continue;
            }
        }
        end_connection(generation,
                       t("O servidor da VPN parou de responder. Desligamos a VPN para a sua internet voltar; "
                         "tente conectar de novo daqui a pouco."),
                       true);
        return;
    }
}

}  // namespace tavro::client
