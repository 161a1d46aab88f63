// Creating, loading and upgrading identity key files.
#include "storage/identity_keys.h"

#include <nlohmann/json.hpp>

#include "protocol/errors.h"
#include "storage/atomic_file.h"
#include "storage/data_dir.h"
#include "storage/file_permissions.h"
#include "storage/file_reading.h"
#include "storage/keystore.h"
#include "storage/text_util.h"

namespace tavro::storage {

namespace fs = std::filesystem;

namespace {

// 32 is the byte length of a public key; 64 is the hex length of the old bare-hex key file.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kLegacyHexLength = 64;

// Only ASCII letters, digits, "_" and "-" are allowed, without locale checks, so a name can never
// hold a dot or a path separator and leave the keys folder.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

[[noreturn]] void invalid_key_file(const fs::path& path) {
    throw ValueError("arquivo de chave inválido: " + path_text(path));
}

// The caller's passphrase when given and non-empty, else the environment's.
Passphrase choose_passphrase(std::optional<std::string_view> given) {
    // An empty passphrase counts as not given and falls back to the environment.
    if (given && !given->empty()) return SecretBytes(as_bytes(*given));
    return passphrase_from_env();
}

// The old hex form is always resealed; "plain" is resealed only when the default scheme for this
// passphrase is something stronger.
bool needs_resealing(const std::string& scheme, const Passphrase& passphrase) {
    if (scheme == "legacy-hex") return true;
    return scheme == "plain" && default_scheme(passphrase_view(passphrase)) != "plain";
}

// The private key is written before the public file, so a failure in between leaves a key from
// which ensure_identity can rebuild the public file on the next load.
crypto::IdentityPair create_identity(std::string_view name, const Passphrase& passphrase) {
    crypto::IdentityPair pair = crypto::gen_identity();
    write_sealed_key(identity_key_path(name), pair.priv, passphrase_view(passphrase));
    write_pub(name, pair.pub);
    return pair;
}

}  // namespace

void validate_identity_name(std::string_view name) {
    // An empty name fails through the initial false; after that, one bad character keeps `valid`
    // false for the rest of the loop.
    bool valid = !name.empty();
    for (char c : name) valid = valid && is_name_char(c);
    if (!valid) throw ValueError("nome de identidade inválido");
}

fs::path identity_key_path(std::string_view name) {
    validate_identity_name(name);
    // Validation runs before keys_dir(), so a bad name throws before any folder is created.
    return keys_dir() / (std::string(name) + ".key");
}

fs::path identity_pub_path(std::string_view name) {
    validate_identity_name(name);
    return keys_dir() / (std::string(name) + ".pub");
}

std::string read_key_text(const fs::path& path) {
    auto text = read_file(path);
    // A missing file also ends up here, which is why callers check path_exists first when absence
    // is allowed.
    if (!text || !is_valid_utf8(*text)) invalid_key_file(path);
    return std::move(*text);
}

std::optional<Bytes> read_hex(const fs::path& path, std::size_t expected) {
    if (!path_exists(path)) return std::nullopt;
    // strip drops surrounding whitespace, including the line feed that write_pub adds.
    auto decoded = from_hex(strip(read_key_text(path)));
    if (!decoded) invalid_key_file(path);
    if (decoded->size() != expected) {
        throw ValueError("arquivo de chave com tamanho inválido: " + path_text(path));
    }
    return decoded;
}

void write_sealed_key(const fs::path& path, ByteView priv, std::optional<std::string_view> passphrase) {
    const SecretText document(seal(priv, passphrase));
    atomic_write(path, document.text, true);
}

void write_pub(std::string_view name, ByteView pub) {
    atomic_write(identity_pub_path(name), to_hex(pub) + "\n");
}

crypto::IdentityPair ensure_identity(std::string_view name, std::optional<std::string_view> passphrase) {
    const fs::path key_path = identity_key_path(name);
    const Passphrase chosen = choose_passphrase(passphrase);
    // path_exists also reports unexaminable paths as present, so such a path fails in the read
    // below instead of being silently replaced with a new identity.
    if (!path_exists(key_path)) return create_identity(name, chosen);

    UnsealedKey unsealed = unseal(SecretText(read_key_text(key_path)).text, passphrase_view(chosen));
    // Resealing rewrites the file in place under the chosen passphrase, so the next load reads it
    // in the upgraded scheme.
    if (needs_resealing(unsealed.scheme, chosen))
        write_sealed_key(key_path, unsealed.key, passphrase_view(chosen));

    Bytes pub = crypto::public_from_private(unsealed.key);
    crypto::IdentityPair pair{std::move(unsealed.key), std::move(pub)};
    // The public file is rewritten when it is missing or disagrees with the private key; a public
    // file that is not hex or has the wrong length throws instead of being repaired.
    const auto stored_pub = read_hex(identity_pub_path(name), kKeySize);
    if (!stored_pub || *stored_pub != pair.pub) write_pub(name, pair.pub);
    // Permissions are tightened again on every load, and a failure here is ignored.
    restrict_to_owner(key_path);
    return pair;
}

std::optional<std::string> key_scheme(std::string_view name) {
    const fs::path path = identity_key_path(name);
    if (!path_exists(path)) return std::nullopt;
    const auto text = read_file(path);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    // Any text of exactly 64 characters after stripping is reported as the old hex form without
    // checking that it is hex, and this check runs before JSON parsing.
    if (utf8_length(strip(*text)) == kLegacyHexLength) return "legacy-hex";
    // Parsing with exceptions off turns malformed JSON into a discarded value, giving no value
    // instead of an error.
    const auto document = nlohmann::json::parse(*text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    auto scheme = document.find("scheme");
    if (scheme == document.end() || !scheme->is_string()) return std::nullopt;
    return scheme->get<std::string>();
}

std::optional<Bytes> load_pub(std::string_view name) {
    return read_hex(identity_pub_path(name), kKeySize);
}

}  // namespace tavro::storage
