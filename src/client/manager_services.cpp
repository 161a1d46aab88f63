// Services mode of the connection manager: the connect worker that knocks,
// probes every service and opens its local ports, and the health loop that
// knocks on a schedule and moves the state between CONNECTED and RECONNECTING.
#include <algorithm>
#include <cmath>

#include "client/manager_impl.h"
#include "storage/i18n.h"

namespace tavro::client {

using i18n::t;

// Worked example: with an interval of 10, failures 1, 2 and 3 give pauses of 2, 4 and 8 seconds;
// failures 4 and later give min(10, 16) = 10. An interval of 0 counts as 1.
double health_pause(int failures, int health_interval) {
    const double interval = std::max(1, health_interval);
    if (failures <= 0) return interval;
    return std::min(interval, std::pow(2.0, std::min(failures, 4)));
}

// Every service is probed before any local port is opened, so a missing service fails the attempt
// before any listener exists. After each network step the generation is checked, so a cancelled
// attempt stops its client and publishes nothing.
void ConnectionManager::Impl::do_connect(const ProfileTarget& profile, std::uint64_t generation) {
    std::shared_ptr<VpnClient> client;
    std::vector<Endpoint> endpoints;
    try {
        const storage::AppSettings settings = settings_();
        client = new_client(profile, std::nullopt);
        // A knock that goes unanswered or is refused becomes a TunnelError, which the generic
        // handler below turns into ERROR.
        if (!client->knock(settings.knock_timeout)) {
            throw TunnelError(t("o gateway não respondeu ou recusou esta identidade"));
        }
        // update_message returns false once the generation is no longer current.
        if (!update_message(generation, t("Autenticando túnel (X25519 + ML-KEM)…"))) throw Superseded{};
        for (const auto& service : profile.services) {
            try {
                client->probe(service.target);
            } catch (const std::exception& e) {
                throw TunnelError(
                    t("serviço “{nome}” indisponível: {erro}", {{"nome", service.label}, {"erro", e}}));
            }
            if (!is_current(generation)) throw Superseded{};
        }
        for (const auto& service : profile.services) {
            // forward returns the port it actually bound, which differs from local_port when that
            // is 0.
            const int port = client->forward(service.local_port, service.target);
            endpoints.push_back({service.label, service.target, port, service.web});
            if (!is_current(generation)) throw Superseded{};
        }
    } catch (const Superseded&) {
        // client is set here, because Superseded is only thrown after new_client has returned.
        client->stop();
        return;
    } catch (const std::exception& e) {
        // Every listener the attempt opened closes before ERROR is shown.
        if (client) client->stop();
        publish_failure(generation, profile, e.what());
        return;
    }

    {
        // The generation check and the handover to client_ happen under one hold, so a disconnect
        // cannot slip between them. Clearing client marks the handover.
        Hold hold(lock_);
        if (is_current(generation)) {
            client_ = client;
            auto stop = std::make_shared<StopEvent>();
            health_stop_ = stop;
            Snapshot connected = profile_snapshot(State::CONNECTED, profile);
            connected.since = wall_seconds();
            connected.endpoints = std::move(endpoints);
            publish(std::move(connected));
            threads_.start([this, generation, stop] { health(generation, stop); });
            client.reset();
        }
    }
    // A client still held here means the generation moved on after the last check.
    if (client) {
        client->stop();  // cancelled between the last check and now
        return;
    }
    log("vpn", t("conectado a {nome}", {{"nome", profile.name}}));
}

void ConnectionManager::Impl::health(std::uint64_t generation, const std::shared_ptr<StopEvent>& stop) {
    int failures = 0;
    for (;;) {
        const storage::AppSettings settings = settings_();
        // The pause comes before each knock, so the first check runs one interval after CONNECTED.
        // Setting stop ends the wait at once.
        if (stop->wait(health_pause(failures, settings.health_interval))) return;
        std::shared_ptr<VpnClient> client;
        {
            Hold hold(lock_);
            if (!is_current(generation)) return;
            // client_ is copied out so that the knock, which can take up to knock_timeout, runs
            // without the manager lock held.
            client = client_;
        }
        bool answered = false;
        try {
            answered = client && client->knock(settings.knock_timeout);
        } catch (const std::exception&) {
            // A knock that cannot even be built counts as unanswered.
        }
        bool lost = false;
        {
            Hold hold(lock_);
            if (!is_current(generation)) return;
            if (answered) {
                // Only a recovery publishes; a run of successes leaves the snapshot untouched.
                if (failures > 0) {
                    log("vpn", t("gateway voltou — reconectado"));
                    update(generation, [](Snapshot& s) {
                        s.state = State::CONNECTED;
                        s.message = t("Reconectado");
                        s.failures = 0;
                    });
                }
                failures = 0;
            } else {
                ++failures;
                // With auto_reconnect on, every miss republishes RECONNECTING with the new count.
                // With it off, the first miss ends the connection.
                if (settings.auto_reconnect) {
                    update(generation, [failures](Snapshot& s) {
                        s.state = State::RECONNECTING;
                        s.failures = failures;
                        s.message = t("Gateway sem resposta — tentativa {n}", {{"n", failures}});
                    });
                } else {
                    lost = true;
                }
            }
        }
        if (lost) {
            // Passing the generation means this ends only its own connection, never one started
            // since.
            end_connection(generation, t("conexão perdida (reconexão automática desligada)"), true);
            return;
        }
    }
}

}  // namespace tavro::client
