// The privileged peer program "tavrovpn-peer": the one piece that runs as
// administrator. It trusts nothing from its caller beyond a key and an
// address, checks both again, takes the interface from its own configuration
// file and changes WireGuard with `wg set`, confirming the result with
// `wg show`.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/ipv4_network.h"

namespace tavro::gateway {

inline constexpr const char* PEER_CONFIG_PATH = "/etc/tavrovpn/peer.conf";

struct PeerProgramConfig {
    std::string interface;           // "interface=" (required)
    Ipv4Network subnet;              // "subnet=" (required, /30 or shorter)
    std::string wg = "/usr/bin/wg";  // "wg=" (optional) the wg tool
};

// "name=value" lines; blank lines and lines starting with "#" are ignored.
// ValueError naming the first fault.
PeerProgramConfig parse_peer_config(std::string_view text);

// Exit statuses of the program.
inline constexpr int PEER_OK = 0;
inline constexpr int PEER_FAILED = 1;  // WireGuard refused or did not confirm
inline constexpr int PEER_USAGE = 2;   // bad arguments or configuration

// Runs the program with `args` (without the program name): "add KEY ADDRESS"
// or "remove KEY", optionally preceded by "--config PATH" when
// `config_option_allowed` (never when started through sudo). Messages go to `err`.
int run_peer_program(const std::vector<std::string>& args, std::ostream& err, bool config_option_allowed);

}  // namespace tavro::gateway
