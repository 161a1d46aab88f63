// Tracked sockets and session maps under one lock.
#include "gateway/session_registry.h"

#include <algorithm>

namespace tavro::gateway {

SessionCounters::SessionCounters(Bytes client_pub_, std::string ip_, std::string target_, double started_)
    : client_pub(std::move(client_pub_)), ip(std::move(ip_)), target(std::move(target_)), started(started_) {}

void SessionCounters::add(std::string_view direction, std::uint64_t n) {
    // Any direction other than exactly "out" counts toward bytes_from_client. Relaxed ordering is
    // enough because each counter is a standalone tally and snapshot() only needs some recent
    // value.
    auto& counter = direction == "out" ? bytes_to_client : bytes_from_client;
    counter.fetch_add(n, std::memory_order_relaxed);
}

void SessionRegistry::reopen() {
    std::lock_guard guard(lock_);
    closed_ = false;
}

bool SessionRegistry::track(const SocketPtr& sock) {
    std::lock_guard guard(lock_);
    // After close_all() nothing is recorded, so a false return tells the caller that no later
    // close_all() will hand this socket out for closing.
    if (closed_) return false;
    // Keyed by the raw pointer, so tracking the same socket twice still leaves a single entry.
    tracked_[sock.get()] = sock;
    return true;
}

void SessionRegistry::untrack(const SocketPtr& sock) {
    std::lock_guard guard(lock_);
    tracked_.erase(sock.get());
}

void SessionRegistry::enter(const SocketPtr& conn, const SocketPtr& target,
                            std::shared_ptr<SessionCounters> counters) {
    std::lock_guard guard(lock_);
    // next_order_ numbers sessions in entry order. Entering the same conn again replaces the old
    // session, and the replacement gets a fresh, later order.
    sessions_[conn.get()] = Session{next_order_++, conn, target, std::move(counters)};
}

void SessionRegistry::leave(const SocketPtr& conn) {
    std::lock_guard guard(lock_);
    sessions_.erase(conn.get());
}

std::vector<SocketPtr> SessionRegistry::close_all() {
    std::lock_guard guard(lock_);
    closed_ = true;
    std::vector<SocketPtr> taken;
    taken.reserve(tracked_.size());
    // Moving out leaves null pointers in the map, which the clear on the next line discards. The
    // caller closes the returned sockets after the lock is released.
    for (auto& [key, sock] : tracked_) taken.push_back(std::move(sock));
    tracked_.clear();
    // Sessions are dropped as well, so snapshot() and active() report nothing after a stop.
    sessions_.clear();
    return taken;
}

std::vector<SocketPtr> SessionRegistry::sockets_of(const IdentitySet& identities) const {
    std::vector<SocketPtr> found;
    std::lock_guard guard(lock_);
    for (const auto& [key, session] : sessions_) {
        if (!identities.contains(session.counters->client_pub)) continue;
        found.push_back(session.conn);
        // A session may have no target socket, so only a non-null target is added.
        if (session.target) found.push_back(session.target);
    }
    return found;
}

std::vector<SessionInfo> SessionRegistry::snapshot() const {
    std::vector<std::pair<std::uint64_t, SessionInfo>> ordered;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, session] : sessions_) {
            const auto& c = *session.counters;
            // Values are copied under the lock. The sort then runs after the lock is released to
            // keep the hold short.
            ordered.emplace_back(
                session.order, SessionInfo{c.client_pub, c.ip, c.target, c.started, c.bytes_to_client.load(),
                                           c.bytes_from_client.load()});
        }
    }
    // The map iterates in pointer-address order, so sorting on the stored order restores entry
    // order, e.g. sessions entered as 0, 1, 2 come out in that sequence whatever their addresses.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SessionInfo> infos;
    infos.reserve(ordered.size());
    for (auto& entry : ordered) infos.push_back(std::move(entry.second));
    return infos;
}

std::size_t SessionRegistry::active() const {
    std::lock_guard guard(lock_);
    return sessions_.size();
}

}  // namespace tavro::gateway
