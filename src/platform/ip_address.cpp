// Address text formatting and normalize_ip. Parsing is left to the system's
// inet_pton; formatting is our own so that both platforms give RFC 5952 text.
#include "platform/ip_address.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/socket.h"

namespace tavro::platform {

namespace {

// Matches the ::ffff:a.b.c.d form: ten zero bytes, two 0xff bytes, then the IPv4 address in the
// last four.
bool is_v4_mapped(std::span<const std::uint8_t, 16> addr) {
    for (int i = 0; i < 10; ++i) {
        if (addr[i] != 0) return false;
    }
    return addr[10] == 0xff && addr[11] == 0xff;
}

// The longest run of zero groups (at least two); the first one wins a tie.
struct ZeroRun {
    // -1 means there is no run to compress; it never equals a group index in ipv6_text.
    int start = -1;
    int length = 0;
};

// Only a strictly longer run replaces best, so for groups 1,0,0,2,0,0,3,4 the run at index 1
// (length 2) wins over the equal one at index 4.
ZeroRun longest_zero_run(const std::array<std::uint16_t, 8>& groups) {
    ZeroRun best;
    ZeroRun current;
    for (int i = 0; i < 8; ++i) {
        if (groups[i] != 0) {
            current = {};
            continue;
        }
        if (current.start < 0) current.start = i;
        ++current.length;
        if (current.length > best.length) best = current;
    }
    // A single zero group is written as 0, not ::, so runs shorter than two are dropped.
    if (best.length < 2) best = {};
    return best;
}

}  // namespace

std::string ipv4_text(std::span<const std::uint8_t, 4> addr) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{addr[0]}, unsigned{addr[1]}, unsigned{addr[2]},
                  unsigned{addr[3]});
    return text;
}

std::string ipv6_text(std::span<const std::uint8_t, 16> addr, bool unmap_ipv4) {
    if (unmap_ipv4 && is_v4_mapped(addr)) return ipv4_text(addr.subspan<12, 4>());
    std::array<std::uint16_t, 8> groups{};
    // Each group is two bytes in network (big-endian) order.
    for (int i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>((addr[2 * i] << 8) | addr[2 * i + 1]);
    const ZeroRun run = longest_zero_run(groups);
    std::string text;
    for (int i = 0; i < 8; ++i) {
        // At the run start "::" stands for all its groups and the loop skips past them; e.g.
        // 2001:db8:0:0:0:0:0:1 has a run at 2 of length 5 and prints 2001:db8::1.
        if (i == run.start) {
            text += "::";
            i += run.length - 1;
            continue;
        }
        // The separator is skipped at the very start and right after "::", which gives ::1 and
        // fe80:: their shape.
        if (!text.empty() && text.back() != ':') text += ':';
        char group[5];
        std::snprintf(group, sizeof group, "%x", unsigned{groups[i]});
        text += group;
    }
    return text;
}

Endpoint to_endpoint(const sockaddr_storage& addr) {
    Endpoint ep;
    if (addr.ss_family == AF_INET) {
        sockaddr_in in{};
        // memcpy copies into the specific sockaddr type instead of reading the storage through a
        // cast pointer.
        std::memcpy(&in, &addr, sizeof in);
        std::array<std::uint8_t, 4> raw{};
        std::memcpy(raw.data(), &in.sin_addr, raw.size());
        ep.host = ipv4_text(raw);
        ep.port = ntohs(in.sin_port);
    } else if (addr.ss_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, &addr, sizeof in6);
        std::array<std::uint8_t, 16> raw{};
        std::memcpy(raw.data(), &in6.sin6_addr, raw.size());
        ep.host = ipv6_text(raw, false);
        ep.port = ntohs(in6.sin6_port);
    }
    return ep;
}

std::optional<std::string> normalize_ip(const std::string& text) {
    // A zone suffix is dropped: fe80::1%eth0 is parsed as fe80::1.
    const std::string address = text.substr(0, text.find('%'));
    std::array<std::uint8_t, 16> raw{};
    if (inet_pton(AF_INET, address.c_str(), raw.data()) == 1) {
        return ipv4_text(std::span<const std::uint8_t, 16>(raw).first<4>());
    }
    if (inet_pton(AF_INET6, address.c_str(), raw.data()) == 1) return ipv6_text(raw, true);
    return std::nullopt;
}

}  // namespace tavro::platform
