// The parts of a server profile that one connection attempt uses, read once
// when the attempt starts.
#pragma once

#include <string>
#include <vector>

#include "protocol/bytes.h"
#include "storage/profiles.h"

namespace tavro::client {

struct ServiceSpec {
    std::string label;
    std::string target;
    int local_port = 0;  // 0: chosen by the system
    bool web = false;
};

struct ProfileTarget {
    std::string id;
    std::string name;
    std::string host;
    int spa_port = 0;
    int tunnel_port = 0;
    Bytes server_pub;
    bool vpn = false;  // mode "vpn"; anything else is services mode
    std::vector<ServiceSpec> services;

    // "{host}:{tunnel_port}", an IPv6 host without brackets.
    std::string gateway() const;
};

// Throws ValueError with the profile validation's message when `profile` is unusable.
ProfileTarget read_profile(const storage::Profile& profile);

}  // namespace tavro::client
