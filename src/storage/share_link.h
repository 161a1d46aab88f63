// Share links: a whole server profile in one line of text that an
// administrator sends to a user ("tavrovpn://perfil/" + URL-safe Base64 JSON).
// A link carries nothing secret; the gateway's public key is its only key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/crypto/random.h"
#include "storage/profiles.h"

namespace tavro::storage {

inline constexpr std::string_view SHARE_PREFIX = "tavrovpn://perfil/";
inline constexpr std::size_t MAX_SHARE_PAYLOAD = 8192;

// The link for `profile` (validated first; its "id" is left out). Throws
// ValueError when the profile is invalid.
std::string profile_share_link(const Profile& profile);

// The validated profile a link carries, with a fresh "id". Throws ValueError
// with "não é um link tavrovpn://perfil/", "link grande demais", "link de
// perfil corrompido" or the profile's own validation message.
Profile profile_from_share_link(std::string_view link, const crypto::BuildEnv& env = crypto::default_env());

}  // namespace tavro::storage
