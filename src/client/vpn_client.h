// The client-side engine for one gateway: knocks, per-connection tunnels,
// local port forwarding and the full-VPN slot request. It reports to its owner
// only through one (scope, text) callback, with texts already translated.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/client_stats.h"
#include "client/tunnel_error.h"
#include "platform/socket.h"
#include "protocol/bytes.h"
#include "protocol/crypto/secure_channel.h"
#include "protocol/wg/offer.h"

namespace tavro::client {

// Scopes: "spa" for knock outcomes, "forward" for listeners and connections.
// Called on whichever thread produced the event; anything it throws is swallowed.
using ClientEventCallback = std::function<void(const std::string& scope, const std::string& text)>;

using SocketPtr = std::shared_ptr<platform::Socket>;

// One open tunnel: the gateway socket and its sealed channel (send direction 1).
struct Stream {
    SocketPtr sock;
    std::unique_ptr<crypto::SecureChannel> channel;
};

// Tuning by name; the defaults are the production values, tests shorten them.
struct VpnClientOptions {
    double reknock_after = 240.0;  // upper bound of the window renewal interval, seconds
    int knock_attempts = 3;        // raised to at least 1
    double knock_timeout = 2.0;    // per attempt, for the knocks the client makes by itself
    double connect_timeout = 10.0;
    double handshake_timeout = 10.0;
    double vpn_timeout = 20.0;
    double accept_poll = 1.0;  // how soon an accept loop notices stop
};

class VpnClient {
public:
    // Stores the settings; sends nothing. Ports must be 0..65535 (ValueError otherwise).
    VpnClient(ByteView client_priv, ByteView client_pub, ByteView server_pub, std::string gateway_host,
              int spa_port, int tunnel_port, ClientEventCallback on_event = {},
              VpnClientOptions options = {});
    VpnClient(const VpnClient&) = delete;
    VpnClient& operator=(const VpnClient&) = delete;
    // Stops forwarding; connection threads still finishing keep their own share of the state.
    ~VpnClient();

    // Proves the identity; true only for a valid positive answer. One knock at a time.
    bool knock(double timeout = 2.0);
    // One tunnel with the handshake done; no knock. Throws TunnelError.
    Stream open_stream(std::string_view target);
    // Renews the admission window when due; a refused tunnel gets one more knock and one retry.
    Stream open_stream_authorized(std::string_view target);
    // Opens one tunnel to `target` and closes it at once; throws TunnelError on failure.
    void probe(std::string_view target);
    // Asks the gateway for a full-VPN slot; `private_key` is the WireGuard key in base64.
    wg::TunnelConfig request_vpn(std::string_view private_key, bool ad_block = false);
    // Listens on bind_host:local_port (0 = chosen by the system) and tunnels each
    // accepted connection to `target`. Returns the effective port.
    int forward(int local_port, const std::string& target, const std::string& bind_host = "127.0.0.1");
    bool forwarding() const;
    ClientStats stats() const;
    // Ends listeners and every open connection.
    void stop();

    // Seconds between window renewals, as set by the latest positive answer.
    double renewal_interval() const;

    class Core;  // shared with the threads the client starts

private:
    std::shared_ptr<Core> core_;
};

// For main() of a program that runs a VpnClient, before anything else: the
// client's connection threads end on their own once their sockets close,
// possibly while the program exits, so OpenSSL must not free its state then.
void keep_crypto_state_at_exit();

}  // namespace tavro::client
