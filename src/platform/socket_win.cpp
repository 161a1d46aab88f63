// Winsock implementation of Socket. Calls hold the shared lock of the socket's
// state while they use the handle. Only closesocket() cancels a blocked
// Winsock call, so hard_close shuts down and closes at once instead of waiting
// for calls to leave first; it then takes the exclusive lock so that no call
// is still inside the old handle when hard_close returns.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <winsock2.h>  // before windows.h, which would pull in the old winsock.h
#include <ws2tcpip.h>
#include <mstcpip.h>   // needs the types of the two above
#include <windows.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <utility>

#include "platform/ip_address.h"
#include "platform/socket.h"
#include "protocol/errors.h"

#ifdef _MSC_VER
#pragma comment(lib, "ws2_32.lib")
#endif

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace tavro::platform {

// Per-socket state sits behind a unique_ptr, so a default-constructed or moved-from Socket has
// none, and every method checks shared_ before using it. `closed` changes only under the exclusive
// lock in hard_close. `closing` and `released` are atomics because hard_close sets them while
// other calls may hold the shared lock.
struct Socket::Shared {
    explicit Shared(Handle h) : handle(h) {}
    std::shared_mutex lock;
    Handle handle;
    bool closed = false;                       // guarded by `lock`
    // with_handle refuses to start a call once this is set. Each call checks it again after
    // Winsock returns, so a call cancelled by the close reports the closed error instead of
    // whatever Winsock returned.
    std::atomic<bool> closing{false};          // set once hard_close has begun
    // exchange() in hard_close lets closesocket() run at most once, even when two threads reach
    // the first phase of hard_close together.
    std::atomic<bool> released{false};         // closesocket() has run
    // Holds the value from to_ms: 0 means no time-out, and accept() then blocks inside ::accept.
    std::atomic<DWORD> receive_timeout_ms{0};  // accept() ignores SO_RCVTIMEO, so it waits by itself
};

namespace {

SOCKET native(Socket::Handle h) {
    return static_cast<SOCKET>(h);
}

// Maps a Winsock error code to the library's exceptions. Would-block and timed-out become
// TimeoutError. Resets, refusals, aborts and shutdown become ConnectionError carrying the system
// message. Any other code becomes OsError.
[[noreturn]] void throw_error(int err) {
    const std::string text = std::system_category().message(err);
    switch (err) {
        case WSAEWOULDBLOCK:
        case WSAETIMEDOUT:
            throw TimeoutError("timed out");
        case WSAECONNRESET:
        case WSAECONNREFUSED:
        case WSAECONNABORTED:
        case WSAESHUTDOWN:
        case WSAENETRESET:
            throw ConnectionError(text);
        default:
            throw OsError(text);
    }
}

[[noreturn]] void throw_last_error() {
    throw_error(WSAGetLastError());
}

// Every call on a closed or closing socket throws this error, worded with the system message for
// "not a socket".
[[noreturn]] void throw_closed() {
    throw OsError(std::system_category().message(WSAENOTSOCK));
}

// WSAStartup once per process, WSACleanup at exit.
class WinsockSession {
public:
    // Requests Winsock 2.2. WSAStartup returns its error code directly rather than through
    // WSAGetLastError, so rc itself is thrown.
    WinsockSession() {
        WSADATA data{};
        const int rc = WSAStartup(MAKEWORD(2, 2), &data);
        if (rc != 0) throw_error(rc);
    }
    ~WinsockSession() { WSACleanup(); }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
};

// The function-local static starts Winsock once, on first use and thread-safely. Its destructor
// runs WSACleanup at exit. If the constructor throws, the static stays uninitialized and the next
// call tries again.
void ensure_winsock() {
    static const WinsockSession session;
}

// Owns a handle until it is handed to a Socket.
class UniqueSocket {
public:
    // Closes the socket on destruction unless release() was called, so each failed attempt in the
    // address loops closes its socket as the loop moves on.
    explicit UniqueSocket(SOCKET s) : s_(s) {}
    ~UniqueSocket() {
        if (s_ != INVALID_SOCKET) ::closesocket(s_);
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;
    SOCKET get() const { return s_; }
    SOCKET release() { return std::exchange(s_, INVALID_SOCKET); }

private:
    SOCKET s_;
};

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// AI_NUMERICSERV is always added because the port is passed as decimal text, e.g. 443 becomes
// "443". An empty host becomes a null node name: with AI_PASSIVE that is the wildcard address,
// without it loopback. getaddrinfo returns its error code directly, and that code is thrown.
AddrInfoList resolve(const std::string& host, std::uint16_t port, int socktype, int flags,
                     int family = AF_UNSPEC) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = socktype;
    hints.ai_flags = flags | AI_NUMERICSERV;
    const std::string service = std::to_string(port);
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) throw_error(rc);
    return AddrInfoList(list);
}

// Not inherited by child processes, like CLOEXEC elsewhere.
SOCKET open_socket(int family, int type) {
    return ::WSASocketW(family, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

// The setsockopt result is not checked, so a failed option leaves the socket unchanged without an
// error.
void set_int_option(SOCKET s, int level, int name, int value) {
    ::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// A value of 0 means no time-out for both directions. accept() uses this to clear time-outs an
// accepted socket inherits.
void set_timeouts(SOCKET s, DWORD ms) {
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}

// Dual-stack IPv6, so that "::" also serves IPv4 peers (Windows defaults to IPv6 only).
void prepare(SOCKET s, int family) {
    if (family == AF_INET6) set_int_option(s, IPPROTO_IPV6, IPV6_V6ONLY, 0);
}

// Without this, an ICMP "port unreachable" for an earlier datagram makes the
// next receive on the socket fail with a reset.
void ignore_udp_resets(SOCKET s) {
    BOOL report = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
}

// Worked values: nullopt gives 0; 1.5 s gives 1500; 0.0001 s gives ceil(0.1) = 1. Zero or negative
// seconds also end at 1, so an explicit zero still times out almost at once. Huge values are
// clamped just below MAXDWORD.
DWORD to_ms(std::optional<double> seconds) {
    if (!seconds) return 0;  // zero means "no time-out"
    const double ms = std::ceil(std::max(*seconds, 0.0) * 1000.0);
    if (ms >= static_cast<double>(MAXDWORD - 1)) return MAXDWORD - 1;
    return std::max<DWORD>(static_cast<DWORD>(ms), 1);  // a zero would mean blocking forever
}

// Waits for readability (or writability) with select(); `ms` < 0 waits forever.
// Returns false on time-out; `failed` reports a failed connect.
bool select_one(SOCKET s, bool for_write, long long ms, bool* failed = nullptr) {
    // The except set is watched as well because a failed non-blocking connect is reported there,
    // not in the write set. Windows select ignores its first argument, hence the 0. Worked
    // example: ms = 2500 gives tv = 2 s and 500000 µs. rc > 0 means the socket is ready or has an
    // exception.
    fd_set main_set;
    fd_set except_set;
    FD_ZERO(&main_set);
    FD_ZERO(&except_set);
    FD_SET(s, &main_set);
    FD_SET(s, &except_set);
    timeval tv{};
    tv.tv_sec = static_cast<long>(ms / 1000);
    tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
    const int rc = ::select(0, for_write ? nullptr : &main_set, for_write ? &main_set : nullptr, &except_set,
                            ms < 0 ? nullptr : &tv);
    if (rc == SOCKET_ERROR) throw_last_error();
    if (failed != nullptr) *failed = FD_ISSET(s, &except_set) != 0;
    return rc > 0;
}

// Non-positive values and NaN (for which !(NaN > 0) is true) give 0, which makes select poll
// without waiting. Example: 0.0015 s gives ceil(1.5) = 2 ms.
long long to_select_ms(double seconds) {
    if (!(seconds > 0)) return 0;
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= static_cast<double>(LONG_MAX) ? LONG_MAX : static_cast<long long>(ms);
}

void set_blocking(SOCKET s, bool blocking) {
    u_long nonblocking = blocking ? 0 : 1;
    if (::ioctlsocket(s, FIONBIO, &nonblocking) != 0) throw_last_error();
}

// Connects within the time-out; returns 0 or the Winsock error of the failure.
int connect_within(SOCKET s, const addrinfo& ai, std::optional<double> timeout) {
    // The socket is made non-blocking so select can bound the wait; with no time-out, -1 makes
    // select wait forever. WSAEWOULDBLOCK means the connect is in progress. On failure SO_ERROR
    // holds the reason, and WSAECONNREFUSED is returned if it reads 0. Only success switches the
    // socket back to blocking; on failure the caller's UniqueSocket closes it.
    set_blocking(s, false);
    if (::connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) != 0) {
        const int err = WSAGetLastError();
        if (err != WSAEWOULDBLOCK) return err;
        bool failed = false;
        if (!select_one(s, true, timeout ? to_select_ms(*timeout) : -1, &failed)) return WSAETIMEDOUT;
        if (failed) {
            int so_error = 0;
            int len = sizeof so_error;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
            return so_error != 0 ? so_error : WSAECONNREFUSED;
        }
    }
    set_blocking(s, true);
    return 0;
}

using Binder = int (*)(SOCKET s, const addrinfo& ai, int backlog);

// Opens a socket on the first resolved address that `bind_step` accepts.
SOCKET open_bound(const std::string& host, std::uint16_t port, int socktype, int flags, Binder bind_step,
                  int backlog) {
    // Addresses are tried in getaddrinfo's order. last_error keeps the error of the latest failed
    // attempt and is thrown when none succeeds; WSAEADDRNOTAVAIL is thrown if no attempt records
    // an error.
    ensure_winsock();
    const AddrInfoList list = resolve(host, port, socktype, flags);
    int last_error = WSAEADDRNOTAVAIL;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        UniqueSocket s(open_socket(ai->ai_family, socktype));
        if (s.get() == INVALID_SOCKET) {
            last_error = WSAGetLastError();
            continue;
        }
        prepare(s.get(), ai->ai_family);
        // UDP sockets have reset reporting turned off before they are bound or connected.
        if (socktype == SOCK_DGRAM) ignore_udp_resets(s.get());
        const int err = bind_step(s.get(), *ai, backlog);
        if (err == 0) return s.release();
        last_error = err;
    }
    throw_error(last_error);
}

// Exclusive use, so that no other process can bind the same port over ours.
int exclusive_bind(SOCKET s, const addrinfo& ai) {
    // SO_EXCLUSIVEADDRUSE only takes effect when set before bind.
    set_int_option(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
    return ::bind(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) == 0 ? 0 : WSAGetLastError();
}

int bind_and_listen(SOCKET s, const addrinfo& ai, int backlog) {
    if (const int err = exclusive_bind(s, ai); err != 0) return err;
    return ::listen(s, backlog) == 0 ? 0 : WSAGetLastError();
}

// Adapter to the Binder signature; backlog matters only for bind_and_listen.
int bind_only(SOCKET s, const addrinfo& ai, int /*backlog*/) {
    return exclusive_bind(s, ai);
}

// For a UDP socket this connect sets the default peer and involves no handshake.
int connect_only(SOCKET s, const addrinfo& ai, int /*backlog*/) {
    return ::connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) == 0 ? 0 : WSAGetLastError();
}

// Winsock lengths are int, so sizes above INT_MAX are clamped. One call then moves at most INT_MAX
// bytes, and send_all loops for the rest.
int clamp_len(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

}  // namespace

// Holds the shared lock for the whole of `op`, so many calls can run at once, while the exclusive
// phase of hard_close waits until each op returns. closed and closing are checked after the lock
// is taken, so no call starts on a handle that is being closed. Returns whatever `op` returns.
template <typename Op>
auto Socket::with_handle(Op&& op) const {
    if (!shared_) throw_closed();
    std::shared_lock lock(shared_->lock);
    if (shared_->closed || shared_->closing.load()) throw_closed();
    return op(native(shared_->handle));
}

// Also true for a socket without state, so default and moved-from sockets count as closed.
bool Socket::closing() const noexcept {
    return !shared_ || shared_->closing.load();
}

Socket::Socket() noexcept = default;

Socket::Socket(Handle h) : shared_(std::make_unique<Shared>(h)) {}

Socket::~Socket() {
    hard_close();
}

Socket::Socket(Socket&& other) noexcept = default;

// Closes this socket's handle first, then takes other's state. other is left without state, so its
// destructor does nothing.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        hard_close();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

// Same address loop as open_bound, but each attempt connects within the time-out; a failed
// attempt's socket is closed by UniqueSocket.
Socket Socket::connect_tcp(const std::string& host, std::uint16_t port, std::optional<double> timeout) {
    ensure_winsock();
    const AddrInfoList list = resolve(host, port, SOCK_STREAM, 0);
    int last_error = WSAEADDRNOTAVAIL;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        UniqueSocket s(open_socket(ai->ai_family, SOCK_STREAM));
        if (s.get() == INVALID_SOCKET) {
            last_error = WSAGetLastError();
            continue;
        }
        prepare(s.get(), ai->ai_family);
        last_error = connect_within(s.get(), *ai, timeout);
        if (last_error == 0) return Socket(s.release());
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
    return Socket(open_bound(host, port, SOCK_DGRAM, 0, connect_only, 0));
}

bool Socket::is_open() const {
    return !closing();
}

// The time-out is read before the lock is taken. With a time-out, select waits first; if no
// connection arrives, the result is nullopt, or the closed error during a close. Wrapping the
// connection in a Socket at once closes it if a later step, such as to_endpoint, throws.
// Inheritance is cleared by hand because accept does not take the no-inherit flag. After a reset
// or an interrupt, the loop waits the full time-out again.
std::optional<Socket> Socket::accept(Endpoint* peer) {
    const DWORD timeout_ms = shared_ ? shared_->receive_timeout_ms.load() : 0;
    return with_handle([&](SOCKET s) -> std::optional<Socket> {
        for (;;) {
            if (timeout_ms != 0 && !select_one(s, false, timeout_ms)) {
                if (closing()) throw_closed();
                return std::nullopt;
            }
            sockaddr_storage addr{};
            int len = sizeof addr;
            const SOCKET conn = ::accept(s, reinterpret_cast<sockaddr*>(&addr), &len);
            if (conn != INVALID_SOCKET) {
                Socket accepted(static_cast<Handle>(conn));
                ::SetHandleInformation(reinterpret_cast<HANDLE>(conn), HANDLE_FLAG_INHERIT, 0);
                prepare(conn, addr.ss_family);
                set_timeouts(conn, 0);  // the listener's time-outs are inherited; start blocking
                if (peer != nullptr) *peer = to_endpoint(addr);
                return accepted;
            }
            const int err = WSAGetLastError();
            if (closing()) throw_closed();
            // A connection that died in the queue is not the listener's failure.
            if (err == WSAECONNRESET || err == WSAEINTR) continue;
            throw_error(err);
        }
    });
}

// Zero or negative seconds only poll. A select ended by hard_close is reported as closed, not as
// ready.
bool Socket::wait_readable(double seconds) {
    return with_handle([&](SOCKET s) {
        const bool ready = select_one(s, false, to_select_ms(seconds));
        if (closing()) throw_closed();
        return ready;
    });
}

// Returns 0 when the peer has closed in order. closing is checked before the error, so a call
// cancelled by hard_close throws the closed error.
std::size_t Socket::recv(std::uint8_t* data, std::size_t size) {
    return with_handle([&](SOCKET s) -> std::size_t {
        const int n = ::recv(s, reinterpret_cast<char*>(data), clamp_len(size), 0);
        if (closing()) throw_closed();
        if (n == SOCKET_ERROR) throw_last_error();
        return static_cast<std::size_t>(n);
    });
}

// Resends from the offset after each partial send until every byte has gone. Empty data sends
// nothing.
void Socket::send_all(ByteView data) {
    with_handle([&](SOCKET s) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const int n = ::send(s, reinterpret_cast<const char*>(data.data() + sent),
                                 clamp_len(data.size() - sent), 0);
            if (closing()) throw_closed();
            if (n == SOCKET_ERROR) throw_last_error();
            sent += static_cast<std::size_t>(n);
        }
    });
}

