// The checks and WireGuard commands of "tavrovpn-peer" (see peer_program.h).
#include "gateway/peer_program.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "platform/process.h"
#include "protocol/errors.h"
#include "protocol/wg/keys.h"
#include "storage/text_util.h"

namespace tavro::gateway {
namespace {

constexpr double WG_TIMEOUT_SECONDS = 5.0;
constexpr std::size_t MAX_INTERFACE_NAME = 15;  // the kernel's limit

// A valid name has at most 15 bytes of letters, digits and _ - . = +. "." and ".." are refused
// separately because the character set alone would let them through.
bool valid_interface_name(std::string_view name) {
    return !name.empty() && name.size() <= MAX_INTERFACE_NAME && name != "." && name != ".." &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return std::isalnum(c) != 0 || c == '_' || c == '-' || c == '.' || c == '=' || c == '+';
           });
}

PeerProgramConfig load_config(const std::filesystem::path& path) {
    // The whole file is read as bytes. An unopenable file and any parse fault both surface as
    // ValueError, which run_peer_program turns into PEER_USAGE.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ValueError("configuração ilegível: " + storage::path_text(path));
    std::ostringstream text;
    text << in.rdbuf();
    return parse_peer_config(text.str());
}

// The wg tool's answer; no value when it failed (its error output goes to `err`).
std::optional<std::string> run_wg(const PeerProgramConfig& config, std::vector<std::string> args,
                                  std::ostream& err) {
    // The configured wg binary becomes argv[0], and on success its standard output is returned.
    // Each failure writes one line to err and yields no value; only exceptions derived from Error
    // are caught.
    args.insert(args.begin(), config.wg);
    try {
        auto result = platform::run_process(args, {}, WG_TIMEOUT_SECONDS);
        if (result.timed_out) {
            err << "wg não respondeu a tempo\n";
            return std::nullopt;
        }
        if (result.exit_status != 0) {
            err << "wg saiu " << result.exit_status << ": " << storage::strip(result.err) << "\n";
            return std::nullopt;
        }
        return result.out;
    } catch (const Error& e) {
        err << "wg não pôde ser executado: " << e.what() << "\n";
        return std::nullopt;
    }
}

// The allowed addresses WireGuard lists for `key`; no value when the key is absent.
std::optional<std::vector<std::string>> allowed_ips_of(std::string_view listing, std::string_view key) {
    std::istringstream lines{std::string(listing)};
    std::string line;
    // Each line is split on whitespace and its first field is compared with the key. A matching
    // peer with no further fields gives an empty list, which differs from the no-value answer for
    // an absent key.
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string peer;
        fields >> peer;
        if (peer != key) continue;
        std::vector<std::string> ips;
        for (std::string ip; fields >> ip;) ips.push_back(ip);
        return ips;
    }
    return std::nullopt;
}

int add_peer(const PeerProgramConfig& config, const std::string& key, const std::string& address_text,
             std::ostream& err) {
    const auto address = parse_ipv4(address_text);
    const std::uint32_t server = config.subnet.network + 1;
    if (!address || !config.subnet.contains(*address) || *address == config.subnet.network ||
        *address == config.subnet.broadcast() || *address == server) {
        err << "endereço fora da sub-rede da VPN\n";
        return PEER_USAGE;
    }
    // The address is printed again from its number, so the /32 text searched for below is exactly
    // the text passed to wg set.
    const std::string allowed = format_ipv4(*address) + "/32";
    if (!run_wg(config, {"set", config.interface, "peer", key, "allowed-ips", allowed}, err))
        return PEER_FAILED;
    // A zero exit from wg set is not taken as enough: the peer counts as added only if a fresh
    // listing shows the key with this exact /32.
    auto listing = run_wg(config, {"show", config.interface, "allowed-ips"}, err);
    if (!listing) return PEER_FAILED;
    auto ips = allowed_ips_of(*listing, key);
    if (!ips || std::find(ips->begin(), ips->end(), allowed) == ips->end()) {
        err << "o WireGuard não confirmou o peer\n";
        return PEER_FAILED;
    }
    return PEER_OK;
}

