// Configuration of the gateway server program: a file of "key = value" lines
// whose every key is also a command-line flag (--key value or --key=value,
// with "-" and "_" interchangeable).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/target_spec.h"

namespace tavro::gateway {

struct ServerConfig {
    // Listening
    std::string host = "0.0.0.0";
    int spa_port = 51820;
    int tunnel_port = 51821;
    // Admission
    int open_window = 300;
    int time_skew = 30;
    int max_tunnels = 128;
    int max_tunnels_per_ip = 32;
    double spa_rate = 5.0;
    int spa_burst = 10;
    bool respond_to_denied_spa = false;
    bool bind_source_ip = true;
    bool allow_legacy_v2 = false;
    // Services reachable through tunnels ("name=host:port", repeatable).
    std::vector<storage::TargetSpec> targets;
    // Host firewall: "none" or "nftables".
    std::string firewall = "none";
    std::string nft_table = "tavrovpn";
    std::string nft_command = "nft";
    // VPN slot registry; enabled when vpn_subnet is set.
    std::string vpn_subnet;
    std::string vpn_wg_public_key;
    int vpn_wg_port = 51830;
    std::string vpn_endpoint_host;
    std::string vpn_dns_filter;
    std::string vpn_peer_command = "sudo -n /usr/local/sbin/tavrovpn-peer";
    std::string vpn_store;  // empty: "vpn_peers.json" in the data folder

    bool vpn_enabled() const { return !vpn_subnet.empty(); }
};

// Sets one key. Throws ValueError "opção desconhecida: {key}" or
// "valor inválido para {key}: '{value}'" (and parse_target's messages).
void apply_setting(ServerConfig& config, std::string_view key, std::string_view value);

// Reads a configuration file; "#" starts a comment. Errors name the line:
// "{path}:{line}: {message}". A "target" line in a file adds to the list.
void load_config_file(ServerConfig& config, const std::filesystem::path& path);

// Checks values that only make sense together; throws ValueError.
void check_config(const ServerConfig& config);

// Every key with its current value, one "key = value" line each (targets repeated).
std::string describe_config(const ServerConfig& config);

}  // namespace tavro::gateway
