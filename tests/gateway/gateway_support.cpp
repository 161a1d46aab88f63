// Test helpers for the gateway suites.
#include "gateway_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "protocol/errors.h"
#include "protocol/net/framing.h"
#include "protocol/v2/legacy.h"
#include "protocol/v3/handshake.h"

namespace tavro::gateway::testing {

using Clock = std::chrono::steady_clock;

namespace {

// Converts fractional seconds to the steady clock's own tick type. Example: 0.3 gives now plus 300
// ms.
Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// The condition is checked before any sleep, so one that already holds returns true at once; after
// a failed check the deadline is tested, and each retry comes after a 5 ms sleep.
bool eventually(const std::function<bool()>& condition, double seconds) {
    const auto deadline = deadline_after(seconds);
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// --- EventLog ---

EventCallback EventLog::callback() {
    // The callback captures this, so the EventLog must outlive every holder of the callback;
    // notify_all wakes any thread blocked in wait_for.
    return [this](const std::string& scope, const std::string& text) {
        std::lock_guard guard(lock_);
        events_.emplace_back(scope, text);
        changed_.notify_all();
    };
}

// Returns a copy taken under the lock, so callers can iterate while other threads keep appending.
std::vector<std::pair<std::string, std::string>> EventLog::all() const {
    std::lock_guard guard(lock_);
    return events_;
}

// Filters the copy from all(), so the lock is not held while filtering; events keep their arrival
// order.
std::vector<std::string> EventLog::texts(const std::string& scope) const {
    std::vector<std::string> out;
    for (const auto& [s, text] : all()) {
        if (s == scope) out.push_back(text);
    }
    return out;
}

// Counts events whose scope and text both match exactly.
std::size_t EventLog::count(const std::string& scope, const std::string& text) const {
    std::lock_guard guard(lock_);
    std::size_t n = 0;
    for (const auto& event : events_) n += event.first == scope && event.second == text ? 1 : 0;
    return n;
}

bool EventLog::contains(const std::string& scope, const std::string& text) const {
    return count(scope, text) > 0;
}

// The predicate runs before the first wait and again on every notification, always under the lock.
// It returns true at once if the event was already seen `times` times, and false if the deadline
// passes first.
bool EventLog::wait_for(const std::string& scope, const std::string& text, std::size_t times,
                        double seconds) const {
    std::unique_lock guard(lock_);
    return changed_.wait_until(guard, deadline_after(seconds), [&] {
        std::size_t n = 0;
        for (const auto& event : events_) n += event.first == scope && event.second == text ? 1 : 0;
        return n >= times;
    });
}

void EventLog::clear() {
    std::lock_guard guard(lock_);
    events_.clear();
}

// --- RecordingFirewall ---

void RecordingFirewall::record(std::string call) {
    // The call is recorded before any configured failure is thrown, so failing calls still appear
    // in calls().
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
}

void RecordingFirewall::setup() {
    record("setup");
    // The fail_ flags are atomic, so a test can switch them while gateway threads call into the
    // firewall.
    if (fail_setup) throw FirewallError("nft indisponível");
}

void RecordingFirewall::allow(const std::string& ip, int seconds) {
    record("allow " + ip + " " + std::to_string(seconds));
    if (fail_allow) throw FirewallError("nft recusou");
}

void RecordingFirewall::revoke(const std::string& ip) {
    record("revoke " + ip);
    if (fail_revoke) throw FirewallError("nft recusou");
}

void RecordingFirewall::teardown() {
    record("teardown");
    if (fail_teardown) throw FirewallError("nft recusou");
}

// A copy under the lock, consistent with concurrent record calls.
std::vector<std::string> RecordingFirewall::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

// --- clients ---

crypto::BuildEnv env_at(std::int64_t unix_time) {
    // Only the clock is replaced; every other BuildEnv field keeps its default, and the clock
    // always reads the fixed `unix_time`.
    crypto::BuildEnv env;
    env.now = [unix_time] { return unix_time; };
    return env;
}

// Sends `data` as one frame through the session's SecureChannel.
void ClientTunnel::send(ByteView data) {
    net::send_frame(*sock, *channel, data);
}

// Reads one frame and opens it through the same SecureChannel used for sending.
Bytes ClientTunnel::receive() {
    return net::recv_frame(*sock, *channel);
}

ScriptedClient::ScriptedClient(Bytes server_pub, crypto::IdentityPair identity)
    : server_pub_(std::move(server_pub)), identity_(std::move(identity)) {}

v3::BuiltSpa ScriptedClient::build_knock(const crypto::BuildEnv& env, int action) const {
    // The build state returned alongside the packet is what knock later needs to open the
    // gateway's answer.
    return v3::build_spa(priv(), pub(), server_pub_, action, env);
}

std::optional<v3::Ack3> ScriptedClient::knock(std::uint16_t spa_port, const std::string& source,
                                              double wait) const {
    auto built = build_knock();
    // Binding the source address with port 0 makes the datagram come from `source` on a port
    // chosen by the system, which is how tests knock from several 127.0.0.x addresses.
    auto udp = platform::Socket::bind_udp(source, 0);
    udp.send_to(built.packet, platform::Endpoint{"127.0.0.1", spa_port});
    udp.set_timeout(wait);
    std::uint8_t buffer[256];
    // Datagrams that do not open as the answer to this knock's state are skipped, at most 16 of
    // them; each recv_from may wait the full `wait` seconds, and the first timeout ends the call
    // with no value.
    for (int attempt = 0; attempt < 16; ++attempt) {
        platform::Endpoint from;
        std::size_t n = 0;
        try {
            n = udp.recv_from(buffer, sizeof buffer, &from);
        } catch (const TimeoutError&) {
            return std::nullopt;
        }
        if (auto ack = v3::open_ack_full(ByteView(buffer, n), built.state)) return ack;
    }
    return std::nullopt;
}

Bytes ScriptedClient::build_v2_knock(const crypto::BuildEnv& env, int action) const {
    return v2::build_spa(priv(), pub(), action, env);
}

v3::ClientHandshake ScriptedClient::build_hello(const std::string& target,
                                                const crypto::BuildEnv& env) const {
    return v3::build_hello(priv(), pub(), server_pub_, target, env);
}

namespace {

// The connect itself is bounded to 5 seconds, and every later read to WAIT_SECONDS.
std::shared_ptr<platform::Socket> connect_to(std::uint16_t port) {
    auto sock = std::make_shared<platform::Socket>(platform::Socket::connect_tcp("127.0.0.1", port, 5.0));
    sock->set_timeout(WAIT_SECONDS);
    return sock;
}

// The gateway's handshake reply, or no value when it closed the connection.
std::optional<Bytes> handshake_reply(platform::Socket& sock, ByteView hello) {
    try {
        net::send_prefixed(sock, hello);
        return net::recv_prefixed(sock);
    } catch (const ConnectionError&) {
        return std::nullopt;
    } catch (const OsError&) {
        return std::nullopt;
    }
}

}  // namespace

// No value either when the gateway sent nothing or when finish_client rejects its reply; the
// socket is shared with the returned tunnel, so it stays open as long as the tunnel does.
std::optional<ClientTunnel> ScriptedClient::open_tunnel(std::uint16_t tunnel_port,
                                                        const v3::ClientHandshake& hs) const {
    auto sock = connect_to(tunnel_port);
    auto reply = handshake_reply(*sock, hs.hello);
    if (!reply) return std::nullopt;
    auto key = v3::finish_client(hs, *reply);
    if (!key) return std::nullopt;
    return ClientTunnel{sock, std::make_unique<crypto::SecureChannel>(*key, 1)};
}

std::optional<ClientTunnel> ScriptedClient::open_tunnel(std::uint16_t tunnel_port, const std::string& target,
                                                        const crypto::BuildEnv& env) const {
    return open_tunnel(tunnel_port, build_hello(target, env));
}

std::optional<ClientTunnel> ScriptedClient::open_v2_tunnel(std::uint16_t tunnel_port,
                                                           const std::string& target,
                                                           const crypto::BuildEnv& env) const {
    // A fresh ephemeral pair per call; its public half goes into the hello and its private half
    // into the key derivation.
    auto ephemeral = v2::gen_ephemeral();
    const Bytes hello = v2::build_client_hello(priv(), pub(), ephemeral.pub, target, env);
    // The nonce is a view into `hello`, which stays alive for the whole function; the same 16
    // bytes are used to verify the server hello and to derive the key.
    const ByteView nonce = ByteView(hello).subspan(77, 16);
    auto sock = connect_to(tunnel_port);
    auto reply = handshake_reply(*sock, hello);
    if (!reply) return std::nullopt;
    auto server_x_pub = v2::verify_server_hello(*reply, server_pub_, ephemeral.pub, nonce, pub());
    if (!server_x_pub) return std::nullopt;
    auto key = v2::derive_session_key(ephemeral.priv, *server_x_pub, nonce, ephemeral.pub, *server_x_pub,
                                      pub(), server_pub_);
    return ClientTunnel{sock, std::make_unique<crypto::SecureChannel>(key, 1)};
}

// A recv of 0 bytes (orderly close) or an OsError (reset) counts as closed; a timeout or an
// arriving byte means the peer did not close silently.
bool closed_without_reply(platform::Socket& sock, double seconds) {
    sock.set_timeout(seconds);
    std::uint8_t byte = 0;
    try {
        return sock.recv(&byte, 1) == 0;
    } catch (const TimeoutError&) {
        return false;
    } catch (const OsError&) {
        return true;  // reset by the gateway
    }
}

// --- RawTcp ---

RawTcp::RawTcp(const std::string& source, const std::string& host, std::uint16_t port) {
    // On any failure fd_ stays or becomes -1, which connected() reports and closed_by_peer treats
    // as closed.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &remote.sin_addr);
    // Binding before connecting fixes the source address, so the gateway sees the chosen 127.0.0.x
    // as the client's address.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Closing the socket is how tests give a connection back to the gateway.
RawTcp::~RawTcp() {
    if (fd_ >= 0) ::close(fd_);
}

// No descriptor counts as closed. A poll timeout (for example 0.05 gives 50 ms) means still open;
// once readable, a recv of 0 (end of file) or -1 (error) means closed, and a data byte means open.
bool RawTcp::closed_by_peer(double seconds) {
    if (fd_ < 0) return true;
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(seconds * 1000)) <= 0) return false;
    char byte = 0;
    return ::recv(fd_, &byte, 1, 0) <= 0;
}

}  // namespace tavro::gateway::testing
