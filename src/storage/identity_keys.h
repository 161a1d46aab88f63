// The identity key files of a named identity: keys/"{name}.key" (the sealed
// private key) and keys/"{name}.pub" (64 lowercase hex digits and a line feed).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/crypto/identity.h"

namespace tavro::storage {

// Throws ValueError "nome de identidade inválido" unless `name` is non-empty
// ASCII letters, digits, "_" and "-".
void validate_identity_name(std::string_view name);

std::filesystem::path identity_key_path(std::string_view name);
std::filesystem::path identity_pub_path(std::string_view name);

// The decoded bytes of a hex file, or no value when it does not exist.
// Unreadable or not hex: ValueError "arquivo de chave inválido: {path}";
// another length: ValueError "arquivo de chave com tamanho inválido: {path}".
std::optional<Bytes> read_hex(const std::filesystem::path& path, std::size_t expected);

// The text of a key file; unreadable or not UTF-8 is ValueError "arquivo de chave inválido: {path}".
std::string read_key_text(const std::filesystem::path& path);

// Seals `priv` under the default scheme for `passphrase` and writes it to
// `path` as a private file; the document text is wiped afterwards.
void write_sealed_key(const std::filesystem::path& path, ByteView priv,
                      std::optional<std::string_view> passphrase);

// Writes keys/"{name}.pub".
void write_pub(std::string_view name, ByteView pub);

// Loads the identity, creating it when absent and upgrading how it is sealed
// (old hex form, or "plain" once a passphrase or Windows protection is
// available). `passphrase` defaults to $TAVROVPN_KEY_PASSPHRASE.
crypto::IdentityPair ensure_identity(std::string_view name,
                                     std::optional<std::string_view> passphrase = std::nullopt);

// How keys/"{name}.key" is protected, read without decrypting: no value when
// the file is absent, unreadable or not a JSON object.
std::optional<std::string> key_scheme(std::string_view name);

// The public key from keys/"{name}.pub", or no value when absent (errors as read_hex).
std::optional<Bytes> load_pub(std::string_view name);

}  // namespace tavro::storage
