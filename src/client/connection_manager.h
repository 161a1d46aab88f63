// The one connection of the desktop application: connects a server profile,
// keeps it healthy, reconnects, disconnects, and publishes every change as a
// Snapshot. Services mode exposes gateway services as local ports; a profile
// with mode "vpn" obtains a WireGuard slot and brings up the system tunnel.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/connection_state.h"
#include "client/vpn_client.h"
#include "client/vpn_tunnel.h"
#include "protocol/bytes.h"
#include "protocol/crypto/identity.h"
#include "storage/profiles.h"
#include "storage/settings.h"

namespace tavro::client {

inline constexpr double VPN_GRACE = 45.0;
inline constexpr double VPN_PROBE_INTERVAL = 5.0;

// The user's Ed25519 pair: 32-byte private and public keys.
using Identity = crypto::IdentityPair;

// What the manager hands to its client factory for each new tunnel client.
struct ClientParams {
    Bytes client_priv;
    Bytes client_pub;
    Bytes server_pub;
    std::string host;
    int spa_port = 0;
    int tunnel_port = 0;
    ClientEventCallback on_event;
    int knock_attempts = 3;
};

using SettingsGetter = std::function<storage::AppSettings()>;
using ChangeCallback = std::function<void(const Snapshot&)>;
using LogCallback = std::function<void(const std::string& scope, const std::string& text)>;
using ClientFactory = std::function<std::unique_ptr<VpnClient>(const ClientParams&)>;
using TunnelFactory = std::function<std::unique_ptr<VpnTunnel>()>;
using WgKeyGetter = std::function<std::string()>;
// Round-trip milliseconds of one ping to `address`, or absent.
using Pinger = std::function<std::optional<double>(const std::string& address)>;

struct ManagerHooks {
    ChangeCallback on_change;      // every published snapshot; errors swallowed
    LogCallback on_log;            // scopes "vpn", "spa", "forward"
    ClientFactory client_factory;  // absent: a VpnClient with default options
    TunnelFactory tunnel_factory;  // absent: the Windows tunnel with its default record
    WgKeyGetter wg_key;            // absent: the data folder's WireGuard key
    Pinger pinger;                 // absent: the system ping, 2000 ms
};

class ConnectionManager {
public:
    ConnectionManager(Identity identity, SettingsGetter settings, ManagerHooks hooks = {});
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;
    // Disconnects silently (the VPN tunnel included) and joins every thread the
    // manager started; a worker still in a network step is waited for.
    ~ConnectionManager();

    // The current snapshot; while CONNECTED or RECONNECTING with live stats.
    Snapshot snapshot() const;
    State state() const;

    // Only in DISCONNECTED or ERROR; RuntimeError otherwise.
    void set_identity(Identity identity);
    // Starts connecting and returns at once; RuntimeError when a connection is
    // active, ValueError (nothing published) for a profile that does not validate.
    void connect(const storage::Profile& profile);
    // Ends whatever is active and publishes DISCONNECTED; allowed in every state.
    void disconnect(const std::string& message = "");
    // Knock round-trip milliseconds with a single attempt, or absent (also for
    // a profile that cannot be knocked for). Never publishes.
    std::optional<double> test_profile(const storage::Profile& profile, double timeout = 2.0);

    // The full-VPN tunnel, created on first use.
    VpnTunnel& tunnel();
    // Turns off a tunnel an earlier run left running; true if it did.
    bool release_leftover();

    // Watchdog tuning, seconds; set before connecting.
    void set_vpn_timing(double grace, double interval);

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace tavro::client
