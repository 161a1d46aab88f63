// Identity backup documents, import and regeneration.
#include "storage/identity_backup.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/durable_file.h"
#include "protocol/crypto/identity.h"
#include "protocol/errors.h"
#include "protocol/json_text.h"
#include "storage/file_reading.h"
#include "storage/identity_keys.h"
#include "storage/keystore.h"
#include "storage/text_util.h"

namespace tavro::storage {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr int kExportVersion = 1;
// A second move within the same second gets "-2", then "-3" and so on, so
// that no earlier key is ever overwritten. The bound only stops a runaway loop.
constexpr int kMaxSameSecondBackups = 1000;

// strftime writes a 15-character stamp of year, month, day, hour, minute and second, which fits
// the 32-byte buffer; the thread-safe localtime variant of each platform is used.
std::string local_stamp(std::int64_t unix_seconds) {
    const auto seconds = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
    return buffer;
}

// Using += extends the file name text, where / would add a path component: "id.key" becomes
// "id.key.bak-...".
fs::path with_suffix(const fs::path& path, const std::string& suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

// fs::remove reports no error for a missing file, so only a real failure, such as a denied
// deletion, throws.
void remove_if_present(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
    if (error) throw OsError("não foi possível apagar " + path_text(path) + ": " + error.message());
}

}  // namespace

std::string export_identity(std::string_view name, std::string_view passphrase, const crypto::BuildEnv& env) {
    // Characters are counted as UTF-8 code points, not bytes, so a passphrase of 8 accented
    // letters is accepted.
    if (utf8_length(passphrase) < MIN_BACKUP_PASSPHRASE_CHARS) {
        throw ValueError("a senha do backup precisa ter ao menos 8 caracteres");
    }
    // The identity is created if missing, so an export always has a key to seal.
    const crypto::IdentityPair pair = ensure_identity(name);
    const std::string sealed = seal(pair.priv, passphrase, "scrypt", env);
    ordered_json document = ordered_json::object();
    document["format"] = IDENTITY_EXPORT_FORMAT;
    document["version"] = kExportVersion;
    document["public_key"] = to_hex(pair.pub);
    // The sealed text is parsed back into JSON, so the key appears in the document as a nested
    // object rather than as a quoted string.
    document["key"] = ordered_json::parse(sealed);
    // The document ends with a line feed.
    return json_text::dumps(document, json_text::indented(2)) + "\n";
}

Bytes import_identity(std::string_view name, std::string_view text, std::string_view passphrase) {
    validate_identity_name(name);
    // Parsing with exceptions off marks bad input as discarded instead of throwing a parser error.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) throw ValueError("arquivo de identidade ilegível");
    // The is_object check has to run first: short-circuiting keeps value() from being called on an
    // array or scalar.
    if (!document.is_object() || document.value("format", json()) != IDENTITY_EXPORT_FORMAT) {
        throw ValueError("não é um backup de identidade do TavroVPN");
    }
    const UnsealedKey unsealed = unseal_document(document.value("key", json()), passphrase);
    // Only backups sealed by passphrase are accepted, so a document carrying a key under any other
    // scheme is refused.
    if (unsealed.scheme != "scrypt") throw ValueError("backup sem cifragem por senha");
    const Bytes pub = crypto::public_from_private(unsealed.key);
    // The public key is recomputed from the decrypted private key, so a document whose stated key
    // differs from the real one is refused.
    if (document.value("public_key", json()) != to_hex(pub)) {
        throw ValueError("backup adulterado: chave pública não confere");
    }

    // Every check above ran before this point. The old key is moved aside first, and the restored
    // key is then sealed under the local passphrase from the environment, not the backup's.
    backup_identity(name);
    const Passphrase local_passphrase = passphrase_from_env();
    write_sealed_key(identity_key_path(name), unsealed.key, passphrase_view(local_passphrase));
    write_pub(name, pub);
    return pub;
}

Bytes regenerate_identity(std::string_view name) {
    // After the move the key file is normally gone, and removing it again is harmless; the public
    // file is deleted too so that ensure_identity generates a fresh pair.
    backup_identity(name);
    remove_if_present(identity_key_path(name));
    remove_if_present(identity_pub_path(name));
    return ensure_identity(name).pub;
}

std::optional<fs::path> backup_identity(std::string_view name, const crypto::WallClock& now) {
    const fs::path key_path = identity_key_path(name);
    if (!path_exists(key_path)) return std::nullopt;
    // The stamp has one-second resolution, so two moves in the same second need the numbered
    // suffixes below.
    const fs::path dated = with_suffix(key_path, ".bak-" + local_stamp(now()));
    for (int attempt = 1; attempt <= kMaxSameSecondBackups; ++attempt) {
        // Attempt 1 uses the plain dated name; later attempts try "-2", "-3" and so on.
        const fs::path candidate = attempt == 1 ? dated : with_suffix(dated, "-" + std::to_string(attempt));
        // A false result moves on to the next suffix, so no existing backup is overwritten.
        if (platform::move_without_replacing(key_path, candidate)) return candidate;
    }
    // Reached only after every allowed suffix has been tried without success.
    throw OsError("não foi possível guardar a chave anterior de " + path_text(key_path));
}

}  // namespace tavro::storage
