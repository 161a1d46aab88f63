// The list of identities the local gateway admits, keys/"authorized.txt":
// one hexadecimal Ed25519 public key per line with an optional last admitted day.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "protocol/bytes.h"

namespace tavro::storage {

// Key (32 bytes) -> last admitted day, or no value for no expiry.
using AuthorizationMap = std::map<Bytes, std::optional<std::chrono::year_month_day>>;

inline constexpr std::string_view AUTHORIZED_HEADER =
    "# TavroVPN — identidades Ed25519 autorizadas (hex), com validade opcional AAAA-MM-DD";

// keys_dir() / "authorized.txt".
std::filesystem::path authorized_path();

// Reads the file's text. A bad line is ValueError "authorized.txt linha {n}
// inválida" or "authorized.txt linha {n} com tamanho inválido"; nothing else is thrown.
AuthorizationMap parse_authorizations(std::string_view text);

// The header line, then one sorted line per key, each ending in a line feed.
std::string format_authorizations(const AuthorizationMap& authorizations);

// The whole list; empty when the file does not exist.
AuthorizationMap load_authorizations();

// Keys admitted on `today`: no expiry, or expiry on or after `today`.
std::set<Bytes> load_authorized(std::chrono::year_month_day today);
std::set<Bytes> load_authorized();

// Adds the key or changes its expiry; writes nothing when it is already so.
// A key of another size than 32 bytes is ValueError "chave pública deve ter 32 bytes".
void authorize(ByteView pub, std::optional<std::chrono::year_month_day> until = std::nullopt);

// True when the key was listed and has been removed; false (nothing written) otherwise.
bool revoke(ByteView pub);

// Modification time in seconds since the epoch; 0.0 when missing or unreadable.
double authorized_mtime();

}  // namespace tavro::storage
