// HTTP/1.0 GET over the socket layer.
#include "demo/http_fetch.h"

#include <array>
#include <exception>

#include "platform/socket.h"

namespace tavro::app {

namespace {

// Reading stops once 1 MiB has been collected, so a longer answer is cut off there.
constexpr std::size_t MAX_ANSWER = 1 << 20;

// For example, "HTTP/1.0 200 OK\r\n\r\nhi" has its first space at index 8; characters 9 to 11 give
// status 200 and the body is "hi".
std::optional<HttpAnswer> parse_answer(const std::string& raw) {
    const auto header_end = raw.find("\r\n\r\n");
    if (header_end == std::string::npos || raw.rfind("HTTP/", 0) != 0) return std::nullopt;
    const auto space = raw.find(' ');
    // Requires three characters after the first space and before the blank line; each must be a
    // digit.
    if (space == std::string::npos || space + 4 > header_end) return std::nullopt;
    int status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (raw[i] < '0' || raw[i] > '9') return std::nullopt;
        status = status * 10 + (raw[i] - '0');
    }
    return HttpAnswer{status, raw.substr(header_end + 4)};
}

}  // namespace

std::optional<HttpAnswer> http_get(const std::string& host, std::uint16_t port, const std::string& path,
                                   double timeout) {
    try {
        platform::Socket sock = platform::Socket::connect_tcp(host, port, timeout);
        sock.set_timeout(timeout);
        // HTTP/1.0 with no keep-alive lets the server close after answering, and a zero-byte recv
        // then ends the loop.
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
        sock.send_all(ByteView(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()));
        std::string raw;
        std::array<std::uint8_t, 4096> buffer{};
        while (raw.size() < MAX_ANSWER) {
            const std::size_t n = sock.recv(buffer.data(), buffer.size());
            if (n == 0) break;
            raw.append(reinterpret_cast<const char*>(buffer.data()), n);
        }
        return parse_answer(raw);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tavro::app
