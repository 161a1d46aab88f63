// Gateway construction, start and stop, and the authorization list.
#include "gateway/gateway.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "gateway/vpn_server.h"
#include "protocol/crypto/identity.h"
#include "protocol/crypto/primitives.h"
#include "protocol/errors.h"
#include "protocol/v3/curve.h"

namespace tavro::gateway {
namespace {

// The public key is derived from the private one and compared in constant time. The derived copy
// is what gets stored.
Bytes checked_server_pub(ByteView server_priv, ByteView server_pub) {
    const Bytes derived = crypto::public_from_private(server_priv);
    if (!equal_ct(derived, server_pub)) throw ValueError("server_priv e server_pub não formam o mesmo par");
    return derived;
}

// Port 0 passes and lets the system choose; start() later stores the bound port.
int checked_port(int port) {
    if (port < 0 || port > 65535) throw ValueError("porta inválida: " + std::to_string(port));
    return port;
}

double checked_rate(double rate) {
    // `!(rate > 0.0)` also rejects NaN, and isfinite rejects infinity.
    if (!(rate > 0.0) || !std::isfinite(rate)) throw ValueError("spa_rate deve ser positivo");
    return rate;
}

}  // namespace

double system_wall_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Members are initialised in declaration order, so keys_ sees server_priv_, server_pub_ and
// server_static_ already built. The replay cache's first argument is max(open_window_,
// 2·time_skew_): with the defaults, max(300, 60) = 300. Each of replay_, rate_limiter_ and
// windows_ gets the monotonic_clock option, or its own steady_seconds default.
Gateway::Gateway(ByteView server_priv, ByteView server_pub, IdentitySet authorized, const TargetMap& targets,
                 GatewayOptions options)
    : server_priv_(server_priv),
      server_pub_(checked_server_pub(server_priv, server_pub)),
      server_static_(v3::server_static_x25519(server_priv)),
      server_static_pub_(crypto::x25519_public(server_static_.view())),
      keys_{server_priv_.view(), server_pub_, server_static_.view()},
      targets_(validate_targets(targets)),
      host_(options.host),
      open_window_(std::max(1, options.open_window)),
      time_skew_(std::max(1, options.time_skew)),
      on_event_(std::move(options.on_event)),
      respond_to_denied_spa_(options.respond_to_denied_spa),
      allow_legacy_v2_(options.allow_legacy_v2),
      firewall_(options.firewall ? std::move(options.firewall) : std::make_shared<NullFirewall>()),
      vpn_(std::move(options.vpn)),
      handshake_timeout_(options.handshake_timeout),
      target_connect_timeout_(options.target_connect_timeout),
      wall_clock_(options.wall_clock ? std::move(options.wall_clock) : WallSeconds(system_wall_seconds)),
      spa_port_(checked_port(options.spa_port)),
      tunnel_port_(checked_port(options.tunnel_port)),
      authorized_(std::make_shared<const IdentitySet>(std::move(authorized))),
      replay_(std::max<double>(open_window_, 2.0 * time_skew_),
              options.monotonic_clock ? options.monotonic_clock : MonotonicClock(steady_seconds)),
      rate_limiter_(checked_rate(options.spa_rate), options.spa_burst,
                    options.monotonic_clock ? options.monotonic_clock : MonotonicClock(steady_seconds)),
      windows_(options.bind_source_ip,
               options.monotonic_clock ? options.monotonic_clock : MonotonicClock(steady_seconds)),
      limits_(std::max(1, options.max_tunnels), std::max(1, options.max_tunnels_per_ip)) {}

Gateway::~Gateway() {
    stop();
}

void Gateway::report(const std::string& scope, const std::string& text) const {
    emit_event(on_event_, scope, text);
}

std::shared_ptr<const IdentitySet> Gateway::authorized() const {
    // A copy of the pointer is returned under the lock, so a reader keeps its snapshot alive while
    // set_authorized swaps in a new set.
    std::lock_guard guard(authorized_lock_);
    return authorized_;
}

bool Gateway::is_authorized(ByteView identity) const {
    const auto current = authorized();
    return current->contains(Bytes(identity.begin(), identity.end()));
}

bool Gateway::within_skew(std::uint64_t timestamp) const {
    // With time_skew 30 and the wall clock at 1000.5, timestamp 1031 differs by 30.5 and is
    // refused; 1030 is accepted.
    return std::fabs(static_cast<double>(timestamp) - wall_clock_()) <= time_skew_;
}

Gateway& Gateway::start() {
    std::lock_guard lifecycle(lifecycle_lock_);
    if (running_.load()) return *this;
    // The socket layer picks the address family from the host text itself.
    // Both sockets are owned here until the loops start, so any failure below
    // closes them on the way out.
    auto udp = std::make_shared<platform::Socket>(
        platform::Socket::bind_udp(host_, static_cast<std::uint16_t>(spa_port_.load())));
    auto listener = std::make_shared<platform::Socket>(
        platform::Socket::listen_tcp(host_, static_cast<std::uint16_t>(tunnel_port_.load()), 64));
    // One-second timeouts let the knock loop wake on TimeoutError and recheck running_.
    udp->set_timeout(1.0);
    listener->set_timeout(1.0);
    // The bound ports are stored, so a configured 0 becomes the port the system chose.
    spa_port_.store(udp->local_endpoint().port);
    tunnel_port_.store(listener->local_endpoint().port);
    try {
        firewall_->setup();
    } catch (...) {
        udp->hard_close();
        listener->hard_close();
        throw;
    }
    sessions_.reopen();
    udp_ = udp;
    listener_ = listener;
    // running_ must be true before the loops spawn, because each loop exits as soon as it reads
    // false.
    running_.store(true);
    try {
        workers_.spawn([this, udp] { knock_loop(udp); });
        workers_.spawn([this, listener] { accept_loop(listener); });
    } catch (...) {
        // This rollback leaves the gateway as it was before start(), with both sockets closed and
        // released. The firewall setup is not undone here.
        running_.store(false);
        udp->hard_close();
        listener->hard_close();
        udp_.reset();
        listener_.reset();
        throw;
    }
    report("gateway", "SPA udp:" + std::to_string(spa_port_.load()) +
                          " | túnel tcp:" + std::to_string(tunnel_port_.load()));
    return *this;
}

void Gateway::stop() {
    std::lock_guard lifecycle(lifecycle_lock_);
    // running_ goes false first, so a loop that fails on its closed socket returns instead of
    // continuing.
    running_.store(false);
    for (auto* listening : {&udp_, &listener_}) {
        if (*listening) (*listening)->hard_close();
        listening->reset();
    }
    for (const auto& sock : sessions_.close_all()) sock->hard_close();
    workers_.join_all(WORKER_JOIN_TIMEOUT);
    // Teardown failures are reported, not thrown, because stop() also runs from the destructor.
    try {
        firewall_->teardown();
    } catch (const std::exception& e) {
        report("firewall", std::string("falha ao remover regras: ") + e.what());
    }
}

void Gateway::set_authorized(IdentitySet identities) {
    auto replacement = std::make_shared<const IdentitySet>(std::move(identities));
    IdentitySet revoked;
    {
        std::lock_guard guard(authorized_lock_);
        // set_difference needs sorted ranges, which std::set provides. Old {A,B,C} against new
        // {B,D} gives revoked {A,C}. Computing it under the lock ties it to the exact set being
        // replaced.
        std::set_difference(authorized_->begin(), authorized_->end(), replacement->begin(),
                            replacement->end(), std::inserter(revoked, revoked.end()));
        authorized_ = replacement;
    }
    // A failing sweep must not stop the revocation below; it is passed on
    // once the revoked identities are cut off.
    std::exception_ptr sweep_failure;
    if (vpn_) {
        try {
            vpn_->sweep(*replacement);
        } catch (...) {
            sweep_failure = std::current_exception();
        }
    }
    if (!revoked.empty()) {
        // Only addresses left with no window are revoked at the firewall, so an opening that
        // another identity still holds on the same IP is kept.
        for (const auto& address : windows_.close_identities(revoked)) {
            firewall_call("revoke", address, [&] { firewall_->revoke(address); });
        }
        // Live tunnels of revoked identities are cut at once rather than left to end by
        // themselves.
        for (const auto& sock : sessions_.sockets_of(revoked)) sock->hard_close();
        for (const auto& identity : revoked) report("auth", "identidade revogada " + short_id(identity));
    }
    if (sweep_failure) std::rethrow_exception(sweep_failure);
}

bool Gateway::firewall_call(const std::string& operation, const std::string& ip,
                            const std::function<void()>& call) {
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        // Back-ends fail with FirewallError or ValueError; anything else is
        // treated alike so that no firewall fault ends the calling loop.
        report("firewall", operation + " " + ip + " falhou: " + e.what());
        return false;
    }
}

}  // namespace tavro::gateway
