// Persistent VPN slots: "vpn_peers.json", one member per identity, written
// whole through an owner-only atomic write.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tavro::gateway {

struct Peer {
    std::string identity;  // 64 lowercase hex digits
    std::string key;       // WireGuard public key text
    std::string address;   // dotted IPv4
    double updated = 0;    // wall-clock seconds of the last registration

    bool operator==(const Peer&) const = default;
};

using PeerMap = std::map<std::string, Peer>;  // identity text -> slot, ordered

inline constexpr const char* PEER_STORE_FILE = "vpn_peers.json";

class PeerStore {
public:
    // No path: "vpn_peers.json" in the data folder.
    explicit PeerStore(std::optional<std::filesystem::path> path = std::nullopt);

    // Missing file: empty. Unreadable or not JSON: ValueError
    // "{file name} inválido: {detail}". Malformed members are dropped.
    PeerMap load() const;
    void save(const PeerMap& peers) const;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The exact file text for `peers` (two-space indentation, final newline).
std::string peer_store_text(const PeerMap& peers);

}  // namespace tavro::gateway
