// A minimal HTTP/1.0 GET, enough to show that a service answers through the
// tunnel's local port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavro::app {

struct HttpAnswer {
    int status = 0;
    std::string body;
};

// GET `path` from host:port; none when the connection fails, times out or the
// answer is not HTTP. Never throws.
std::optional<HttpAnswer> http_get(const std::string& host, std::uint16_t port, const std::string& path,
                                   double timeout = 5.0);

}  // namespace tavro::app
