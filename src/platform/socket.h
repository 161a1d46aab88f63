// A thin RAII socket of our own over POSIX sockets (Winsock on Windows).
//
// A Socket may be shared between threads (hold it in a std::shared_ptr): one
// thread may block in recv/accept while another calls hard_close(), which
// shuts the socket down (waking the blocked thread with an OsError) and then
// closes it. On POSIX the descriptor is released only once no call is using
// it, so a closed number is never reused under a thread still inside a call.
//
// Errors: TimeoutError("timed out") when a time-out set by set_timeout runs
// out, ConnectionError for a reset, refused or broken connection, OsError with
// the system's text otherwise, and OsError for any call on a closed socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "protocol/bytes.h"

namespace tavro::platform {

// A peer or local address in text form; IPv6 without brackets.
struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
};

class Socket {
public:
#ifdef _WIN32
    using Handle = std::uintptr_t;
#else
    using Handle = int;
#endif

    Socket() noexcept;  // a closed socket
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // TCP connection to host:port (name resolution included, every address tried
    // in turn). `timeout` bounds the connect; the socket is left blocking with no
    // time-out. Throws TimeoutError or OsError/ConnectionError.
    static Socket connect_tcp(const std::string& host, std::uint16_t port, std::optional<double> timeout);
    // Listening TCP socket; port 0 lets the system choose. SO_REUSEADDR on POSIX,
    // SO_EXCLUSIVEADDRUSE on Windows.
    static Socket listen_tcp(const std::string& host, std::uint16_t port, int backlog = 128);
    // UDP socket bound to host:port (port 0: system's choice).
    static Socket bind_udp(const std::string& host, std::uint16_t port);
    // UDP socket connected to host:port, so that it only receives from that peer.
    static Socket connect_udp(const std::string& host, std::uint16_t port);

    bool is_open() const;
    explicit operator bool() const {
        return is_open();
    }

    // Blocks (up to the receive time-out) for a connection. No value on time-out.
    std::optional<Socket> accept(Endpoint* peer = nullptr);
    // Waits up to `seconds` for the socket to become readable (or acceptable).
    bool wait_readable(double seconds);

    // Reads up to `size` bytes; 0 means the peer finished sending.
    std::size_t recv(std::uint8_t* data, std::size_t size);
    // Writes everything or throws.
    void send_all(ByteView data);

    std::size_t recv_from(std::uint8_t* data, std::size_t size, Endpoint* from);
    void send_to(ByteView data, const Endpoint& to);
    // For connected UDP sockets.
    void send_datagram(ByteView data);

    // Per-operation time-out for receives and sends; no value = blocking.
    void set_timeout(std::optional<double> seconds);
    void set_option_int(int level, int name, int value);  // failures ignored
    void set_nodelay(bool on);

    void shutdown_write() noexcept;  // failures ignored
    // Shuts down both directions, then closes; idempotent and safe from any thread.
    void hard_close() noexcept;

    Endpoint local_endpoint() const;
    Endpoint peer_endpoint() const;

    Handle native_handle() const;

private:
    struct Shared;  // handle, lock and flags; defined per platform

    explicit Socket(Handle h);
    // Runs `op(handle)` while the socket is held open; throws OsError if closed.
    template <typename Op>
    auto with_handle(Op&& op) const;
    bool closing() const noexcept;

    std::unique_ptr<Shared> shared_;
};

// Shuts the socket down in both directions and closes it, ignoring failures.
inline void hard_close(Socket& sock) noexcept {
    sock.hard_close();
}

// TCP keepalive so that a dead peer is noticed instead of waited for.
void enable_keepalive(Socket& sock, int idle = 30, int interval = 10, int count = 3) noexcept;

// Canonical text of an IP address (RFC 5952 for IPv6, zone suffix dropped,
// IPv4-mapped IPv6 given as IPv4); no value when `text` is not an IP address.
std::optional<std::string> normalize_ip(const std::string& text);

}  // namespace tavro::platform
