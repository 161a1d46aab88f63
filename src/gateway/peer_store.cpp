// Reading and writing "vpn_peers.json". Reading is forgiving about members
// (bad ones are dropped) but strict about the file being JSON at all.
#include "gateway/peer_store.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "protocol/errors.h"
#include "protocol/json_text.h"
#include "protocol/wg/keys.h"
#include "storage/atomic_file.h"
#include "storage/data_dir.h"
#include "storage/text_util.h"

namespace tavro::gateway {
namespace {

// Gives no value unless the member is an object with a string "key" that wg::is_valid_key accepts
// and a string "address". The address text itself is not checked here. A missing or non-numeric
// "updated" becomes 0.0, so an entry without that member still loads.
std::optional<Peer> peer_from_json(const std::string& identity, const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto key = value.find("key");
    auto address = value.find("address");
    if (key == value.end() || !key->is_string() || !wg::is_valid_key(key->get_ref<const std::string&>()))
        return std::nullopt;
    if (address == value.end() || !address->is_string()) return std::nullopt;
    auto updated = value.find("updated");
    double when = updated != value.end() && updated->is_number() ? updated->get<double>() : 0.0;
    return Peer{identity, key->get<std::string>(), address->get<std::string>(), when};
}

}  // namespace

// A given path is moved in. Otherwise data_dir() is asked once, at construction, and
// "vpn_peers.json" is appended to it.
PeerStore::PeerStore(std::optional<std::filesystem::path> path)
    : path_(path ? std::move(*path) : storage::data_dir() / PEER_STORE_FILE) {}

PeerMap PeerStore::load() const {
    const std::string name = storage::path_text(path_.filename());
    std::error_code missing;
    // Only a definite "does not exist" gives an empty map. If exists itself fails, the error code
    // is set and the code goes on, so the read below reports the problem as a ValueError.
    if (!std::filesystem::exists(path_, missing) && !missing) return {};
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream content;
    if (in) content << in.rdbuf();
    if (!in || in.bad()) throw ValueError(name + " inválido: não foi possível ler o arquivo");

    nlohmann::json root;
    try {
        root = nlohmann::json::parse(content.str());
    } catch (const nlohmann::json::exception& e) {
        throw ValueError(name + " inválido: " + e.what());
    }
    PeerMap peers;
    // Valid JSON that is not an object, such as an array, gives an empty map rather than an error.
    if (!root.is_object()) return peers;
    for (const auto& [identity, value] : root.items()) {
        // The map key and Peer.identity come from the same member name, so the two always match.
        // The identity text is not checked against any format.
        if (auto peer = peer_from_json(identity, value)) peers.emplace(identity, std::move(*peer));
    }
    return peers;
}

std::string peer_store_text(const PeerMap& peers) {
    // ordered_json keeps insertion order, and PeerMap is a std::map, so members come out sorted by
    // identity and the same map always gives the same text.
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    for (const auto& [identity, peer] : peers) {
        root[identity] = {{"key", peer.key}, {"address", peer.address}, {"updated", peer.updated}};
    }
    return json_text::dumps(root, json_text::indented(2)) + "\n";
}

void PeerStore::save(const PeerMap& peers) const {
    // The whole file is rewritten on each save. Peers missing from `peers` are therefore removed
    // from disk.
    storage::atomic_write(path_, peer_store_text(peers), true);
}

}  // namespace tavro::gateway
