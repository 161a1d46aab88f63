// POSIX implementation of Socket. Every call holds the shared lock of the
// socket's state while it uses the descriptor; hard_close shuts the socket
// down first (waking blocked calls) and closes under the exclusive lock, so a
// descriptor number is never reused under a thread still inside a call.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <utility>

#include "platform/ip_address.h"
#include "platform/socket.h"
#include "protocol/errors.h"

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0  // platforms without it get SO_NOSIGPIPE on each socket instead
#endif

namespace tavro::platform {

// The shared_mutex lets any number of calls use fd under shared locks, while only the final close
// takes the exclusive lock.
struct Socket::Shared {
    explicit Shared(Handle h) : fd(h) {}
    std::shared_mutex lock;
    Handle fd;                         // valid while `closed` is false; changed under the exclusive lock
    bool closed = false;               // guarded by `lock`
    // Atomic so closing() can read it without the lock. It is set before the shutdown, so a call
    // the shutdown wakes can tell closure from an ordinary error.
    std::atomic<bool> closing{false};  // set once hard_close has begun
};

namespace {

[[noreturn]] void throw_error(int err) {
    const std::string text = std::system_category().message(err);
    switch (err) {
        // A blocking socket whose SO_RCVTIMEO or SO_SNDTIMEO runs out fails with EAGAIN or
        // EWOULDBLOCK, so those mean time-out here. The #if avoids a duplicate case label where
        // the two are equal.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case ETIMEDOUT:
            throw TimeoutError("timed out");
        case ECONNRESET:
        case ECONNREFUSED:
        case ECONNABORTED:
        case EPIPE:
            throw ConnectionError(text);
        default:
            throw OsError(text);
    }
}

[[noreturn]] void throw_closed() {
    // A closed socket reports the system text for EBADF, as an OsError.
    throw OsError(std::system_category().message(EBADF));
}

// Owns a descriptor until it is handed to a Socket.
class UniqueFd {
public:
    // Closes the descriptor on every path that does not release it, such as a failed bind or
    // connect in the address loops.
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

AddrInfoList resolve(const std::string& host, std::uint16_t port, int socktype, int flags,
                     int family = AF_UNSPEC) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = socktype;
    // The service is a port number in text, so AI_NUMERICSERV skips any service-name lookup.
    hints.ai_flags = flags | AI_NUMERICSERV;
    const std::string service = std::to_string(port);
    addrinfo* list = nullptr;
    // An empty host passes null. With AI_PASSIVE that means the wildcard addresses; without it,
    // the loopback ones.
    const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list);
    // EAI_SYSTEM means the cause is in errno; other codes get their own text from gai_strerror.
    if (rc == EAI_SYSTEM) throw_error(errno);
    if (rc != 0) throw OsError(gai_strerror(rc));
    return AddrInfoList(list);
}

int open_socket(int family, int type) {
#ifdef SOCK_CLOEXEC
    // Close-on-exec keeps sockets from being inherited by programs this process starts.
    return ::socket(family, type | SOCK_CLOEXEC, 0);
#else
    const int fd = ::socket(family, type, 0);
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#endif
}

void set_int_option(int fd, int level, int name, int value) {
    ::setsockopt(fd, level, name, &value, sizeof value);
}

// Options every socket gets: no SIGPIPE where sends cannot ask for that, and
// dual-stack IPv6 so that "::" also serves IPv4 peers.
void prepare(int fd, int family) {
#ifdef SO_NOSIGPIPE
    set_int_option(fd, SOL_SOCKET, SO_NOSIGPIPE, 1);
#endif
    if (family == AF_INET6) set_int_option(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
}

int to_poll_ms(double seconds) {
    // Written as !(seconds > 0) so that zero, negatives and NaN all give 0, a poll that does not
    // wait.
    if (!(seconds > 0)) return 0;
    // Rounds up, so a tiny positive wait such as 0.0001 s still gives 1 ms instead of 0. Very long
    // waits clamp to INT_MAX.
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// poll() for `events`, restarted after signals with the time still left.
// Negative `timeout_ms` waits forever. Returns revents, 0 on time-out.
short poll_for(int fd, short events, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, timeout_ms);
        // revents may be POLLERR or POLLHUP instead of the events asked for; callers treat any
        // nonzero result as ready.
        if (rc > 0) return p.revents;
        if (rc == 0) return 0;
        if (errno != EINTR) throw_error(errno);
        if (timeout_ms >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // After a signal, only the remaining time is waited: a 1000 ms wait interrupted after
            // 400 ms goes on for about 600.
            timeout_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
    }
}

void set_blocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) throw_error(errno);
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    // F_SETFL is skipped when the flag is already as wanted.
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0) throw_error(errno);
}

