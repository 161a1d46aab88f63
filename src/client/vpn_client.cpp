// The tunnel client: knocks with attempts and window renewal, one v3 tunnel per
// TCP connection, local listeners whose connections are piped through tunnels,
// and the full-VPN slot request.
#include "client/vpn_client.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/crypto/identity.h"
#include "protocol/net/framing.h"
#include "protocol/net/relay.h"
#include "protocol/v3/handshake.h"
#include "protocol/v3/knock.h"
#include "protocol/wg/keys.h"
#include "storage/i18n.h"

namespace tavro::client {

using i18n::t;
using platform::Socket;

namespace {

// Pending-connection backlog of each forwarding listener.
constexpr int LISTEN_BACKLOG = 32;
// Bytes read per datagram while waiting for a knock answer.
constexpr std::size_t ACK_BUFFER = 256;
constexpr double MIN_RENEWAL = 0.5;
constexpr double RENEWAL_SHARE = 0.75;

// Steady clock, so changes of the wall clock move neither knock ages nor answer deadlines.
double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Checked before narrowing, so 70000 is rejected instead of wrapping to 4464.
std::uint16_t checked_port(int port) {
    if (port < 0 || port > 65535) {
        throw ValueError("porta inválida: " + std::to_string(port));
    }
    return static_cast<std::uint16_t>(port);
}

// Accepts a null pointer, as left behind when a listener could not be created.
void close_quietly(const SocketPtr& sock) noexcept {
    if (sock) {
        sock->hard_close();
    }
}

}  // namespace

// Holds all client state; connection and accept threads keep it alive through shared_from_this, so
// it can outlive its VpnClient.
class VpnClient::Core : public std::enable_shared_from_this<VpnClient::Core> {
public:
    Core(ByteView client_priv, ByteView client_pub, ByteView server_pub, std::string gateway_host,
         int spa_port, int tunnel_port, ClientEventCallback on_event, VpnClientOptions options)
        : client_priv_(client_priv),
          client_pub_(client_pub.begin(), client_pub.end()),
          server_pub_(server_pub.begin(), server_pub.end()),
          host_(std::move(gateway_host)),
          spa_port_(checked_port(spa_port)),
          tunnel_port_(checked_port(tunnel_port)),
          on_event_(std::move(on_event)),
          options_(options),
          renewal_interval_(options.reknock_after) {
        // Zero or negative attempts become 1, so knock always sends at least once.
        options_.knock_attempts = std::max(1, options_.knock_attempts);
    }

    bool knock(double timeout) {
        // Serialises knocks made by the caller and by connection threads renewing the window.
        std::lock_guard hold(knock_lock_);
        const int total = options_.knock_attempts;
        for (int attempt = 1; attempt <= total; ++attempt) {
            // Only "no valid answer" is retried; a definite answer, even a refusal, ends the loop
            // at once.
            if (const auto verdict = knock_once(timeout)) {
                if (*verdict) {
                    // Only a positive answer restarts the clock that ensure_window compares with
                    // the renewal interval.
                    last_knock_.store(monotonic_seconds());
                }
                emit("spa", t(*verdict ? "autorizado ✓" : "negado ✗"));
                return *verdict;
            }
            // With 3 attempts this reports "2/3" and "3/3" before the second and third tries, and
            // after the third the final timeout message.
            if (attempt < total) {
                emit("spa", t("sem resposta, tentativa {n}/{total}", {{"n", attempt + 1}, {"total", total}}));
            }
        }
        emit("spa", t("sem resposta (timeout/stealth)"));
        return false;
    }

    Stream open_stream(std::string_view target) {
        v3::ClientHandshake hs;
        try {
            // A target that build_hello rejects becomes a TunnelError, the client's single error
            // kind.
            hs = v3::build_hello(client_priv_, client_pub_, server_pub_, target);
        } catch (const ValueError& e) {
            throw TunnelError(std::string("alvo inválido: ") + e.what());
        }
        // Shared so the socket can sit in the open set and be closed by stop from another thread.
        auto sock = std::make_shared<Socket>();
        try {
            *sock = Socket::connect_tcp(host_, tunnel_port_, options_.connect_timeout);
        } catch (const OsError& e) {
            throw TunnelError(t("não foi possível alcançar o gateway: {erro}", {{"erro", e}}));
        }
        std::optional<SecretBytes> session_key;
        try {
            // The handshake is bounded; the timeout is cleared after success so a relayed
            // connection may stay idle without being cut.
            sock->set_timeout(options_.handshake_timeout);
            net::send_prefixed(*sock, hs.hello);
            // An empty result means the reply did not authenticate the gateway, which is handled
            // apart from thrown errors below.
            session_key = v3::finish_client(hs, net::recv_prefixed(*sock));
            if (session_key) {
                sock->set_timeout(std::nullopt);
                net::enable_keepalive(*sock);
            }
        } catch (const Error& e) {
            sock->hard_close();
            throw TunnelError(t("túnel recusado: {erro}", {{"erro", e}}));
        }
        if (!session_key) {
            sock->hard_close();
            throw TunnelError(t("gateway não autenticado"));
        }
        // Direction 1 is the client's send direction on the sealed channel.
        return Stream{sock, std::make_unique<crypto::SecureChannel>(*session_key, 1)};
    }

