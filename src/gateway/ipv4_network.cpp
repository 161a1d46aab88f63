// IPv4 address and CIDR network parsing on top of the strict dotted-quad check.
#include "gateway/ipv4_network.h"

#include <charconv>

#include "protocol/errors.h"
#include "protocol/wg/offer.h"

namespace tavro::gateway {

std::uint32_t require_ipv4(std::string_view text) {
    const std::string canonical = wg::ipv4(std::string(text));
    std::uint32_t value = 0;
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        std::size_t dot = canonical.find('.', start);
        if (dot == std::string::npos) dot = canonical.size();
        unsigned octet = 0;
        std::from_chars(canonical.data() + start, canonical.data() + dot, octet);
        value = (value << 8) | octet;
        start = dot + 1;
    }
    return value;
}

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
    try {
        return require_ipv4(text);
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

std::string format_ipv4(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
           std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

Ipv4Network parse_ipv4_network(std::string_view text) {
    const auto slash = text.find('/');
    Ipv4Network net;
    // With no slash, substr(0, npos) takes the whole text and the default prefix of 32 stays.
    net.network = require_ipv4(text.substr(0, slash));
    if (slash != std::string_view::npos) {
        const auto digits = text.substr(slash + 1);
        int prefix = -1;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        // The prefix must be one or two digits, all of them consumed, in 0..32, so "/", "/033" and
        // "/33" are all refused.
        if (digits.empty() || digits.size() > 2 || error != std::errc{} ||
            end != digits.data() + digits.size() || prefix < 0 || prefix > 32) {
            throw ValueError("prefixo de rede inválido: '" + std::string(text) + "'");
        }
        net.prefix = prefix;
    }
    if ((net.network & ~static_cast<std::uint32_t>(0xffffffffull << (32 - net.prefix))) != 0)
        throw ValueError("'" + std::string(text) + "' tem bits de host definidos");
    return net;
}

}  // namespace tavro::gateway