int remove_peer(const PeerProgramConfig& config, const std::string& key, std::ostream& err) {
    if (!run_wg(config, {"set", config.interface, "peer", key, "remove"}, err)) return PEER_FAILED;
    auto listing = run_wg(config, {"show", config.interface, "allowed-ips"}, err);
    if (!listing) return PEER_FAILED;
    // Removal is confirmed the same way: it succeeds only when the key no longer appears in the
    // listing.
    if (allowed_ips_of(*listing, key)) {
        err << "o WireGuard ainda mantém o peer\n";
        return PEER_FAILED;
    }
    return PEER_OK;
}

int usage(std::ostream& err) {
    err << "uso: tavrovpn-peer add CHAVE ENDEREÇO | tavrovpn-peer remove CHAVE\n";
    return PEER_USAGE;
}

}  // namespace

PeerProgramConfig parse_peer_config(std::string_view text) {
    PeerProgramConfig config;
    bool has_interface = false;
    bool has_subnet = false;
    std::istringstream lines{std::string(text)};
    std::string raw;
    // The count includes blank and comment lines, so an error message names the real line of the
    // file.
    for (int number = 1; std::getline(lines, raw); ++number) {
        const std::string_view line = storage::strip(raw);
        if (line.empty() || line.front() == '#') continue;
        // Only the first '=' splits the line, so a value may itself contain '='. A repeated name
        // is checked again, and its last occurrence wins.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            throw ValueError("linha " + std::to_string(number) + " da configuração sem '='");
        const std::string name(storage::strip(line.substr(0, equals)));
        const std::string value(storage::strip(line.substr(equals + 1)));
        if (name == "interface") {
            if (!valid_interface_name(value)) throw ValueError("nome de interface inválido: " + value);
            config.interface = value;
            has_interface = true;
        } else if (name == "subnet") {
            config.subnet = parse_ipv4_network(value);
            // With the network, broadcast and network + 1 reserved, /30 is the smallest subnet
            // that still leaves a peer address (network + 2); /31 and /32 would leave none.
            if (config.subnet.prefix > 30) throw ValueError("sub-rede da VPN pequena demais");
            has_subnet = true;
        } else if (name == "wg") {
            if (value.empty()) throw ValueError("caminho do wg vazio");
            config.wg = value;
        } else {
            throw ValueError("opção desconhecida na configuração: " + name);
        }
    }
    if (!has_interface) throw ValueError("a configuração não define interface");
    if (!has_subnet) throw ValueError("a configuração não define subnet");
    return config;
}

int run_peer_program(const std::vector<std::string>& args, std::ostream& err, bool config_option_allowed) {
    std::filesystem::path config_path = PEER_CONFIG_PATH;
    std::size_t first = 0;
    // --config is recognised only as the first two arguments, and it is refused before anything
    // else runs when the caller may not override the path.
    if (args.size() >= 2 && args[0] == "--config") {
        if (!config_option_allowed) {
            err << "--config não é aceito quando executado com privilégios\n";
            return PEER_USAGE;
        }
        config_path = args[1];
        first = 2;
    }
    const std::vector<std::string> command(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
    // Exact argument counts are required, which also guarantees that command[1] exists below.
    const bool is_add = command.size() == 3 && command[0] == "add";
    const bool is_remove = command.size() == 2 && command[0] == "remove";
    if (!is_add && !is_remove) return usage(err);
    // The key is checked before the configuration is read. Bad keys, addresses and configurations
    // give PEER_USAGE, while wg failures give PEER_FAILED.
    if (!wg::is_valid_key(command[1])) {
        err << "chave WireGuard inválida\n";
        return PEER_USAGE;
    }
    PeerProgramConfig config;
    try {
        config = load_config(config_path);
    } catch (const ValueError& e) {
        err << e.what() << "\n";
        return PEER_USAGE;
    }
    return is_add ? add_peer(config, command[1], command[2], err) : remove_peer(config, command[1], err);
}

}  // namespace tavro::gateway