    Stream open_stream_authorized(std::string_view target) {
        // Knocks first only when the window is due; a refusal can still come, so one more knock
        // and one retry follow, and a failed knock rethrows the original refusal.
        ensure_window();
        try {
            return open_stream(target);
        } catch (const TunnelError&) {
            if (!knock(options_.knock_timeout)) {
                throw;
            }
        }
        // A second refusal propagates to the caller.
        return open_stream(target);
    }

    wg::TunnelConfig request_vpn(std::string_view private_key, bool ad_block) {
        Stream stream = open_stream_authorized(wg::VPN_TARGET);
        nlohmann::json reply;
        try {
            stream.sock->set_timeout(options_.vpn_timeout);
            // Only the public key derived from the given private key is sent.
            const std::string request = wg::build_vpn_request(wg::public_key(wg::decode_key(private_key)));
            net::send_frame(*stream.sock, *stream.channel, as_bytes(request));
            const Bytes answer = net::recv_frame(*stream.sock, *stream.channel);
            reply = nlohmann::json::parse(answer.begin(), answer.end());
        } catch (const Error& e) {
            stream.sock->hard_close();
            throw TunnelError(t("o servidor não respondeu ao pedido de VPN: {erro}", {{"erro", e}}));
        } catch (const nlohmann::json::exception& e) {
            stream.sock->hard_close();
            throw TunnelError(t("o servidor não respondeu ao pedido de VPN: {erro}", {{"erro", e}}));
        }
        // One request and one reply per tunnel; the socket is closed once the reply is read.
        stream.sock->hard_close();
        try {
            // Validation errors in the offer keep their own text as the TunnelError message.
            return wg::parse_offer(reply, private_key, host_, ad_block);
        } catch (const ValueError& e) {
            throw TunnelError(e.what());
        }
    }

    int forward(int local_port, const std::string& target, const std::string& bind_host) {
        SocketPtr listener;
        try {
            listener = std::make_shared<Socket>(
                Socket::listen_tcp(bind_host, checked_port(local_port), LISTEN_BACKLOG));
            // The accept timeout makes the loop wake every accept_poll seconds to recheck
            // running_.
            listener->set_timeout(options_.accept_poll);
        } catch (const Error& e) {
            close_quietly(listener);
            throw TunnelError(
                t("porta local {porta} indisponível: {erro}", {{"porta", local_port}, {"erro", e}}));
        }
        // Set before the thread starts; otherwise the accept loop would exit at once and track
        // would refuse every socket.
        running_.store(true);
        // With local_port 0 the system picks the port, so the real one is read back and returned.
        const int port = listener->local_endpoint().port;
        {
            std::lock_guard hold(listeners_lock_);
            listeners_.push_back(listener);
            // The thread object is kept so stop can join it.
            accept_threads_.emplace_back(
                [self = shared_from_this(), listener, target] { self->accept_loop(listener, target); });
        }
        emit("forward", t("{addr} -> túnel -> {alvo}",
                          {{"addr", bind_host + ":" + std::to_string(port)}, {"alvo", target}}));
        return port;
    }

    // True from the first forward until stop, whatever the number of listeners.
    bool forwarding() const { return running_.load(); }

    ClientStats stats() const {
        std::lock_guard hold(stats_lock_);
        return stats_;
    }

