// Administration commands of tavrovpn-gateway: they work on the data folder
// only; a running gateway picks the changes up by itself.
#include <iostream>

#include "cli/gateway_commands.h"
#include "protocol/errors.h"
#include "storage/authorizations.h"
#include "storage/fingerprint.h"
#include "storage/identity_keys.h"
#include "storage/iso_date.h"
#include "storage/profiles.h"
#include "storage/share_link.h"
#include "storage/target_spec.h"

namespace tavro::cli {

namespace {

// from_hex gives no value for non-hex text; that, or a length other than 32 bytes (64 digits),
// ends in the same ValueError.
Bytes parse_key(const std::string& text) {
    auto raw = from_hex(text);
    if (!raw || raw->size() != 32) throw ValueError("chave pública deve ter 64 dígitos hexadecimais");
    return *raw;
}

// Exactly one positional word; zero or two raise a usage error that shows the expected syntax.
const std::string& single_positional(const Args& args, const char* what) {
    if (args.positional().size() != 1) throw UsageError{std::string("esperado: ") + what};
    return args.positional().front();
}

// `used` must cover the whole text, so "80x" is refused (2 of 3 characters read); stoi's own
// exceptions for non-numbers or overflow are folded into the same usage error.
int to_port(const std::string& text, const char* option) {
    try {
        std::size_t used = 0;
        int port = std::stoi(text, &used);
        if (used == text.size() && port >= 1 && port <= 65535) return port;
    } catch (const std::exception&) {
    }
    throw UsageError{std::string("porta inválida em --") + option + ": " + text};
}

// "LABEL=TARGET:LOCALPORT" → one service of a profile.
nlohmann::ordered_json parse_service(const std::string& text) {
    const auto eq = text.find('=');
    const auto colon = text.rfind(':');
    // A ':' that appears only before the '=', as in "a:1=b", is rejected.
    if (eq == std::string::npos || colon == std::string::npos || colon < eq) {
        throw UsageError{"--service deve ser RÓTULO=TARGET:PORTA_LOCAL: " + text};
    }
    nlohmann::ordered_json service;
    service["target"] = text.substr(eq + 1, colon - eq - 1);
    service["local_port"] = text.substr(colon + 1);
    service["label"] = text.substr(0, eq);
    return service;
}

}  // namespace

int gateway_authorize(const Args& args) {
    const Bytes key = parse_key(single_positional(args, "authorize CHAVE_HEX"));
    // Without --until the key is authorized with no expiry.
    std::optional<std::chrono::year_month_day> until;
    if (auto text = args.get("until")) {
        until = storage::parse_iso_date(*text);
        if (!until) throw UsageError{"data inválida em --until: " + *text};
    }
    storage::authorize(key, until);
    std::cout << "autorizada " << storage::fingerprint(key)
              << (until ? " até " + storage::format_iso_date(*until) : std::string(" sem validade")) << "\n";
    return 0;
}

int gateway_revoke(const Args& args) {
    const Bytes key = parse_key(single_positional(args, "revoke CHAVE_HEX"));
    // A key that was not in the list is reported and exits with 1, which lets callers tell it from
    // a real revocation.
    if (!storage::revoke(key)) {
        std::cout << "não estava autorizada: " << storage::fingerprint(key) << "\n";
        return 1;
    }
    std::cout << "revogada " << storage::fingerprint(key) << "\n";
    return 0;
}

int gateway_list(const Args&) {
    // Expired entries are still listed, only marked; an entry dated today is not yet expired,
    // since only dates before today count.
    const auto today = storage::local_today();
    // The gateway's own key line appears only when a server public key is already stored.
    if (auto own = storage::load_pub("server")) {
        std::cout << "gateway  " << storage::fingerprint(*own) << "  " << to_hex(*own) << "\n";
    }
    for (const auto& [key, until] : storage::load_authorizations()) {
        std::string expiry = until ? storage::format_iso_date(*until) : "sem validade";
        if (until && *until < today) expiry += " (expirada)";
        std::cout << storage::fingerprint(key) << "  " << to_hex(key) << "  " << expiry << "\n";
    }
    return 0;
}

int gateway_show(const Args&) {
    const auto identity = storage::ensure_identity("server");
    std::cout << "chave pública: " << to_hex(identity.pub) << "\n"
              << "impressão digital: " << storage::fingerprint(identity.pub) << "\n";
    return 0;
}

int gateway_share(const Args& args) {
    const auto name = args.get("name");
    const auto host = args.get("host");
    if (!name || !host) throw UsageError{"share precisa de --name e --host"};
    const auto services = args.all("service");
    const bool vpn = args.has("vpn");
    // True when both --vpn and --service are given or neither is, so exactly one of the two modes
    // must be chosen.
    if (vpn == !services.empty()) throw UsageError{"use --service (uma ou mais vezes) ou --vpn"};
    const auto identity = storage::ensure_identity("server");

    storage::Profile profile;
    profile["name"] = *name;
    profile["host"] = *host;
    // Defaults are given as text so they pass through the same check as user values.
    profile["spa_port"] = to_port(args.get("spa-port").value_or("51820"), "spa-port");
    profile["tunnel_port"] = to_port(args.get("tunnel-port").value_or("51821"), "tunnel-port");
    profile["server_pub"] = to_hex(identity.pub);
    profile["mode"] = vpn ? std::string(storage::MODE_VPN) : std::string(storage::MODE_SERVICES);
    profile["forwards"] = nlohmann::ordered_json::array();
    for (const auto& s : services) profile["forwards"].push_back(parse_service(s));
    // The profile is validated before its link is printed, so a bad value ends the command before
    // any link appears.
    std::cout << storage::profile_share_link(storage::validate_profile(profile)) << "\n";
    return 0;
}

}  // namespace tavro::cli
