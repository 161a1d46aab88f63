// Live tunnel bookkeeping: every socket a thread may block on (tunnel and
// target connections) and the relayed sessions the local gateway page shows.
// stop() and revocation close sockets taken from here to wake their threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/admission_windows.h"
#include "platform/socket.h"
#include "protocol/bytes.h"

namespace tavro::gateway {

using SocketPtr = std::shared_ptr<platform::Socket>;

// Counters of one relayed session; each relay direction writes only its own
// counter, and sessions() reads both from another thread.
class SessionCounters {
public:
    SessionCounters(Bytes client_pub, std::string ip, std::string target, double started);

    // "out": bytes sent to the client; any other direction: bytes from it.
    void add(std::string_view direction, std::uint64_t n);

    const Bytes client_pub;
    const std::string ip;
    const std::string target;
    const double started;
    std::atomic<std::uint64_t> bytes_to_client{0};
    std::atomic<std::uint64_t> bytes_from_client{0};
};

// The public view of a session at the moment it was taken.
struct SessionInfo {
    Bytes client_pub;
    std::string ip;
    std::string target;
    double started = 0;
    std::uint64_t bytes_to_client = 0;
    std::uint64_t bytes_from_client = 0;
};

class SessionRegistry {
public:
    // Accepts tracking again after a stop.
    void reopen();
    // False (and nothing tracked) once the gateway has stopped.
    bool track(const SocketPtr& sock);
    void untrack(const SocketPtr& sock);

    // Enters a relayed session keyed by its tunnel connection.
    void enter(const SocketPtr& conn, const SocketPtr& target, std::shared_ptr<SessionCounters> counters);
    void leave(const SocketPtr& conn);

    // Takes every tracked socket, empties the registry and refuses further
    // tracking until reopen().
    std::vector<SocketPtr> close_all();
    // Tunnel and target sockets of the sessions of the given identities.
    std::vector<SocketPtr> sockets_of(const IdentitySet& identities) const;

    std::vector<SessionInfo> snapshot() const;
    std::size_t active() const;

private:
    struct Session {
        std::uint64_t order;
        SocketPtr conn;
        SocketPtr target;
        std::shared_ptr<SessionCounters> counters;
    };

    mutable std::mutex lock_;
    bool closed_ = false;
    std::uint64_t next_order_ = 0;
    std::map<const platform::Socket*, SocketPtr> tracked_;
    std::map<const platform::Socket*, Session> sessions_;
};

}  // namespace tavro::gateway
