// The VPN slot exchange on a tunnel to "@vpn": the client's request, the
// gateway's reply, the validation that turns a reply into a TunnelConfig, and
// the WireGuard configuration text the client installs.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::wg {

inline constexpr std::string_view VPN_TARGET = "@vpn";
inline constexpr int PROTOCOL = 1;

// The gateway's refusal texts, sent as "error" in a reply with "ok" false.
inline constexpr std::string_view ERROR_INVALID_KEY = "chave WireGuard inválida";
inline constexpr std::string_view ERROR_KEY_TAKEN = "esta chave já pertence a outro cliente";
inline constexpr std::string_view ERROR_SERVER_FULL = "servidor lotado; tente mais tarde";
inline constexpr std::string_view ERROR_NOT_APPLIED = "o servidor de VPN não aplicou a vaga; tente de novo";
inline constexpr std::string_view ERROR_BAD_REQUEST = "pedido de VPN inválido";

// One full-VPN tunnel configuration; every field is already validated text.
struct TunnelConfig {
    std::string private_key;        // the client's WireGuard private key text
    std::string address;            // the client's IPv4 address inside the VPN
    std::string server_public_key;  // the gateway's WireGuard public key text
    std::string endpoint;           // "{host}:{port}" or "[{host}]:{port}"
    std::string dns;                // resolver inside the tunnel (filtering or plain)
    std::string server_address;     // the gateway's own IPv4 address inside the VPN

    // The WireGuard configuration file: ten lines, each ending in LF.
    std::string to_conf() const;
    // SHA-256 of to_conf() in lowercase hex; recognises an installed configuration.
    std::string fingerprint() const;

    bool operator==(const TunnelConfig&) const = default;
};

// The canonical dotted quad of an IPv4 address given as JSON text. Throws
// ValueError "endereço inválido" for a value that is not text, and a
// ValueError naming the fault for text that is not four decimal numbers
// 0..255 without leading zeros.
std::string ipv4(const nlohmann::json& value);

// "{host}:{port}", with the host in brackets when it contains ":".
std::string endpoint(std::string_view host, int port);

// Validates a decoded VPN reply; throws ValueError with the reason (or the
// gateway's own "error" text) on the first failure.
TunnelConfig parse_offer(const nlohmann::json& data, std::string_view private_key,
                         std::string_view gateway_host, bool ad_block);

// The request frame text {"v": 1, "wg_key": "..."}. Throws ValueError
// "chave WireGuard inválida" when the key text is not a valid key.
std::string build_vpn_request(std::string_view wg_public_key);

// What the gateway offers one identity. The reply's "dns" is always server_address.
struct VpnSlotOffer {
    std::string address;
    std::string server_address;
    std::string server_public_key;
    std::string host;  // empty: clients use the gateway's own address
    int port = 0;
    std::optional<std::string> dns_filter;
};

// The success reply text with its nine members in order. Throws ValueError
// for an offer the client would refuse (bad key, port or address).
std::string build_vpn_reply(const VpnSlotOffer& offer);

// {"ok": false, "error": "..."}.
std::string build_vpn_refusal(std::string_view error);

}  // namespace tavro::wg