// On WSAEMSGSIZE the buffer holds the first `size` bytes of the datagram, the rest is dropped, and
// the full buffer length is returned.
std::size_t Socket::recv_from(std::uint8_t* data, std::size_t size, Endpoint* from) {
    return with_handle([&](SOCKET s) -> std::size_t {
        sockaddr_storage addr{};
        int len = sizeof addr;
        const int n = ::recvfrom(s, reinterpret_cast<char*>(data), clamp_len(size), 0,
                                 reinterpret_cast<sockaddr*>(&addr), &len);
        if (closing()) throw_closed();
        if (n == SOCKET_ERROR) {
            // A datagram larger than the buffer arrives cut short, as on POSIX.
            if (WSAGetLastError() != WSAEMSGSIZE) throw_last_error();
            if (from != nullptr) *from = to_endpoint(addr);
            return size;
        }
        if (from != nullptr) *from = to_endpoint(addr);
        return static_cast<std::size_t>(n);
    });
}

// The destination is resolved on every call in the socket's own family, and only the first result
// is used. On an IPv6 socket, AI_V4MAPPED lets an IPv4 host resolve to an IPv4-mapped IPv6
// address.
void Socket::send_to(ByteView data, const Endpoint& to) {
    with_handle([&](SOCKET s) {
        sockaddr_storage own{};
        int own_len = sizeof own;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&own), &own_len) != 0) throw_last_error();
        // An IPv6 socket reaches IPv4 peers through mapped addresses.
        const int flags = own.ss_family == AF_INET6 ? AI_V4MAPPED : 0;
        const AddrInfoList list = resolve(to.host, to.port, SOCK_DGRAM, flags, own.ss_family);
        const int n = ::sendto(s, reinterpret_cast<const char*>(data.data()), clamp_len(data.size()), 0,
                               list->ai_addr, static_cast<int>(list->ai_addrlen));
        if (closing()) throw_closed();
        if (n == SOCKET_ERROR) throw_last_error();
    });
}

