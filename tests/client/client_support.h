// Test helpers for the client engine, reusable by other client suites: a real
// Gateway on 127.0.0.1 (ports chosen by the system) in front of an echo
// service, a knock answerer with a chosen window, and an event recorder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/vpn_client.h"
#include "gateway/gateway.h"
#include "platform/socket.h"
#include "protocol/crypto/identity.h"
#include "support/echo_server.h"

namespace tavro::client::testing {

inline constexpr double WAIT_SECONDS = 20.0;

// Polls `condition` every few milliseconds, at most `seconds` long.
bool eventually(const std::function<bool()>& condition, double seconds = WAIT_SECONDS);

// Collects (scope, text) events from any thread.
class EventLog {
public:
    ClientEventCallback callback();
    std::vector<std::string> texts(const std::string& scope) const;
    bool contains(const std::string& scope, const std::string& text) const;

private:
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, std::string>> events_;
};

using tavro::testing::EchoServer;

// A running gateway that authorizes `client` and relays target "echo" to an
// echo service; "dead" points at a port where nothing listens. With `vpn`,
// "@vpn" is served by that slot registry.
struct GatewayFixture {
    explicit GatewayFixture(int open_window = 300, std::shared_ptr<gateway::VpnService> vpn = nullptr);

    crypto::IdentityPair server = crypto::gen_identity();
    crypto::IdentityPair client = crypto::gen_identity();
    EchoServer echo;
    std::unique_ptr<gateway::Gateway> gateway;

    // A client of this gateway; the second form pins another gateway key.
    std::unique_ptr<VpnClient> make_client(ClientEventCallback on_event = {},
                                           VpnClientOptions options = {}) const;
    std::unique_ptr<VpnClient> make_client_pinning(ByteView server_pub, ClientEventCallback on_event = {},
                                                   VpnClientOptions options = {}) const;
};

// Answers every knock on a UDP port of 127.0.0.1 with a fixed verdict and
// window, optionally after a stray datagram that is not the answer.
class KnockAnswerer {
public:
    KnockAnswerer(const crypto::IdentityPair& server, bool ok, std::uint32_t window,
                  bool stray_first = false);
    ~KnockAnswerer();
    KnockAnswerer(const KnockAnswerer&) = delete;
    KnockAnswerer& operator=(const KnockAnswerer&) = delete;
    std::uint16_t port() const { return port_; }

private:
    void serve();

    SecretBytes server_static_;
    bool ok_;
    std::uint32_t window_;
    bool stray_first_;
    platform::Socket sock_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Sends `data` through a plain TCP connection to 127.0.0.1:port and reads the
// same number of bytes back (an echo through the tunnel).
Bytes echo_through(std::uint16_t port, const Bytes& data);

}  // namespace tavro::client::testing
