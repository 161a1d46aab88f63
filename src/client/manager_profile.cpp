// Reading a server profile into the plain record a connection attempt works from.
#include "client/manager_profile.h"

namespace tavro::client {

std::string ProfileTarget::gateway() const {
    return host + ":" + std::to_string(tunnel_port);
}

ProfileTarget read_profile(const storage::Profile& profile) {
    // Profiles arrive validated; validating again costs little and means every
    // member read below is present and of the right type.
    const storage::Profile valid = storage::validate_profile(profile);
    ProfileTarget out;
    out.id = valid.at("id").get<std::string>();
    out.name = valid.at("name").get<std::string>();
    out.host = valid.at("host").get<std::string>();
    out.spa_port = valid.at("spa_port").get<int>();
    out.tunnel_port = valid.at("tunnel_port").get<int>();
    out.server_pub = storage::profile_server_pub(valid);
    out.vpn = valid.at("mode").get<std::string>() == storage::MODE_VPN;
    for (const auto& forward : valid.at("forwards")) {
        out.services.push_back({forward.at("label").get<std::string>(),
                                forward.at("target").get<std::string>(), forward.at("local_port").get<int>(),
                                forward.at("web").get<bool>()});
    }
    return out;
}

}  // namespace tavro::client