// One send for a connected datagram socket; there is no loop, since a datagram is sent whole or
// not at all.
void Socket::send_datagram(ByteView data) {
    with_handle([&](SOCKET s) {
        const int n = ::send(s, reinterpret_cast<const char*>(data.data()), clamp_len(data.size()), 0);
        if (closing()) throw_closed();
        if (n == SOCKET_ERROR) throw_last_error();
    });
}

// Sets both time-outs, then stores the value for accept(). For example, nullopt stores 0, meaning
// block forever. with_handle has already thrown if shared_ is null, so the store only runs on an
// open socket.
void Socket::set_timeout(std::optional<double> seconds) {
    const DWORD ms = to_ms(seconds);
    with_handle([&](SOCKET s) {
        const char* value = reinterpret_cast<const char*>(&ms);
        if (::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, value, sizeof ms) != 0) throw_last_error();
        if (::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, value, sizeof ms) != 0) throw_last_error();
    });
    shared_->receive_timeout_ms.store(ms);
}

// Does nothing without error on a closed or closing socket; the setsockopt result is ignored.
void Socket::set_option_int(int level, int name, int value) {
    if (!shared_) return;
    std::shared_lock lock(shared_->lock);
    if (!shared_->closing.load()) set_int_option(native(shared_->handle), level, name, value);
}

