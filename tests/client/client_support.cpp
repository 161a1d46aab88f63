// Test helpers for the client engine: gateway fixture, echo service, knock answerer.
#include "client_support.h"

#include <chrono>

#include "protocol/net/framing.h"
#include "protocol/v3/curve.h"
#include "protocol/v3/knock.h"

namespace tavro::client::testing {

using platform::Socket;

// Checks every 5 ms until the deadline, then once more, so a condition that turns true right at
// the end still counts.
bool eventually(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// The callback holds `this`, so the log must outlive every client that calls it. The mutex matters
// because events arrive from client threads.
ClientEventCallback EventLog::callback() {
    return [this](const std::string& scope, const std::string& text) {
        std::lock_guard hold(lock_);
        events_.emplace_back(scope, text);
    };
}

// A copy, taken under the lock, of the texts for one scope in arrival order.
std::vector<std::string> EventLog::texts(const std::string& scope) const {
    std::lock_guard hold(lock_);
    std::vector<std::string> out;
    for (const auto& [event_scope, text] : events_) {
        if (event_scope == scope) {
            out.push_back(text);
        }
    }
    return out;
}

// Works on the copy from texts(), so the lock is not held while comparing.
bool EventLog::contains(const std::string& scope, const std::string& text) const {
    for (const auto& seen : texts(scope)) {
        if (seen == text) {
            return true;
        }
    }
    return false;
}

// Ports 0 let the system choose the SPA and tunnel ports. "dead" points at loopback port 1, where
// nothing is expected to listen. The gateway is started before the constructor returns, so clients
// can connect right away.
GatewayFixture::GatewayFixture(int open_window, std::shared_ptr<gateway::VpnService> vpn) {
    gateway::GatewayOptions options;
    options.vpn = std::move(vpn);
    options.spa_port = 0;
    options.tunnel_port = 0;
    options.open_window = open_window;
    gateway::TargetMap targets{{"echo", {"127.0.0.1", echo.port()}}, {"dead", {"127.0.0.1", 1}}};
    gateway = std::make_unique<gateway::Gateway>(server.priv.view(), server.pub,
                                                 gateway::IdentitySet{client.pub}, targets, options);
    gateway->start();
}

std::unique_ptr<VpnClient> GatewayFixture::make_client(ClientEventCallback on_event,
                                                       VpnClientOptions options) const {
    return make_client_pinning(server.pub, std::move(on_event), options);
}

// Uses the fixture's client identity and the gateway's current ports. Only the server key the
// client checks against can be chosen.
std::unique_ptr<VpnClient> GatewayFixture::make_client_pinning(ByteView server_pub,
                                                               ClientEventCallback on_event,
                                                               VpnClientOptions options) const {
    return std::make_unique<VpnClient>(client.priv.view(), client.pub, server_pub, "127.0.0.1",
                                       gateway->spa_port(), gateway->tunnel_port(), std::move(on_event),
                                       options);
}

// The socket's 0.05 s timeout makes every receive return within 50 ms, so the loop sees stopping_
// soon after it is set. The thread starts only once every other member is initialized.
KnockAnswerer::KnockAnswerer(const crypto::IdentityPair& server, bool ok, std::uint32_t window,
                             bool stray_first)
    : server_static_(v3::server_static_x25519(server.priv.view())),
      ok_(ok),
      window_(window),
      stray_first_(stray_first),
      sock_(Socket::bind_udp("127.0.0.1", 0)) {
    port_ = sock_.local_endpoint().port;
    sock_.set_timeout(0.05);
    thread_ = std::thread([this] { serve(); });
}

// The join waits at most about one receive timeout plus any reply being sent.
KnockAnswerer::~KnockAnswerer() {
    stopping_.store(true);
    thread_.join();
}

void KnockAnswerer::serve() {
    std::uint8_t buffer[2048];
    while (!stopping_.load()) {
        platform::Endpoint from;
        std::size_t n = 0;
        try {
            n = sock_.recv_from(buffer, sizeof buffer, &from);
        } catch (const OsError&) {
            continue;  // poll time-out
        }
        // Datagrams that do not open as a knock for this server key are dropped without an answer.
        const auto spa = v3::open_spa(ByteView(buffer, n), server_static_);
        if (!spa) {
            continue;
        }
        try {
            // The stray datagram goes out before the real answer, so a client must skip a reply
            // that is not an answer.
            if (stray_first_) {
                sock_.send_to(as_bytes("not an answer"), from);
            }
            sock_.send_to(v3::build_ack(*spa, ok_, window_), from);
        } catch (const OsError&) {
            // The knocking client went away; keep serving.
        }
    }
}

// Both the connect and the reads are bounded by WAIT_SECONDS. recv_exact waits for exactly
// data.size() bytes back.
Bytes echo_through(std::uint16_t port, const Bytes& data) {
    Socket conn = Socket::connect_tcp("127.0.0.1", port, WAIT_SECONDS);
    conn.set_timeout(WAIT_SECONDS);
    conn.send_all(data);
    return net::recv_exact(conn, static_cast<std::int64_t>(data.size()));
}

}  // namespace tavro::client::testing
