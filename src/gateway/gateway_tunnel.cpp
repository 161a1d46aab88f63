// The tunnel path: the accept loop with its connection limits, the hello
// checks, and the handler that connects a checked tunnel to its target (or
// to the VPN slot registry) and relays it.
#include <algorithm>
#include <chrono>

#include "gateway/gateway.h"
#include "gateway/quoted_literal.h"
#include "gateway/vpn_server.h"
#include "protocol/crypto/secure_channel.h"
#include "protocol/errors.h"
#include "protocol/net/framing.h"
#include "protocol/net/relay.h"

namespace tavro::gateway {
namespace {

constexpr int GATEWAY_SEND_DIRECTION = 2;
constexpr std::string_view VPN_TARGET = "@vpn";

}  // namespace

void Gateway::accept_loop(const SocketPtr& listener) {
    while (running_.load()) {
        platform::Endpoint peer;
        std::optional<platform::Socket> accepted;
        try {
            accepted = listener->accept(&peer);
        } catch (const std::exception&) {
            return;  // stop() closed the listening socket
        }
        if (accepted) admit_connection(std::move(*accepted), peer.host);
    }
}

void Gateway::admit_connection(platform::Socket accepted, const std::string& ip) {
    // Every refusal here happens before a byte is read or a thread started.
    if (!windows_.address_has_window(ip)) {
        report("tunnel", "conexão sem SPA recente de " + ip + " descartada");
        return;  // `accepted` closes on the way out
    }
    switch (limits_.acquire(ip)) {
        case ConnectionLimits::Refusal::per_address:
            report("tunnel", "limite de sessões por IP atingido (" + ip + ")");
            return;
        case ConnectionLimits::Refusal::total:
            report("tunnel", "limite de sessões simultâneas atingido");
            return;
        case ConnectionLimits::Refusal::none:
            break;
    }
    auto conn = std::make_shared<platform::Socket>(std::move(accepted));
    if (!sessions_.track(conn)) {
        limits_.release(ip);
        conn->hard_close();
        return;
    }
    try {
        workers_.spawn([this, conn, ip] { guarded_serve(conn, ip); }, handler_stack_size());
    } catch (const std::exception&) {
        close_tracked(conn);
        limits_.release(ip);
    }
}

void Gateway::guarded_serve(const SocketPtr& conn, const std::string& ip) {
    serve_tunnel(conn, ip);
    sessions_.untrack(conn);
    limits_.release(ip);
}

void Gateway::close_tracked(const SocketPtr& sock) {
    if (!sock) return;
    sessions_.untrack(sock);
    sock->hard_close();
}

std::optional<DecodedHello> Gateway::check_hello(ByteView message, const std::string& ip) {
    auto hello = decode_hello(message, keys_, allow_legacy_v2_);
    if (!hello) {
        report("tunnel", "handshake inválido de " + ip);
        return std::nullopt;
    }
    const std::string id = short_id(hello->client_pub);
    if (!is_authorized(hello->client_pub)) {
        report("tunnel", "identidade não autorizada " + id);
        return std::nullopt;
    }
    if (!windows_.is_open(hello->client_pub, ip)) {
        report("tunnel", "negado sem SPA recente deste IP " + id + " (" + ip + ")");
        return std::nullopt;
    }
    if (!hello->verify()) {
        report("tunnel", "assinatura do hello inválida (" + ip + ")");
        return std::nullopt;
    }
    if (!within_skew(hello->ts)) {
        report("tunnel", "hello fora da janela de tempo");
        return std::nullopt;
    }
    if (!replay_.check_and_add({}, hello->replay_key)) {
        report("tunnel", "replay de hello barrado");
        return std::nullopt;
    }
    if (!is_valid_utf8(to_string(hello->target))) {
        report("tunnel", "target inválido");
        return std::nullopt;
    }
    return hello;
}

void Gateway::serve_tunnel(const SocketPtr& conn, const std::string& ip) {
    SocketPtr target;
    try {
        conn->set_timeout(handshake_timeout_);
        const Bytes message = net::recv_prefixed(*conn);
        if (auto hello = check_hello(message, ip)) serve_checked(conn, *hello, ip, target);
    } catch (const OsError& e) {
        report("tunnel", std::string("encerrado: ") + e.what());
    } catch (const ValueError& e) {
        report("tunnel", std::string("encerrado: ") + e.what());
    } catch (const std::exception& e) {
        // Anything unexpected still ends only this connection.
        report("tunnel", std::string("encerrado: ") + e.what());
    }
    sessions_.leave(conn);
    close_tracked(target);
    close_tracked(conn);
}

void Gateway::serve_checked(const SocketPtr& conn, const DecodedHello& hello, const std::string& ip,
                            SocketPtr& target) {
    const std::string name = to_string(hello.target);
    if (name == VPN_TARGET && vpn_) {
        serve_vpn(*conn, hello, ip);
        return;
    }
    const auto endpoint = targets_.find(name);
    if (endpoint == targets_.end()) {
        report("tunnel", "alvo não permitido: " + quoted_literal(name));
        return;
    }
    HelloResponse response = hello.respond();
    net::send_prefixed(*conn, response.server_hello);
    crypto::SecureChannel channel(response.session_key, GATEWAY_SEND_DIRECTION);

    target = connect_target(endpoint->second);
    if (!target) return;  // the gateway stopped meanwhile
    auto counters = std::make_shared<SessionCounters>(hello.client_pub, ip, name, wall_clock_());
    sessions_.enter(conn, target, counters);
    // Entered before this second look, so a concurrent revocation either finds
    // the session or is seen here.
    if (!is_authorized(hello.client_pub)) return;

    conn->set_timeout(std::nullopt);
    target->set_timeout(std::nullopt);
    platform::enable_keepalive(*conn);
    platform::enable_keepalive(*target);
    const std::string route = short_id(hello.client_pub) + " -> " + name;
    report("tunnel", "conectado " + route);
    net::relay(
        *target, *conn, channel, [this] { return running_.load(); },
        [&counters](std::string_view direction, std::size_t n) { counters->add(direction, n); });
    report("tunnel", "encerrado " + route);
}

// Connects in slices of at most one second so that a stop is noticed while a
// slow target is still being reached (the socket cannot be tracked before it
// exists). A refusal or a resolution failure ends the attempt at once.
SocketPtr Gateway::connect_target(const TargetEndpoint& endpoint) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(target_connect_timeout_);
    for (;;) {
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (!running_.load()) return nullptr;
        try {
            auto sock = std::make_shared<platform::Socket>(platform::Socket::connect_tcp(
                endpoint.host, static_cast<std::uint16_t>(endpoint.port), std::clamp(left, 0.001, 1.0)));
            sock->set_timeout(handshake_timeout_);
            if (!sessions_.track(sock)) {
                sock->hard_close();
                return nullptr;
            }
            return sock;
        } catch (const TimeoutError&) {
            if (left <= 1.0) throw;
        }
    }
}

void Gateway::serve_vpn(platform::Socket& conn, const DecodedHello& hello, const std::string& ip) {
    HelloResponse response = hello.respond();
    net::send_prefixed(conn, response.server_hello);
    crypto::SecureChannel channel(response.session_key, GATEWAY_SEND_DIRECTION);
    Bytes request;
    try {
        request = net::recv_frame(conn, channel);
    } catch (const AuthenticationError&) {
        return;  // a forged frame ends the exchange without a reply or a report
    }
    auto reply = answer_vpn_request(*vpn_, request, hello.client_pub, ip,
                                    [this, &hello] { return is_authorized(hello.client_pub); });
    if (reply) net::send_frame(conn, channel, as_bytes(*reply));
}

}  // namespace tavro::gateway