// Connects `fd` within the time-out; returns 0 or the errno of the failure.
int connect_within(int fd, const addrinfo& ai, std::optional<double> timeout) {
    // Non-blocking, so connect returns at once with EINPROGRESS and poll can bound the wait.
    set_blocking(fd, false);
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
        // An interrupted connect goes on in the background, so EINTR is handled like EINPROGRESS.
        if (errno != EINPROGRESS && errno != EINTR) return errno;
        const int wait_ms = timeout ? to_poll_ms(*timeout) : -1;
        // Writability means the attempt has finished, whether or not it worked; SO_ERROR then
        // tells which.
        if (poll_for(fd, POLLOUT, wait_ms) == 0) return ETIMEDOUT;
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
        if (err != 0) return err;
    }
    // Only a successful connect is made blocking again. A failed descriptor is discarded by the
    // caller's UniqueFd.
    set_blocking(fd, true);
    return 0;
}

using Binder = int (*)(int fd, const addrinfo& ai, int backlog);

// Opens a socket on the first resolved address that `bind_step` accepts.
int open_bound(const std::string& host, std::uint16_t port, int socktype, int flags, Binder bind_step,
               int backlog) {
    const AddrInfoList list = resolve(host, port, socktype, flags);
    int last_error = EADDRNOTAVAIL;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        UniqueFd fd(open_socket(ai->ai_family, socktype));
        if (fd.get() < 0) {
            last_error = errno;
            continue;
        }
        prepare(fd.get(), ai->ai_family);
        const int err = bind_step(fd.get(), *ai, backlog);
        if (err == 0) return fd.release();
        last_error = err;
    }
    // Each failure overwrites last_error, so the error thrown is the one from the last address
    // tried.
    throw_error(last_error);
}

int bind_and_listen(int fd, const addrinfo& ai, int backlog) {
    // Set before bind so a restarted listener can take a port whose old connections are still in
    // TIME_WAIT.
    set_int_option(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (::bind(fd, ai.ai_addr, ai.ai_addrlen) != 0) return errno;
    if (::listen(fd, backlog) != 0) return errno;
    return 0;
}

// Same signature as bind_and_listen so open_bound can take it; the backlog is ignored.
int bind_only(int fd, const addrinfo& ai, int /*backlog*/) {
    return ::bind(fd, ai.ai_addr, ai.ai_addrlen) == 0 ? 0 : errno;
}

int connect_only(int fd, const addrinfo& ai, int /*backlog*/) {
    return ::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0 ? 0 : errno;
}

timeval to_timeval(std::optional<double> seconds) {
    timeval tv{};
    if (!seconds) return tv;  // zero means "no time-out"
    const auto us = static_cast<long long>(std::ceil(std::max(*seconds, 0.0) * 1e6));
    const long long clamped = std::max(us, 1LL);  // a zero would mean blocking forever
    // 1.5 s gives 1,500,000 µs, split into 1 second and 500,000 microseconds; 0 s clamps to 1 µs.
    tv.tv_sec = static_cast<time_t>(clamped / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(clamped % 1000000);
    return tv;
}

}  // namespace

template <typename Op>
auto Socket::with_handle(Op&& op) const {
    // A default-constructed or moved-from Socket has no state and counts as closed.
    if (!shared_) throw_closed();
    // The shared lock is held across op, blocking calls included. hard_close's exclusive lock
    // therefore cannot close the descriptor until op returns.
    std::shared_lock lock(shared_->lock);
    // closing is checked after locking, so no new call starts once hard_close has begun.
    if (shared_->closed || shared_->closing.load()) throw_closed();
    return op(shared_->fd);
}

bool Socket::closing() const noexcept {
    return !shared_ || shared_->closing.load();
}

Socket::Socket() noexcept = default;

Socket::Socket(Handle h) : shared_(std::make_unique<Shared>(h)) {}

Socket::~Socket() {
    // Destruction shuts the socket down and closes it, waiting for any call still inside
    // with_handle.
    hard_close();
}

Socket::Socket(Socket&& other) noexcept = default;

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The current descriptor is closed first so it does not leak when replaced.
        hard_close();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

// Each address gets its own socket and the full time-out, so with several addresses the total wait
// can exceed `timeout`.
Socket Socket::connect_tcp(const std::string& host, std::uint16_t port, std::optional<double> timeout) {
    const AddrInfoList list = resolve(host, port, SOCK_STREAM, 0);
    int last_error = EADDRNOTAVAIL;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        UniqueFd fd(open_socket(ai->ai_family, SOCK_STREAM));
        if (fd.get() < 0) {
            last_error = errno;
            continue;
        }
        prepare(fd.get(), ai->ai_family);
        last_error = connect_within(fd.get(), *ai, timeout);
        if (last_error == 0) return Socket(fd.release());
    }
    throw_error(last_error);
}

