/*
 * Turns gateway settings given as key and value text into a ServerConfig, using a table that maps
 * each key to a setter that parses, range-checks and stores the value. apply_setting is the single
 * entry point: it turns "-" into "_", finds the setter and hands it the trimmed value, so file
 * lines and command-line flags go through the same checks. load_config_file strips comments line
 * by line and prefixes any ValueError with the path and line number. check_config runs separately,
 * after every setting is applied, because it judges combinations. describe_config prints the
 * result back in key = value form.
 */
#include "gateway/server_config.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "protocol/errors.h"
#include "protocol/wg/keys.h"

namespace tavro::gateway {

namespace {

// \r is in the set, so lines from CRLF files trim cleanly.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// "spa-port" becomes "spa_port". Only the table's underscore spellings exist.
std::string canonical_key(std::string_view key) {
    std::string out(key);
    for (auto& c : out) {
        if (c == '-') c = '_';
    }
    return out;
}

[[noreturn]] void bad_value(std::string_view key, std::string_view value) {
    throw ValueError("valor inválido para " + std::string(key) + ": '" + std::string(value) + "'");
}

int to_int(std::string_view key, std::string_view value, long long min, long long max) {
    long long parsed = 0;
    // from_chars refuses leading spaces and "+". Trailing text such as "80x" fails because end
    // stops early. The range is checked before narrowing, so "70000" for spa_port is refused.
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (ec != std::errc() || end != value.data() + value.size() || parsed < min || parsed > max) {
        bad_value(key, value);
    }
    return static_cast<int>(parsed);
}

double to_double(std::string_view key, std::string_view value) {
    std::istringstream in{std::string(value)};
    double parsed = 0;
    // The value must be a whole number and strictly positive. "0", "-1" and "nan" fail, since nan
    // > 0 is false, and "2x" fails the eof test.
    if (!(in >> parsed) || !in.eof() || !(parsed > 0)) bad_value(key, value);
    return parsed;
}

bool to_bool(std::string_view key, std::string_view value) {
    // Matching is case-sensitive, so "True" is refused.
    if (value == "true" || value == "yes" || value == "on" || value == "1") return true;
    if (value == "false" || value == "no" || value == "off" || value == "0") return false;
    bad_value(key, value);
}

using Setter = std::function<void(ServerConfig&, std::string_view key, std::string_view value)>;

// A pointer to member lets one lambda serve any integer field. The bounds are captured by value.
template <typename T>
Setter int_field(T ServerConfig::*field, long long min, long long max) {
    return
        [=](ServerConfig& c, std::string_view k, std::string_view v) { c.*field = to_int(k, v, min, max); };
}

Setter bool_field(bool ServerConfig::*field) {
    return [=](ServerConfig& c, std::string_view k, std::string_view v) { c.*field = to_bool(k, v); };
}

Setter text_field(std::string ServerConfig::*field) {
    return [=](ServerConfig& c, std::string_view, std::string_view v) { c.*field = std::string(v); };
}

const std::map<std::string, Setter, std::less<>>& setters() {
    // The table is built once, on first use, as a function-local static. std::less<> allows lookup
    // without building a key.
    static const std::map<std::string, Setter, std::less<>> table = {
        {"host", text_field(&ServerConfig::host)},
        {"spa_port", int_field(&ServerConfig::spa_port, 0, 65535)},
        {"tunnel_port", int_field(&ServerConfig::tunnel_port, 0, 65535)},
        {"open_window", int_field(&ServerConfig::open_window, 1, 86400 * 365)},
        {"time_skew", int_field(&ServerConfig::time_skew, 1, 86400)},
        {"max_tunnels", int_field(&ServerConfig::max_tunnels, 1, 65535)},
        {"max_tunnels_per_ip", int_field(&ServerConfig::max_tunnels_per_ip, 1, 65535)},
        {"spa_rate",
         [](ServerConfig& c, std::string_view k, std::string_view v) { c.spa_rate = to_double(k, v); }},
        {"spa_burst", int_field(&ServerConfig::spa_burst, 1, 1000000)},
        {"respond_to_denied_spa", bool_field(&ServerConfig::respond_to_denied_spa)},
        {"bind_source_ip", bool_field(&ServerConfig::bind_source_ip)},
        {"allow_legacy_v2", bool_field(&ServerConfig::allow_legacy_v2)},
        {"target", [](ServerConfig& c, std::string_view,
                      std::string_view v) { c.targets.push_back(storage::parse_target(v)); }},
        {"firewall",
         [](ServerConfig& c, std::string_view k, std::string_view v) {
             // The value is stored only after the check, so a refused value leaves the old one in
             // place.
             if (v != "none" && v != "nftables") bad_value(k, v);
             c.firewall = std::string(v);
         }},
        {"nft_table", text_field(&ServerConfig::nft_table)},
        {"nft_command", text_field(&ServerConfig::nft_command)},
        {"vpn_subnet", text_field(&ServerConfig::vpn_subnet)},
        {"vpn_wg_public_key",
         [](ServerConfig& c, std::string_view k, std::string_view v) {
             // The key is checked before it is stored. An empty value is refused here, but the
             // field's default is empty, which check_config catches.
             if (!wg::is_valid_key(std::string(v))) bad_value(k, v);
             c.vpn_wg_public_key = std::string(v);
         }},
        {"vpn_wg_port", int_field(&ServerConfig::vpn_wg_port, 1, 65535)},
        {"vpn_endpoint_host", text_field(&ServerConfig::vpn_endpoint_host)},
        {"vpn_dns_filter", text_field(&ServerConfig::vpn_dns_filter)},
        {"vpn_peer_command", text_field(&ServerConfig::vpn_peer_command)},
        {"vpn_store", text_field(&ServerConfig::vpn_store)},
    };
    return table;
}

}  // namespace

void apply_setting(ServerConfig& config, std::string_view key, std::string_view value) {
    // The error message quotes the key as given, but setters receive the canonical name, so
    // bad_value messages show underscores.
    const std::string name = canonical_key(key);
    auto it = setters().find(name);
    if (it == setters().end()) throw ValueError("opção desconhecida: " + std::string(key));
    it->second(config, name, trim(value));
}

void load_config_file(ServerConfig& config, const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) throw ValueError("não foi possível ler " + path.string());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string_view text = line;
        // "#" anywhere starts a comment, so "nft_table = a#b" gives "a".
        text = text.substr(0, text.find('#'));
        const std::string content = trim(text);
        if (content.empty()) continue;
        // The line splits at the first "=", so "target = web=host:80" passes "web=host:80" as the
        // value.
        const auto eq = content.find('=');
        try {
            if (eq == std::string::npos) throw ValueError("esperado chave = valor");
            apply_setting(config, trim(std::string_view(content).substr(0, eq)),
                          std::string_view(content).substr(eq + 1));
        } catch (const ValueError& e) {
            // number counts every line, blank and comment lines included, so it matches the file's
            // own line numbering.
            throw ValueError(path.string() + ":" + std::to_string(number) + ": " + e.what());
        }
    }
}

