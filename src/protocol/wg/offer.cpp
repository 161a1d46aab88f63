// Building and validating the messages of the VPN slot exchange.
#include "protocol/wg/offer.h"

#include <array>

#include "protocol/errors.h"
#include "protocol/json_text.h"
#include "protocol/wg/keys.h"

namespace tavro::wg {

namespace {

// A missing member comes back as a shared null value, so callers test its type without telling
// absent apart from explicit null.
const nlohmann::json& member(const nlohmann::json& object, const char* name) {
    static const nlohmann::json absent;
    const auto it = object.find(name);
    return it == object.end() ? absent : *it;
}

// Null and "" both count as empty, and through member() so does an absent member.
bool is_empty_text(const nlohmann::json& value) {
    return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
}

// A host name or address as it goes into "Endpoint = ...": no space, no
// control character (a line feed would add lines to the configuration file)
// and no Unicode space.
bool is_host_text(std::string_view host) {
    if (host.empty()) return false;
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes up to 0x20 cover space and every C0 control, including LF and CR; bytes from 0x80
        // pass, so UTF-8 host names get through unless they contain a listed space.
        if (byte <= 0x20 || byte == 0x7F) return false;
    }
    static constexpr std::array<std::string_view, 19> UNICODE_SPACES = {
        "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    // The spaces are searched as UTF-8 byte sequences inside the host text.
    for (const std::string_view space : UNICODE_SPACES) {
        if (host.find(space) != std::string_view::npos) return false;
    }
    return true;
}

// A JSON integer may be stored signed or unsigned, so both are range-checked; 443.0 and "443" are
// refused, and negative numbers fail the lower bound.
bool is_port(const nlohmann::json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() >= 1 && value.get<std::uint64_t>() <= 65535;
    if (value.is_number_integer())
        return value.get<std::int64_t>() >= 1 && value.get<std::int64_t>() <= 65535;
    return false;
}

[[noreturn]] void refuse_slot(const nlohmann::json& data) {
    const nlohmann::json& error = member(data, "error");
    // The gateway's own non-empty error text becomes the exception message; anything else gets the
    // generic refusal.
    if (error.is_string() && !error.get_ref<const std::string&>().empty()) {
        throw ValueError(error.get<std::string>());
    }
    throw ValueError("o servidor recusou a vaga na VPN");
}

std::string offered_host(const nlohmann::json& data, std::string_view gateway_host) {
    const nlohmann::json& host = member(data, "host");
    // An empty or null host falls back to gateway_host, which must pass the same host check.
    if (is_empty_text(host)) {
        if (!is_host_text(gateway_host)) throw ValueError("endereço da VPN inválido");
        return std::string(gateway_host);
    }
    if (!host.is_string() || !is_host_text(host.get_ref<const std::string&>())) {
        throw ValueError("endereço da VPN inválido");
    }
    return host.get<std::string>();
}

}  // namespace

TunnelConfig parse_offer(const nlohmann::json& data, std::string_view private_key,
                         std::string_view gateway_host, bool ad_block) {
    if (!data.is_object()) throw ValueError("resposta do servidor inválida");
    // Only a literal true accepts the slot; any other "ok" is a refusal.
    const nlohmann::json& ok = member(data, "ok");
    // "ok": 1 or "ok": "true" count as refusals too.
    if (!ok.is_boolean() || !ok.get<bool>()) refuse_slot(data);

    const nlohmann::json& server_key = member(data, "server_public_key");
    if (!server_key.is_string() || !is_valid_key(server_key.get_ref<const std::string&>())) {
        throw ValueError("chave do servidor de VPN inválida");
    }
    const nlohmann::json& port = member(data, "port");
    if (!is_port(port)) throw ValueError("porta da VPN inválida");
    // The checks run in a fixed order (key, port, host, then addresses), and only the first
    // failure is reported.
    const std::string host = offered_host(data, gateway_host);

    std::string dns = ipv4(member(data, "dns"));
    const nlohmann::json& dns_filter = member(data, "dns_filter");
    // The filter replaces dns only with ad blocking on; a present but malformed filter then throws
    // even though dns was valid, while with ad blocking off the filter is never examined.
    if (ad_block && !is_empty_text(dns_filter)) dns = ipv4(dns_filter);

    std::string address = ipv4(member(data, "address"));
    std::string server_address = ipv4(member(data, "server_address"));
    return TunnelConfig{std::string(private_key),        std::move(address), server_key.get<std::string>(),
                        endpoint(host, port.get<int>()), std::move(dns),     std::move(server_address)};
}

std::string build_vpn_request(std::string_view wg_public_key) {
    // An invalid key throws before any request text is built.
    if (!is_valid_key(wg_public_key)) throw ValueError(std::string(ERROR_INVALID_KEY));
    // ordered_json keeps insertion order, so "v" is written before "wg_key".
    nlohmann::ordered_json request;
    request["v"] = PROTOCOL;
    request["wg_key"] = wg_public_key;
    return json_text::dumps(request);
}

std::string build_vpn_reply(const VpnSlotOffer& offer) {
    if (!is_valid_key(offer.server_public_key)) throw ValueError("chave do servidor de VPN inválida");
    if (offer.port < 1 || offer.port > 65535) throw ValueError("porta da VPN inválida");
    // An empty host is allowed and tells clients to use the gateway's own address.
    if (!offer.host.empty() && !is_host_text(offer.host)) throw ValueError("endereço da VPN inválido");
    nlohmann::ordered_json reply;
    reply["ok"] = true;
    reply["v"] = PROTOCOL;
    // ipv4 both validates and normalises the offered addresses, throwing ValueError on bad ones.
    reply["address"] = ipv4(offer.address);
    reply["server_address"] = ipv4(offer.server_address);
    reply["server_public_key"] = offer.server_public_key;
    reply["host"] = offer.host;
    reply["port"] = offer.port;
    // dns repeats the already-normalised server_address.
    reply["dns"] = reply["server_address"];
    // A missing filter is written as JSON null, which parse_offer's is_empty_text treats as no
    // filter.
    reply["dns_filter"] = offer.dns_filter ? nlohmann::ordered_json(ipv4(*offer.dns_filter)) : nullptr;
    return json_text::dumps(reply);
}

std::string build_vpn_refusal(std::string_view error) {
    nlohmann::ordered_json reply;
    reply["ok"] = false;
    // The text is not checked; an empty error makes the client's refuse_slot fall back to its
    // generic message.
    reply["error"] = error;
    return json_text::dumps(reply);
}

}  // namespace tavro::wg
