// Carrying an identity to another computer (a passphrase-sealed backup
// document), restoring it, and replacing it with a new one. The current
// private key is always moved aside under a dated name first, never deleted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/crypto/random.h"

namespace tavro::storage {

inline constexpr std::string_view IDENTITY_EXPORT_FORMAT = "tavrovpn-identity-export";
inline constexpr std::size_t MIN_BACKUP_PASSPHRASE_CHARS = 8;

// The backup document of identity `name` (created first if missing), sealed
// with "scrypt" under `passphrase` (at least 8 characters).
std::string export_identity(std::string_view name, std::string_view passphrase,
                            const crypto::BuildEnv& env = crypto::default_env());

// Restores a backup as identity `name` and returns its public key. Every
// refusal happens before anything on disk changes.
Bytes import_identity(std::string_view name, std::string_view text, std::string_view passphrase);

// Replaces identity `name` with a freshly generated one; returns its public key.
Bytes regenerate_identity(std::string_view name);

// Moves keys/"{name}.key", when present, to keys/"{name}.key.bak-{YYYYMMDD-HHMMSS}"
// (local time of `now`) and returns the new path.
std::optional<std::filesystem::path> backup_identity(std::string_view name,
                                                     const crypto::WallClock& now = crypto::system_unix_time);

}  // namespace tavro::storage