    // Order matters: clearing the flag first makes track refuse new sockets, closing listeners
    // ends accept loops, closing the open set ends relays, and only the accept threads are joined;
    // connection threads are detached.
    void stop() {
        running_.store(false);
        std::vector<SocketPtr> listeners;
        std::vector<std::thread> threads;
        {
            std::lock_guard hold(listeners_lock_);
            // Swapped out under the lock and closed outside it, so closing never blocks track or
            // forward.
            listeners.swap(listeners_);
            threads.swap(accept_threads_);
        }
        for (const auto& listener : listeners) {
            close_quietly(listener);
        }
        std::set<SocketPtr> open;
        {
            std::lock_guard hold(open_lock_);
            open.swap(open_);
        }
        for (const auto& sock : open) {
            close_quietly(sock);
        }
        // A closed listener wakes its accept loop at once, so joining is short.
        for (auto& thread : threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    double renewal_interval() const { return renewal_interval_.load(); }

private:
    // True: positive answer; false: negative answer; no value: no valid answer in time.
    std::optional<bool> knock_once(double timeout) {
        // A fresh SPA per attempt; its state is what authenticates the answer below.
        const v3::BuiltSpa spa = v3::build_spa(client_priv_, client_pub_, server_pub_);
        try {
            Socket sock = Socket::connect_udp(host_, spa_port_);
            sock.set_timeout(timeout);
            const double sent_at = monotonic_seconds();
            sock.send_datagram(spa.packet);
            // The deadline counts from the send, so invalid replies never lengthen the total wait.
            const double deadline = sent_at + timeout;
            std::uint8_t buffer[ACK_BUFFER];
            // Each pass either answers or moves towards the deadline, so the loop is bounded.
            for (;;) {
                const std::size_t n = sock.recv(buffer, sizeof buffer);
                // Packets that do not open against this attempt's state are ignored rather than
                // taken as a refusal.
                if (const auto ack = v3::open_ack_full(ByteView(buffer, n), spa.state)) {
                    record_answer(*ack, monotonic_seconds() - sent_at);
                    return ack->ok;
                }
                emit("spa", t("resposta inválida/não autenticada ignorada"));
                // With a 2 s timeout and an invalid packet at 0.5 s, the socket timeout becomes
                // 1.5 s.
                const double left = deadline - monotonic_seconds();
                if (left <= 0) {
                    return std::nullopt;
                }
                sock.set_timeout(left);
            }
        } catch (const OsError&) {
            // Any OsError from connecting, sending or receiving counts as no answer, not as a
            // refusal.
            return std::nullopt;
        }
    }

    void record_answer(const v3::Ack3& ack, double rtt_seconds) {
        {
            std::lock_guard hold(stats_lock_);
            // Any valid answer, positive or negative, updates the last round-trip time.
            stats_.last_rtt_ms = rtt_seconds * 1000.0;
        }
        if (ack.ok && ack.window > 0) {
            // A 60 s window gives 45 s; a 400 s window gives 300 s, capped by the default
            // reknock_after to 240 s.
            const double window_based =
                std::max(MIN_RENEWAL, static_cast<double>(ack.window) * RENEWAL_SHARE);
            renewal_interval_.store(std::min(options_.reknock_after, window_based));
        }
    }

    void ensure_window() {
        // last_knock_ starts at minus infinity, so the first call always knocks; the knock's
        // result is ignored and the tunnel attempt decides.
        if (monotonic_seconds() - last_knock_.load() >= renewal_interval_.load()) {
            knock(options_.knock_timeout);
        }
    }

    void accept_loop(const SocketPtr& listener, const std::string& target) {
        while (running_.load()) {
            std::optional<Socket> accepted;
            try {
                accepted = listener->accept();
            } catch (const OsError&) {
                // The comment holds for the listener stop closes; any other accept error also ends
                // this loop.
                return;  // the listener was closed
            }
            if (!accepted) {
                continue;  // poll time-out: look at the running flag again
            }
            auto local = std::make_shared<Socket>(std::move(*accepted));
            // After stop, track has already closed the socket.
            if (!track(local)) {
                continue;
            }
            try {
                std::thread([self = shared_from_this(), local, target] {
                    self->pipe(local, target);
                }).detach();
            } catch (const std::system_error&) {
                // If no thread can be started, the accepted connection is dropped.
                untrack_and_close(local);
            }
        }
    }

    void pipe(const SocketPtr& local, const std::string& target) {
        SocketPtr tunnel;
        try {
            // Only Error types are caught and counted; each failure is reported through the
            // callback.
            Stream stream = open_stream_authorized(target);
            tunnel = stream.sock;
            if (track(tunnel)) {
                relay_counted(*local, *tunnel, *stream.channel);
            }
        } catch (const Error& e) {
            count_failure(e);
        }
        // Both are closed on every path; a null tunnel, left when opening failed, is skipped.
        untrack_and_close(local);
        untrack_and_close(tunnel);
    }

    void relay_counted(Socket& local, Socket& tunnel, crypto::SecureChannel& channel) {
        {
            std::lock_guard hold(stats_lock_);
            ++stats_.active_connections;
            ++stats_.total_connections;
        }
        try {
            // Clears any timeout on the accepted socket so an idle connection is not cut.
            local.set_timeout(std::nullopt);
            // The relay keeps going while running_ is true; the callback adds bytes to the counter
            // named by the direction.
            net::relay(
                local, tunnel, channel, [this] { return running_.load(); },
                [this](std::string_view direction, std::size_t bytes) {
                    std::lock_guard hold(stats_lock_);
                    (direction == "out" ? stats_.bytes_out : stats_.bytes_in) += bytes;
                });
        } catch (const std::exception&) {
            // A broken relay ends this connection only.
        }
        // Reached even when the relay throws, so active_connections returns to its earlier value.
        std::lock_guard hold(stats_lock_);
        --stats_.active_connections;
    }

    void count_failure(const Error& e) {
        {
            std::lock_guard hold(stats_lock_);
            ++stats_.failed_connections;
        }
        emit("forward", t("falhou: {erro}", {{"erro", e}}));
    }

    // Adds a socket to the set that stop closes; once stopped, closes it instead.
    bool track(const SocketPtr& sock) {
        {
            // running_ is checked and the set changed under the same lock stop uses to swap the
            // set out, so each socket either lands in what stop closes or is closed here.
            std::lock_guard hold(open_lock_);
            if (running_.load()) {
                open_.insert(sock);
                return true;
            }
        }
        close_quietly(sock);
        return false;
    }

    void untrack_and_close(const SocketPtr& sock) {
        if (!sock) {
            return;
        }
        {
            std::lock_guard hold(open_lock_);
            open_.erase(sock);
        }
        close_quietly(sock);
    }

    // Catches everything, since it runs inside connection threads and noexcept code.
    void emit(const std::string& scope, const std::string& text) const noexcept {
        try {
            if (on_event_) {
                on_event_(scope, text);
            }
        } catch (...) {
            // A failing observer must not break the client.
        }
    }

    const SecretBytes client_priv_;
    const Bytes client_pub_;
    const Bytes server_pub_;
    const std::string host_;
    const std::uint16_t spa_port_;
    const std::uint16_t tunnel_port_;
    const ClientEventCallback on_event_;
    // Not const because the constructor normalises knock_attempts.
    VpnClientOptions options_;

    std::mutex knock_lock_;
    // Atomic because ensure_window reads it without taking knock_lock_.
    std::atomic<double> renewal_interval_;
    std::atomic<double> last_knock_{-std::numeric_limits<double>::infinity()};  // never

    mutable std::mutex stats_lock_;
    ClientStats stats_;

    std::mutex open_lock_;
    std::set<SocketPtr> open_;

    std::atomic<bool> running_{false};
    std::mutex listeners_lock_;
    std::vector<SocketPtr> listeners_;
    std::vector<std::thread> accept_threads_;
};

VpnClient::VpnClient(ByteView client_priv, ByteView client_pub, ByteView server_pub, std::string gateway_host,
                     int spa_port, int tunnel_port, ClientEventCallback on_event, VpnClientOptions options)
    : core_(std::make_shared<Core>(client_priv, client_pub, server_pub, std::move(gateway_host), spa_port,
                                   tunnel_port, std::move(on_event), options)) {}

VpnClient::~VpnClient() {
    // Ends listeners and connections; Core itself lives on while detached connection threads hold
    // it.
    core_->stop();
}

bool VpnClient::knock(double timeout) {
    return core_->knock(timeout);
}

Stream VpnClient::open_stream(std::string_view target) {
    return core_->open_stream(target);
}

Stream VpnClient::open_stream_authorized(std::string_view target) {
    return core_->open_stream_authorized(target);
}

void VpnClient::probe(std::string_view target) {
    // Sends no knock; a tunnel that opens is closed at once.
    close_quietly(core_->open_stream(target).sock);
}

wg::TunnelConfig VpnClient::request_vpn(std::string_view private_key, bool ad_block) {
    return core_->request_vpn(private_key, ad_block);
}

int VpnClient::forward(int local_port, const std::string& target, const std::string& bind_host) {
    return core_->forward(local_port, target, bind_host);
}

bool VpnClient::forwarding() const {
    return core_->forwarding();
}

ClientStats VpnClient::stats() const {
    return core_->stats();
}

void VpnClient::stop() {
    core_->stop();
}

double VpnClient::renewal_interval() const {
    return core_->renewal_interval();
}

void keep_crypto_state_at_exit() {
    // OPENSSL_INIT_NO_ATEXIT keeps OpenSSL from registering its exit-time cleanup.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace tavro::client
