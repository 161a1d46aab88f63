// What the connection manager publishes: the state, the local endpoints of a
// services connection, and the immutable snapshot the interface draws.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_stats.h"

namespace tavro::client {

// In display order; the value of each is its Portuguese display name, a key of
// the translation table.
enum class State { DISCONNECTED, CONNECTING, CONNECTED, RECONNECTING, ERROR };

// "Desconectado", "Conectando…", "Conectado", "Reconectando…", "Falha".
std::string_view state_value(State state);

// One local port of a services connection.
struct Endpoint {
    std::string label;
    std::string target;
    int local_port = 0;  // the port actually listening on 127.0.0.1
    bool web = false;

    bool operator==(const Endpoint&) const = default;
};

struct Snapshot {
    State state = State::DISCONNECTED;
    std::string profile_id;
    std::string profile_name;
    std::string gateway;          // "{host}:{tunnel_port}", IPv6 hosts not bracketed
    std::optional<double> since;  // wall clock at CONNECTED, kept through RECONNECTING
    std::vector<Endpoint> endpoints;
    std::optional<ClientStats> stats;  // only in copies returned by snapshot()
    std::string message;
    int failures = 0;
    nlohmann::json extra = nlohmann::json::object();  // full VPN: {"vpn": {...}}

    bool operator==(const Snapshot&) const = default;
};

}  // namespace tavro::client
