// Demonstration profile placement.
#include "demo/demo_profile.h"

#include <iostream>
#include <vector>

#include "protocol/errors.h"
#include "rejected_file.h"
#include "storage/data_dir.h"
#include "storage/profiles.h"

namespace tavro::app {

namespace {

// Only a ValueError is caught: the unreadable file is copied aside, noted on stderr, and an empty
// list returned, so the demonstration profile alone gets saved. Other exceptions pass through.
std::vector<storage::Profile> readable_profiles() {
    try {
        return storage::load_profiles();
    } catch (const ValueError& rejection) {
        // Keep what the user had; an OsError here stops the demonstration.
        const auto copy = set_aside_rejected(storage::data_dir() / storage::PROFILES_FILE);
        std::cerr << "profiles.json ignorado: " << rejection.what();
        if (copy) std::cerr << " (guardado como " << copy->filename().string() << ")";
        std::cerr << '\n';
        return {};
    }
}

// Two profiles are the same gateway when server key, host and knock port all match.
bool same_gateway(const storage::Profile& a, const storage::Profile& b) {
    return storage::profile_server_pub(a) == storage::profile_server_pub(b) && a.at("host") == b.at("host") &&
           a.at("spa_port") == b.at("spa_port");
}

}  // namespace

void ensure_demo_profile(ByteView server_pub) {
    std::vector<storage::Profile> profiles = readable_profiles();
    storage::Profile demo = storage::default_local_profile(server_pub);
    // Removing these before inserting leaves exactly one demonstration entry: an older "local"
    // profile and any copy pointing at the same gateway both go.
    std::erase_if(profiles, [&](const storage::Profile& p) {
        return p.value("id", std::string()) == "local" || same_gateway(p, demo);
    });
    // Inserted at the front, so the demonstration profile heads the saved list.
    profiles.insert(profiles.begin(), demo);
    storage::save_profiles(profiles);
}

}  // namespace tavro::app
