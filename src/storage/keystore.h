// Sealing a 32-byte private key into a small JSON document for storage, and
// unsealing it again. Schemes: "scrypt" (passphrase), "dpapi" (Windows user
// account) and "plain" (owner-only file permissions); the bare 64-hex form of
// older versions is still read as "legacy-hex".
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/crypto/random.h"
#include "storage/keystore_error.h"
#include "storage/scrypt_kdf.h"

namespace tavro::storage {

inline constexpr std::string_view KEY_FORMAT = "tavrovpn-identity-key";
inline constexpr int KEY_VERSION = 1;
inline constexpr std::string_view PASSPHRASE_ENV = "TAVROVPN_KEY_PASSPHRASE";

// A passphrase held so that it is wiped when dropped.
using Passphrase = std::optional<SecretBytes>;

// Text that may hold key material (a "plain" document, a hex key file), wiped when dropped.
struct SecretText {
    std::string text;
    explicit SecretText(std::string value) : text(std::move(value)) {}
    ~SecretText() { secure_wipe(text.data(), text.size()); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
};

// The passphrase's text, or no value when there is none.
std::optional<std::string_view> passphrase_view(const Passphrase& passphrase);

// $TAVROVPN_KEY_PASSPHRASE when set and non-empty.
Passphrase passphrase_from_env();

// "scrypt" for a non-empty passphrase; otherwise "dpapi" on Windows, "plain" elsewhere.
std::string default_scheme(std::optional<std::string_view> passphrase);

// The key document (JSON text and a line feed). `scheme` defaults to
// default_scheme(passphrase). Throws KeyStoreError.
std::string seal(ByteView priv, std::optional<std::string_view> passphrase = std::nullopt,
                 std::optional<std::string_view> scheme = std::nullopt,
                 const crypto::BuildEnv& env = crypto::default_env());

struct UnsealedKey {
    SecretBytes key;     // 32 bytes
    std::string scheme;  // "scrypt", "dpapi", "plain" or "legacy-hex"
};

// Opens a key document or the old 64-hex form. Throws KeyStoreError only.
UnsealedKey unseal(std::string_view text, std::optional<std::string_view> passphrase = std::nullopt);

// Opens an already parsed key document (for documents embedded in others).
UnsealedKey unseal_document(const nlohmann::json& document, std::optional<std::string_view> passphrase);

}  // namespace tavro::storage
