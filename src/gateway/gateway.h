// The gateway: receives knocks on UDP and opens admission windows for
// authorized identities, accepts tunnels on TCP within connection limits,
// checks each tunnel's hello again and relays it to its target service (or
// hands "@vpn" to the VPN slot registry), and reacts at once to changes of
// its authorization list.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gateway/admission_windows.h"
#include "gateway/connection_limits.h"
#include "gateway/event_sink.h"
#include "gateway/firewall.h"
#include "gateway/monotonic_clock.h"
#include "gateway/rate_limiter.h"
#include "gateway/replay_cache.h"
#include "gateway/session_registry.h"
#include "gateway/targets.h"
#include "gateway/tunnel_hello.h"
#include "gateway/worker_set.h"
#include "protocol/bytes.h"

namespace tavro::gateway {

class VpnService;

inline constexpr int SPA_PORT = 51820;
inline constexpr int TUNNEL_PORT = 51821;
// Time-out of each receive and send on a tunnel until its handshake is over.
inline constexpr double HANDSHAKE_TIMEOUT = 5.0;
inline constexpr double TARGET_CONNECT_TIMEOUT = 10.0;
// How long stop() waits for each worker thread.
inline constexpr double WORKER_JOIN_TIMEOUT = 1.5;
// Largest datagram the knock loop reads.
inline constexpr std::size_t MAX_KNOCK_DATAGRAM = 512;

// Wall-clock seconds since the epoch, with fraction.
using WallSeconds = std::function<double()>;
double system_wall_seconds();

// Everything after the targets, named at the call site.
struct GatewayOptions {
    std::string host = "127.0.0.1";  // ":" in it selects IPv6
    int spa_port = SPA_PORT;         // 0: the system chooses
    int tunnel_port = TUNNEL_PORT;   // 0: the system chooses
    int open_window = 300;           // seconds; raised to at least 1
    int time_skew = 30;              // seconds; raised to at least 1
    EventCallback on_event;
    bool respond_to_denied_spa = false;
    int max_tunnels = 128;        // raised to at least 1
    int max_tunnels_per_ip = 32;  // raised to at least 1
    bool bind_source_ip = true;
    double spa_rate = 5.0;  // knocks per second; must be positive
    int spa_burst = 10;
    bool allow_legacy_v2 = false;
    std::shared_ptr<Firewall> firewall;  // absent: NullFirewall
    std::shared_ptr<VpnService> vpn;     // absent: "@vpn" is an ordinary target name
    double handshake_timeout = HANDSHAKE_TIMEOUT;
    double target_connect_timeout = TARGET_CONNECT_TIMEOUT;
    MonotonicClock monotonic_clock;  // absent: steady_seconds
    WallSeconds wall_clock;          // absent: system_wall_seconds
};

class Gateway {
public:
    // Throws ValueError "server_priv e server_pub não formam o mesmo par",
    // "nome de target inválido: …", "endpoint inválido para …", and for a bad
    // port or a non-positive spa_rate.
    Gateway(ByteView server_priv, ByteView server_pub, IdentitySet authorized, const TargetMap& targets,
            GatewayOptions options = {});
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;
    ~Gateway();

    // Binds both sockets, sets the firewall up and starts the two service
    // loops; does nothing when already running. Bind errors and FirewallError
    // pass through with both sockets closed.
    Gateway& start();
    // Closes every socket, waits for the workers (at most 1.5 s each) and
    // tears the firewall down. May be called repeatedly.
    void stop();
    bool running() const { return running_.load(); }

    // Configured ports before the first start, the bound ones after it.
    int spa_port() const { return spa_port_.load(); }
    int tunnel_port() const { return tunnel_port_.load(); }
    std::shared_ptr<const IdentitySet> authorized() const;
    TargetMap targets() const { return targets_; }
    const Bytes& server_pub() const { return server_pub_; }

    // Replaces the authorization list with immediate effect: windows, firewall
    // openings and live tunnels of revoked identities go at once.
    void set_authorized(IdentitySet identities);

    std::vector<SessionInfo> sessions() const { return sessions_.snapshot(); }
    std::size_t active_sessions() const { return sessions_.active(); }

    // One knock datagram from `ip`, handled to the end; returns the answer to
    // send, if any. Never throws. Exposed so that it can be driven directly.
    std::optional<Bytes> handle_datagram(ByteView datagram, const std::string& ip);

    // The checks of a tunnel's first handshake message from `ip` (decoding,
    // authorization, window, signature, clock, replay, UTF-8 target), with the
    // refusals reported. Never throws on hostile input.
    std::optional<DecodedHello> check_hello(ByteView message, const std::string& ip);

    // Serves one accepted tunnel connection to the end (handshake, target,
    // relay) and closes it. Errors are reported, never thrown.
    void serve_tunnel(const SocketPtr& conn, const std::string& ip);

private:
    struct KnockClaim {
        std::uint8_t action;
        std::uint64_t timestamp;
        Bytes identity;
        Bytes replay_key;
    };
    using AnswerBuilder = std::function<Bytes(bool ok)>;

    void report(const std::string& scope, const std::string& text) const;
    bool is_authorized(ByteView identity) const;
    bool within_skew(std::uint64_t timestamp) const;

    // Knock side.
    void knock_loop(const SocketPtr& udp);
    std::optional<Bytes> handle_v3_knock(ByteView datagram, const std::string& ip);
    std::optional<Bytes> handle_v2_knock(ByteView datagram, const std::string& ip);
    std::optional<Bytes> admit(const KnockClaim& claim, const std::string& ip, const AnswerBuilder& answer);
    bool firewall_call(const std::string& operation, const std::string& ip,
                       const std::function<void()>& call);

    // Tunnel side.
    void accept_loop(const SocketPtr& listener);
    void admit_connection(platform::Socket accepted, const std::string& ip);
    void guarded_serve(const SocketPtr& conn, const std::string& ip);
    void serve_checked(const SocketPtr& conn, const DecodedHello& hello, const std::string& ip,
                       SocketPtr& target);
    void serve_vpn(platform::Socket& conn, const DecodedHello& hello, const std::string& ip);
    SocketPtr connect_target(const TargetEndpoint& endpoint);
    void close_tracked(const SocketPtr& sock);

    // Immutable after construction.
    const SecretBytes server_priv_;
    const Bytes server_pub_;
    const SecretBytes server_static_;
    const Bytes server_static_pub_;
    const GatewayKeys keys_;
    const TargetMap targets_;
    const std::string host_;
    const int open_window_;
    const int time_skew_;
    const EventCallback on_event_;
    const bool respond_to_denied_spa_;
    const bool allow_legacy_v2_;
    const std::shared_ptr<Firewall> firewall_;
    const std::shared_ptr<VpnService> vpn_;
    const double handshake_timeout_;
    const double target_connect_timeout_;
    const WallSeconds wall_clock_;

    std::atomic<int> spa_port_;
    std::atomic<int> tunnel_port_;
    std::atomic<bool> running_{false};

    mutable std::mutex authorized_lock_;  // guards only the pointer swap
    std::shared_ptr<const IdentitySet> authorized_;

    ReplayCache replay_;
    RateLimiter rate_limiter_;
    AdmissionWindows windows_;
    ConnectionLimits limits_;
    SessionRegistry sessions_;

    std::mutex lifecycle_lock_;  // serialises start and stop
    SocketPtr udp_;
    SocketPtr listener_;
    WorkerSet workers_;  // last member: joined first on destruction
};

}  // namespace tavro::gateway
