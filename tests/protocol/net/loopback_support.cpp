// Loopback socket pairs for framing and relay tests.
#include "protocol/net/loopback_support.h"

#include <array>
#include <stdexcept>

namespace tavro::testing {

namespace {
constexpr double SAFETY_TIMEOUT = 30.0;
}

TcpPair tcp_pair() {
    // Port 0 lets the system pick a free port, which local_endpoint then reports for the connect.
    auto listener = platform::Socket::listen_tcp("127.0.0.1", 0);
    listener.set_timeout(SAFETY_TIMEOUT);
    auto near = platform::Socket::connect_tcp("127.0.0.1", listener.local_endpoint().port, SAFETY_TIMEOUT);
    auto far = listener.accept();
    // An empty accept result becomes an exception, so setup fails instead of handing out half a
    // pair.
    if (!far) throw std::runtime_error("loopback accept timed out");
    near.set_timeout(SAFETY_TIMEOUT);
    far->set_timeout(SAFETY_TIMEOUT);
    return {std::move(near), std::move(*far)};
}

Bytes read_to_end(platform::Socket& sock) {
    Bytes out;
    std::array<std::uint8_t, 16384> buf{};
    for (;;) {
        const std::size_t n = sock.recv(buf.data(), buf.size());
        // A zero-byte read means the peer shut its sending side, which ends the data.
        if (n == 0) return out;
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

}  // namespace tavro::testing