Socket Socket::listen_tcp(const std::string& host, std::uint16_t port, int backlog) {
    return Socket(open_bound(host, port, SOCK_STREAM, AI_PASSIVE, bind_and_listen, backlog));
}

Socket Socket::bind_udp(const std::string& host, std::uint16_t port) {
    return Socket(open_bound(host, port, SOCK_DGRAM, AI_PASSIVE, bind_only, 0));
}

Socket Socket::connect_udp(const std::string& host, std::uint16_t port) {
    // Without AI_PASSIVE an empty host means loopback. connect fixes the peer so that only its
    // datagrams arrive.
    return Socket(open_bound(host, port, SOCK_DGRAM, 0, connect_only, 0));
}

bool Socket::is_open() const {
    return !closing();
}

std::optional<Socket> Socket::accept(Endpoint* peer) {
    return with_handle([&](int fd) -> std::optional<Socket> {
        for (;;) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
#ifdef SOCK_CLOEXEC
            const int conn = ::accept4(fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
#else
            const int conn = ::accept(fd, reinterpret_cast<sockaddr*>(&addr), &len);
            if (conn >= 0) ::fcntl(conn, F_SETFD, FD_CLOEXEC);
#endif
            if (conn >= 0) {
                Socket accepted(conn);
                prepare(conn, addr.ss_family);
                // Linux copies the listener's time-outs to the new socket; it starts blocking here.
                accepted.set_timeout(std::nullopt);
                if (peer != nullptr) *peer = to_endpoint(addr);
                return accepted;
            }
            const int err = errno;
            // A call woken by hard_close's shutdown reports a closed socket. This is checked
            // before EAGAIN so it is not taken for a time-out.
            if (closing()) throw_closed();
            // EAGAIN here means the listener's receive time-out ran out, which is reported as no
            // connection.
            if (err == EAGAIN || err == EWOULDBLOCK) return std::nullopt;
            // A connection that died in the queue is not the listener's failure.
            if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
            throw_error(err);
        }
    });
}

bool Socket::wait_readable(double seconds) {
    return with_handle([&](int fd) {
        // Zero or negative seconds poll without waiting.
        const short revents = poll_for(fd, POLLIN, to_poll_ms(seconds));
        if (closing()) throw_closed();
        return revents != 0;
    });
}

std::size_t Socket::recv(std::uint8_t* data, std::size_t size) {
    return with_handle([&](int fd) -> std::size_t {
        for (;;) {
            const ssize_t n = ::recv(fd, data, size, 0);
            // After hard_close's shutdown, recv returns 0 or fails. The check turns either result
            // into the closed error, not an end of stream.
            if (closing()) throw_closed();
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throw_error(errno);
        }
    });
}

void Socket::send_all(ByteView data) {
    with_handle([&](int fd) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            // MSG_NOSIGNAL makes a vanished peer give EPIPE, a ConnectionError, instead of a
            // SIGPIPE. Partial sends loop until every byte is out.
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (closing()) throw_closed();
            if (n < 0) {
                if (errno == EINTR) continue;
                throw_error(errno);
            }
            sent += static_cast<std::size_t>(n);
        }
    });
}

std::size_t Socket::recv_from(std::uint8_t* data, std::size_t size, Endpoint* from) {
    return with_handle([&](int fd) -> std::size_t {
        for (;;) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            const ssize_t n = ::recvfrom(fd, data, size, 0, reinterpret_cast<sockaddr*>(&addr), &len);
            if (closing()) throw_closed();
            if (n >= 0) {
                if (from != nullptr) *from = to_endpoint(addr);
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) throw_error(errno);
        }
    });
}

