// Server profiles: what the client needs to reach one gateway, their one
// validation, the "profiles.json" file and the demonstration profile.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/crypto/random.h"

namespace tavro::storage {

// A JSON object. After validation it holds "id", "name", "host", "spa_port",
// "tunnel_port", "server_pub" (a binary value of 32 bytes), "mode" and
// "forwards" (objects with "target", "local_port", "label", "web"), plus any
// other members it came with, unchanged.
using Profile = nlohmann::ordered_json;

inline constexpr std::size_t MAX_FORWARDS = 16;
inline constexpr std::string_view MODE_SERVICES = "servicos";
inline constexpr std::string_view MODE_VPN = "vpn";
inline constexpr std::string_view PROFILES_FILE = "profiles.json";

// A validated copy of `profile`; `index` (its position) only appears in
// messages. An "id" that is not 1 to 32 letters or digits is replaced by 32
// random hex digits. Throws ValueError with the first failure's message.
Profile validate_profile(const Profile& profile, std::size_t index = 0,
                         const crypto::BuildEnv& env = crypto::default_env());

// One validated service; `where` prefixes its messages. Throws ValueError.
Profile validate_forward(const nlohmann::ordered_json& forward, std::string_view where);

// The validated profiles of "profiles.json" in the data folder; empty when the
// file does not exist. Throws ValueError when the file or any profile is bad.
std::vector<Profile> load_profiles();

// Validates every profile, refuses repeated ids and writes the whole list.
void save_profiles(const std::vector<Profile>& profiles);

// `profile` with "server_pub" as 64 lowercase hex digits, ready for JSON text.
Profile serializable(const Profile& profile);

// The 32-byte gateway key of a validated profile.
Bytes profile_server_pub(const Profile& profile);

// The validated demonstration profile for the local gateway `server_pub`, its
// texts in the current language.
Profile default_local_profile(ByteView server_pub);

}  // namespace tavro::storage