void check_config(const ServerConfig& config) {
    if (config.targets.empty() && !config.vpn_enabled()) {
        throw ValueError("nenhum target configurado (target = nome=host:porta) e nenhuma VPN");
    }
    // These VPN checks run only when vpn_subnet is set. Otherwise the VPN fields are ignored.
    if (config.vpn_enabled() && config.vpn_wg_public_key.empty()) {
        throw ValueError("vpn_subnet exige vpn_wg_public_key");
    }
    // Trimming makes a command of only spaces count as empty.
    if (config.vpn_enabled() && trim(config.vpn_peer_command).empty()) {
        throw ValueError("vpn_subnet exige vpn_peer_command");
    }
}

std::string describe_config(const ServerConfig& c) {
    std::ostringstream out;
    auto line = [&](const char* key, const auto& value) { out << key << " = " << value << "\n"; };
    auto flag = [](bool b) { return b ? "true" : "false"; };
    line("host", c.host);
    line("spa_port", c.spa_port);
    line("tunnel_port", c.tunnel_port);
    line("open_window", c.open_window);
    line("time_skew", c.time_skew);
    line("max_tunnels", c.max_tunnels);
    line("max_tunnels_per_ip", c.max_tunnels_per_ip);
    line("spa_rate", c.spa_rate);
    line("spa_burst", c.spa_burst);
    line("respond_to_denied_spa", flag(c.respond_to_denied_spa));
    line("bind_source_ip", flag(c.bind_source_ip));
    line("allow_legacy_v2", flag(c.allow_legacy_v2));
    for (const auto& t : c.targets) {
        // A host containing ":" is taken as IPv6 and printed in brackets, so its colons stay apart
        // from the port separator.
        const bool v6 = t.host.find(':') != std::string::npos;
        out << "target = " << t.name << "=" << (v6 ? "[" : "") << t.host << (v6 ? "]" : "") << ":" << t.port
            << "\n";
    }
    line("firewall", c.firewall);
    line("nft_table", c.nft_table);
    line("nft_command", c.nft_command);
    line("vpn_subnet", c.vpn_subnet);
    line("vpn_wg_public_key", c.vpn_wg_public_key);
    line("vpn_wg_port", c.vpn_wg_port);
    line("vpn_endpoint_host", c.vpn_endpoint_host);
    line("vpn_dns_filter", c.vpn_dns_filter);
    line("vpn_peer_command", c.vpn_peer_command);
    line("vpn_store", c.vpn_store);
    return out.str();
}

}  // namespace tavro::gateway