void Socket::send_to(ByteView data, const Endpoint& to) {
    with_handle([&](int fd) {
        sockaddr_storage own{};
        socklen_t own_len = sizeof own;
        // The socket's own family decides which addresses resolution may return.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_len) != 0) throw_error(errno);
        // An IPv6 socket reaches IPv4 peers through mapped addresses.
        const int flags = own.ss_family == AF_INET6 ? AI_V4MAPPED : 0;
        // Only the first resolved address is used. On an IPv6 socket, AI_V4MAPPED lets an
        // IPv4-only host come back as an IPv4-mapped IPv6 address.
        const AddrInfoList list = resolve(to.host, to.port, SOCK_DGRAM, flags, own.ss_family);
        for (;;) {
            const ssize_t n =
                ::sendto(fd, data.data(), data.size(), MSG_NOSIGNAL, list->ai_addr, list->ai_addrlen);
            if (closing()) throw_closed();
            if (n >= 0) return;
            if (errno != EINTR) throw_error(errno);
        }
    });
}

void Socket::send_datagram(ByteView data) {
    with_handle([&](int fd) {
        for (;;) {
            // One send per datagram: a datagram is never split, so there is no loop over partial
            // counts.
            const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (closing()) throw_closed();
            if (n >= 0) return;
            if (errno != EINTR) throw_error(errno);
        }
    });
}

void Socket::set_timeout(std::optional<double> seconds) {
    // Converted before locking; the same value serves both receives and sends.
    const timeval tv = to_timeval(seconds);
    with_handle([&](int fd) {
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) throw_error(errno);
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) throw_error(errno);
    });
}

void Socket::set_option_int(int level, int name, int value) {
    // Locks directly instead of using with_handle, so it never throws and still works after
    // closing has begun.
    if (!shared_) return;
    std::shared_lock lock(shared_->lock);
    if (!shared_->closed) set_int_option(shared_->fd, level, name, value);
}

void Socket::set_nodelay(bool on) {
    set_option_int(IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

void Socket::shutdown_write() noexcept {
    if (!shared_) return;
    std::shared_lock lock(shared_->lock);
    if (!shared_->closed) ::shutdown(shared_->fd, SHUT_WR);
}

void Socket::hard_close() noexcept {
    if (!shared_) return;
    {
        // Under the shared lock so the descriptor cannot be closed (and reused) meanwhile.
        std::shared_lock lock(shared_->lock);
        // A hard_close that comes after the first has finished returns here.
        if (shared_->closed) return;
        // closing is published before the shutdown, so every call the shutdown wakes sees the
        // socket as closing.
        shared_->closing.store(true);
        ::shutdown(shared_->fd, SHUT_RDWR);
    }
    // Blocked calls have woken up; wait for them to leave, then close once.
    std::unique_lock lock(shared_->lock);
    // Two concurrent callers can both pass the first phase; this re-check lets only one of them
    // close the descriptor.
    if (shared_->closed) return;
    ::close(shared_->fd);
    // Storing -1 along with closed keeps native_handle and later calls from using the old number.
    shared_->fd = -1;
    shared_->closed = true;
}

Endpoint Socket::local_endpoint() const {
    return with_handle([](int fd) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) throw_error(errno);
        return to_endpoint(addr);
    });
}

Endpoint Socket::peer_endpoint() const {
    return with_handle([](int fd) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) throw_error(errno);
        return to_endpoint(addr);
    });
}

Socket::Handle Socket::native_handle() const {
    // Gives -1 for a socket with no state or one already closed.
    if (!shared_) return -1;
    std::shared_lock lock(shared_->lock);
    return shared_->closed ? -1 : shared_->fd;
}

// With the defaults, a silent peer is dropped after about 30 + 3 * 10 = 60 seconds: 30 s idle,
// then 3 probes 10 s apart.
void enable_keepalive(Socket& sock, int idle, int interval, int count) noexcept {
    sock.set_option_int(SOL_SOCKET, SO_KEEPALIVE, 1);
#if defined(TCP_KEEPIDLE)
    sock.set_option_int(IPPROTO_TCP, TCP_KEEPIDLE, idle);
#elif defined(TCP_KEEPALIVE)
    // TCP_KEEPALIVE names the idle-time option where TCP_KEEPIDLE is absent; options a platform
    // lacks are skipped.
    sock.set_option_int(IPPROTO_TCP, TCP_KEEPALIVE, idle);
#endif
#ifdef TCP_KEEPINTVL
    sock.set_option_int(IPPROTO_TCP, TCP_KEEPINTVL, interval);
#endif
#ifdef TCP_KEEPCNT
    sock.set_option_int(IPPROTO_TCP, TCP_KEEPCNT, count);
#endif
}

}  // namespace tavro::platform
