// Test helpers for the gateway, reusable by other suites: a scripted client
// that speaks the knock and tunnel protocols from the protocol functions, an
// event recorder, a controllable clock, a target service and raw TCP
// connections from chosen 127.0.0.x source addresses.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gateway/event_sink.h"
#include "gateway/firewall.h"
#include "gateway/gateway.h"
#include "platform/socket.h"
#include "protocol/bytes.h"
#include "protocol/crypto/identity.h"
#include "protocol/crypto/random.h"
#include "protocol/crypto/secure_channel.h"
#include "protocol/v3/handshake.h"
#include "protocol/v3/knock.h"
#include "support/echo_server.h"

namespace tavro::gateway::testing {

// Generous bound for waiting on something that normally happens at once.
inline constexpr double WAIT_SECONDS = 20.0;

// Collects (scope, text) events from any thread.
class EventLog {
public:
    EventCallback callback();
    std::vector<std::pair<std::string, std::string>> all() const;
    std::vector<std::string> texts(const std::string& scope) const;
    bool contains(const std::string& scope, const std::string& text) const;
    std::size_t count(const std::string& scope, const std::string& text) const;
    // Waits (bounded) until the event has been seen `times` times.
    bool wait_for(const std::string& scope, const std::string& text, std::size_t times = 1,
                  double seconds = WAIT_SECONDS) const;
    void clear();

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// A clock that moves only when told to; usable as monotonic or wall clock.
class ManualClock {
public:
    explicit ManualClock(double start) : now_(start) {}
    double now() const { return now_.load(); }
    void advance(double seconds) { now_.store(now_.load() + seconds); }
    void set(double value) { now_.store(value); }
    std::function<double()> function() {
        return [this] { return now(); };
    }

private:
    std::atomic<double> now_;
};

// Records firewall calls; can be told to fail.
class RecordingFirewall final : public Firewall {
public:
    void setup() override;
    void allow(const std::string& ip, int seconds) override;
    void revoke(const std::string& ip) override;
    void teardown() override;
    std::vector<std::string> calls() const;

    std::atomic<bool> fail_setup{false};
    std::atomic<bool> fail_allow{false};
    std::atomic<bool> fail_revoke{false};
    std::atomic<bool> fail_teardown{false};

private:
    void record(std::string call);
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

// The gateway's own key pair.
struct ServerIdentity {
    crypto::IdentityPair pair = crypto::gen_identity();
    ByteView priv() const { return pair.priv.view(); }
    const Bytes& pub() const { return pair.pub; }
};

// Build environment whose clock reads `unix_time`.
crypto::BuildEnv env_at(std::int64_t unix_time);

// An open tunnel after a complete handshake.
struct ClientTunnel {
    std::shared_ptr<platform::Socket> sock;
    std::unique_ptr<crypto::SecureChannel> channel;

    void send(ByteView data);
    // One frame's payload (empty = end of stream); throws on a closed tunnel.
    Bytes receive();
};

// A client identity that knocks and opens tunnels like the real client.
class ScriptedClient {
public:
    explicit ScriptedClient(Bytes server_pub, crypto::IdentityPair identity = crypto::gen_identity());

    const Bytes& pub() const { return identity_.pub; }
    ByteView priv() const { return identity_.priv.view(); }

    // A v3 knock and the state needed to open its answer.
    v3::BuiltSpa build_knock(const crypto::BuildEnv& env = crypto::default_env(), int action = 1) const;
    // Sends a knock from `source` and waits for the answer (no value: none came).
    std::optional<v3::Ack3> knock(std::uint16_t spa_port, const std::string& source = "127.0.0.1",
                                  double wait = 5.0) const;

    // A legacy v2 knock.
    Bytes build_v2_knock(const crypto::BuildEnv& env = crypto::default_env(), int action = 1) const;

    // The HELLO3 for `target`; the handshake state is kept for finish().
    v3::ClientHandshake build_hello(const std::string& target,
                                    const crypto::BuildEnv& env = crypto::default_env()) const;

    // Connects, sends `hello`, and completes the v3 handshake. No value when
    // the gateway closed the connection or its reply did not verify.
    std::optional<ClientTunnel> open_tunnel(std::uint16_t tunnel_port, const v3::ClientHandshake& hs) const;
    std::optional<ClientTunnel> open_tunnel(std::uint16_t tunnel_port, const std::string& target,
                                            const crypto::BuildEnv& env = crypto::default_env()) const;

    // The same for a legacy v2 tunnel.
    std::optional<ClientTunnel> open_v2_tunnel(std::uint16_t tunnel_port, const std::string& target,
                                               const crypto::BuildEnv& env = crypto::default_env()) const;

private:
    Bytes server_pub_;
    crypto::IdentityPair identity_;
};

// True when the peer closed `sock` without sending anything more (bounded wait).
bool closed_without_reply(platform::Socket& sock, double seconds = WAIT_SECONDS);

using tavro::testing::EchoServer;

// A TCP connection from a chosen local source address (POSIX only).
class RawTcp {
public:
    RawTcp(const std::string& source, const std::string& host, std::uint16_t port);
    ~RawTcp();
    RawTcp(const RawTcp&) = delete;
    RawTcp& operator=(const RawTcp&) = delete;
    bool connected() const { return fd_ >= 0; }
    // True when the gateway closed the connection (bounded wait).
    bool closed_by_peer(double seconds = WAIT_SECONDS);

private:
    int fd_ = -1;
};

// Polls `condition` every few milliseconds, at most `seconds` long.
bool eventually(const std::function<bool()>& condition, double seconds = WAIT_SECONDS);

}  // namespace tavro::gateway::testing