void Socket::set_nodelay(bool on) {
    set_option_int(IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

// After SD_SEND the peer sees end of stream once pending data is delivered; this side can still
// receive.
void Socket::shutdown_write() noexcept {
    if (!shared_) return;
    std::shared_lock lock(shared_->lock);
    if (!shared_->closing.load()) ::shutdown(native(shared_->handle), SD_SEND);
}

// The first phase runs under the shared lock, so it proceeds while other calls hold theirs;
// shutdown and closesocket then cancel their blocked Winsock calls. Taking the exclusive lock
// afterwards waits until every with_handle op has returned. A second call returns early once
// closed is set. If two calls race in the first phase, released lets only one close the handle,
// and both then set closed.
void Socket::hard_close() noexcept {
    if (!shared_) return;
    {
        std::shared_lock lock(shared_->lock);
        if (shared_->closed) return;
        shared_->closing.store(true);
        ::shutdown(native(shared_->handle), SD_BOTH);
        // Closing is what cancels a blocked call here, so it cannot wait for the calls to leave.
        if (!shared_->released.exchange(true)) ::closesocket(native(shared_->handle));
    }
    std::unique_lock lock(shared_->lock);
    // Clearing the stored value keeps any later path from reaching the old handle number.
    shared_->handle = static_cast<Handle>(INVALID_SOCKET);
    shared_->closed = true;
}

Endpoint Socket::local_endpoint() const {
    return with_handle([](SOCKET s) {
        sockaddr_storage addr{};
        int len = sizeof addr;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) throw_last_error();
        return to_endpoint(addr);
    });
}

Endpoint Socket::peer_endpoint() const {
    return with_handle([](SOCKET s) {
        sockaddr_storage addr{};
        int len = sizeof addr;
        if (::getpeername(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) throw_last_error();
        return to_endpoint(addr);
    });
}

Socket::Handle Socket::native_handle() const {
    if (!shared_) return static_cast<Handle>(INVALID_SOCKET);
    std::shared_lock lock(shared_->lock);
    return shared_->closing.load() ? static_cast<Handle>(INVALID_SOCKET) : shared_->handle;
}

// The count argument is unused because tcp_keepalive has no count field. Seconds become
// milliseconds: idle 60 gives 60000, and negatives become 0. Failures are not reported, and
// nothing more is set once the socket is closing.
void enable_keepalive(Socket& sock, int idle, int interval, int /*count*/) noexcept {
    sock.set_option_int(SOL_SOCKET, SO_KEEPALIVE, 1);
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = static_cast<ULONG>(std::max(idle, 0)) * 1000;
    values.keepaliveinterval = static_cast<ULONG>(std::max(interval, 0)) * 1000;
    DWORD returned = 0;
    const Socket::Handle h = sock.native_handle();
    if (h == static_cast<Socket::Handle>(INVALID_SOCKET)) return;
    ::WSAIoctl(native(h), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
               nullptr);
}

}  // namespace tavro::platform
