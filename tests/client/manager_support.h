// Test helpers for the connection manager: a recorder of published snapshots
// with bounded waits, a gate that holds a thread until the test lets it go,
// a scripted VPN tunnel and pinger, quick tunnel clients, profiles for the
// loopback gateway and a gateway that hands out VPN slots.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/connection_manager.h"
#include "client_support.h"
#include "gateway/peer_control.h"
#include "gateway/vpn_server.h"
#include "storage/settings.h"

namespace tavro::client::testing {

// Every snapshot given to on_change, in order.
class SnapshotLog {
public:
    ChangeCallback callback();
    std::vector<Snapshot> all() const;
    // The first recorded snapshot matching `match`, waiting at most `seconds`.
    std::optional<Snapshot> wait_for(const std::function<bool(const Snapshot&)>& match,
                                     double seconds = WAIT_SECONDS) const;
    std::optional<Snapshot> wait_for_state(State state, double seconds = WAIT_SECONDS) const;
    // Waits at most `seconds` until `done` holds for the whole list so far.
    bool wait_until(const std::function<bool(const std::vector<Snapshot>&)>& done,
                    double seconds = WAIT_SECONDS) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<Snapshot> snapshots_;
};

// Messages of the snapshots published before the first one in `state`.
std::vector<std::string> messages_before_state(const std::vector<Snapshot>& snapshots, State state);

// How many snapshots are in `state`.
std::size_t count_state(const std::vector<Snapshot>& snapshots, State state);

// Closed until opened; waits are bounded.
class Gate {
public:
    void open();
    bool wait(double seconds = WAIT_SECONDS) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool open_ = false;
};

// The full-VPN tunnel as a test drives it: it reports one step, can hold its
// connect until released, refuse to come up or fail to go down, and can be
// "stopped from outside" by clearing `up`.
struct FakeTunnel {
    std::atomic<bool> up{false};
    std::atomic<int> disconnects{0};
    bool hold_connect = false;  // set before use
    std::optional<std::string> refuse;
    bool fail_disconnect = false;
    Gate connect_entered;
    Gate release_connect;

    std::vector<wg::TunnelConfig> configs() const;
    void record(const wg::TunnelConfig& config);

private:
    mutable std::mutex lock_;
    std::vector<wg::TunnelConfig> configs_;
};

inline const std::string FAKE_STEP = "Aguardando a permissão do Windows…";

TunnelFactory fake_tunnel_factory(const std::shared_ptr<FakeTunnel>& fake);

// A pinger whose server answers (in 12.5 ms) only while `answering` is set.
struct FakePinger {
    static constexpr double RTT_MS = 12.5;
    std::atomic<bool> answering{true};
    std::atomic<int> pings{0};
    Pinger pinger();
};

// Tunnel clients with short time-outs and a fast accept poll.
ClientFactory quick_clients();

// Settings with a one-second health interval and single quick knocks.
storage::AppSettings quick_settings();

struct ServiceRow {
    std::string label;
    std::string target;
    int local_port = 0;
    bool web = false;
};

// A validated services profile for `gateway` (or for a knock port of its own).
storage::Profile services_profile(const GatewayFixture& gateway, const std::vector<ServiceRow>& services,
                                  std::optional<int> spa_port = std::nullopt);
storage::Profile vpn_profile(const GatewayFixture& gateway);

// Waits (bounded) for the event; the manager logs after it publishes.
bool logged(const EventLog& log, const std::string& scope, const std::string& text);

// True when nothing accepts TCP connections on 127.0.0.1:port.
bool port_closed(int port);

// The port named by a "forward" event "127.0.0.1:{port} -> túnel -> {target}".
std::optional<int> forwarded_port(const std::string& event);

// Accepts every WireGuard peer.
class AcceptingPeers final : public gateway::PeerControl {
public:
    void add(const std::string&, const std::string&) override {}
    void remove(const std::string&) override {}
};

// A loopback gateway whose "@vpn" hands out slots in 10.8.0.0/24 (server
// 10.8.0.1), with the filtering resolver DNS_FILTER; the slot store lives in
// a temporary file.
struct VpnGateway {
    static constexpr const char* DNS_FILTER = "10.8.0.53";
    static constexpr int WG_PORT = 51820;

    VpnGateway();
    ~VpnGateway();
    VpnGateway(const VpnGateway&) = delete;
    VpnGateway& operator=(const VpnGateway&) = delete;

    std::filesystem::path store_path;
    GatewayFixture fixture;
};

}  // namespace tavro::client::testing
