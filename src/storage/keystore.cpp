// Key documents: building them for each scheme and opening them again.
#include "storage/keystore.h"

#include <array>
#include <cmath>
#include <limits>

#include "platform/dpapi.h"
#include "platform/environment.h"
#include "protocol/base64.h"
#include "protocol/crypto/primitives.h"
#include "protocol/json_text.h"
#include "storage/text_util.h"

namespace tavro::storage {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Length every private key must have, in bytes: seal refuses any other length before doing any
// work, unseal_document refuses an opened key of any other length, and legacy_hex_key accepts only
// twice this many hex digits (64).
constexpr std::size_t kKeySize = 32;
// A fresh salt of this length is drawn for each scrypt seal and stored as base64 in "kdf"."salt".
// open_scrypt uses whatever salt the document holds and does not check its length.
constexpr std::size_t kSaltSize = 16;
// Associated data given to both aead_seal and aead_open in the scrypt scheme. A ciphertext sealed
// under one value fails authentication under any other, so this text must stay as it is for
// existing documents to open.
constexpr std::string_view kAad = "nnxyveru-liuvpngk-nbk-p5";
// Pins the length, so an edit to the constant breaks the build instead of silently breaking
// documents already written.
static_assert(kAad.size() == 24);

// Optional entropy of the Windows data-protection calls. Any fixed value works,
// but it can never change: a "dpapi" document opens only with the value it was
// sealed with.
constexpr std::string_view kDpapiEntropy = "TavroVPN-identity-key-v1.0";
// Same guard for the entropy, whose exact bytes decide whether stored "dpapi" documents still
// open.
static_assert(kDpapiEntropy.size() == 26);
// Passed only to dpapi_protect when sealing; unsealing never uses it.
constexpr std::string_view kDpapiDescription = "TavroVPN identity";

// Any structural problem in a document (a missing member, a wrong type, bad base64 or bad hex)
// raises this same error.
[[noreturn]] void corrupted() {
    throw KeyStoreError("arquivo de chave corrompido");
}

// Returns a reference into `object`, so the result is valid only while the parsed document lives.
// It refuses a non-object and a missing name rather than inserting anything.
const json& member(const json& object, const char* name) {
    if (!object.is_object()) corrupted();
    auto found = object.find(name);
    if (found == object.end()) corrupted();
    return *found;
}

const std::string& string_member(const json& object, const char* name) {
    const json& value = member(object, name);
    if (!value.is_string()) corrupted();
    return value.get_ref<const std::string&>();
}

// Base64 that fails to decode counts as corruption, the same as a missing member.
Bytes base64_member(const json& object, const char* name) {
    auto decoded = base64::decode(string_member(object, name));
    if (!decoded) corrupted();
    return std::move(*decoded);
}

// Integer text with optional sign and surrounding whitespace; saturates far
// out of range so that the bounds check refuses it.
std::optional<std::int64_t> parse_integer_text(std::string_view text) {
    text = strip(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    // Once value reaches 2^40, later digits are still checked but no longer added, so int64 cannot
    // overflow. For example, a 30-digit string ends near 10^13, which scrypt_params_in_bounds then
    // refuses.
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value < kCap) value = value * 10 + (c - '0');
    }
    // A bare sign has already returned no value; "-0" gives 0.
    return negative ? -value : value;
}

// Numbers (fractions truncated), booleans and numeric strings are accepted as integers.
std::int64_t integer_member(const json& object, const char* name) {
    const json& value = member(object, name);
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    if (value.is_number_unsigned()) {
        auto unsigned_value = value.get<std::uint64_t>();
        // Unsigned values above the int64 maximum saturate to kMax, which every bounds check
        // refuses.
        return unsigned_value > static_cast<std::uint64_t>(kMax) ? kMax
                                                                 : static_cast<std::int64_t>(unsigned_value);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (!std::isfinite(number)) corrupted();
        // Limits near the int64 range keep the cast below defined. Smaller values are truncated
        // toward zero, so 32768.9 reads as 32768.
        if (number >= 9.0e18) return kMax;
        if (number <= -9.0e18) return -kMax;
        return static_cast<std::int64_t>(number);
    }
    // true reads as 1, so "p": true passes the bounds check as p = 1.
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) {
        // A string that does not parse falls through to corrupted() below.
        if (auto parsed = parse_integer_text(value.get_ref<const std::string&>())) return *parsed;
    }
    corrupted();
}

// The scheme as named in messages. Structured values are not dumped: a deeply
// nested hostile value would make the writer recurse without bound.
std::string describe_scheme(const json& document) {
    auto found = document.find("scheme");
    // A missing or null scheme yields "None", which unseal_document then reports as an unknown
    // scheme.
    if (found == document.end() || found->is_null()) return "None";
    if (found->is_string()) return found->get<std::string>();
    if (found->is_array()) return "[...]";
    if (found->is_object()) return "{...}";
    // Only scalars reach dump, which does not recurse; for example the number 5 gives "5".
    return found->dump();
}

SecretBytes open_scrypt(const json& document, std::string_view passphrase) {
    // A missing passphrase arrives here as an empty view, so both cases are refused before the
    // document is read.
    if (passphrase.empty()) {
        throw KeyStoreError("chave protegida por senha: defina " + std::string(PASSPHRASE_ENV));
    }
    const json& kdf = member(document, "kdf");
    const Bytes salt = base64_member(kdf, "salt");
    const std::int64_t n = integer_member(kdf, "n");
    const std::int64_t r = integer_member(kdf, "r");
    const std::int64_t p = integer_member(kdf, "p");
    // Refuses hostile cost parameters before anything else is read or derived. scrypt repeats this
    // check and also refuses an n that is not a power of two.
    if (!scrypt_params_in_bounds(n, r, p)) throw KeyStoreError("parâmetros scrypt fora da faixa aceita");
    // Everything cheap is checked before the expensive derivation.
    const Bytes nonce = base64_member(document, "nonce");
    const Bytes ciphertext = base64_member(document, "ciphertext");
    // A nonce of the wrong length is reported as corruption, not as a wrong passphrase.
    if (nonce.size() != crypto::AEAD_NONCE_SIZE) corrupted();

    const SecretBytes key = scrypt(passphrase, salt, n, r, p);
    auto opened = crypto::aead_open(key, nonce, ciphertext, as_bytes(kAad));
    // An AEAD failure cannot tell a wrong passphrase from an altered file, so the message names
    // both.
    if (!opened) throw KeyStoreError("senha incorreta ou arquivo de chave adulterado");
    return SecretBytes(std::move(*opened));
}

SecretBytes open_dpapi(const json& document) {
    const Bytes blob = base64_member(document, "blob");
    try {
        return platform::dpapi_unprotect(blob, as_bytes(kDpapiEntropy));
    } catch (const platform::DpapiError& error) {
        // Platform errors are rewrapped so callers only ever see KeyStoreError.
        throw KeyStoreError(error.what());
    }
}

SecretBytes open_plain(const json& document) {
    // Invalid hex counts as corruption. The 32-byte length is checked later, in unseal_document.
    auto key = from_hex(string_member(document, "key"));
    if (!key) corrupted();
    return SecretBytes(std::move(*key));
}

std::optional<SecretBytes> legacy_hex_key(std::string_view text) {
    text = strip(text);
    // Trimmed text of any other length, or containing non-hex characters, yields no value, and
    // unseal then parses the text as JSON.
    if (text.size() != 2 * kKeySize) return std::nullopt;
    auto key = from_hex(text);
    if (!key) return std::nullopt;
    return SecretBytes(std::move(*key));
}

void add_scrypt_members(ordered_json& document, ByteView priv, std::string_view passphrase,
                        const crypto::BuildEnv& env) {
    if (passphrase.empty()) throw KeyStoreError("esquema scrypt exige senha");
    std::array<std::uint8_t, kSaltSize> salt{};
    std::array<std::uint8_t, crypto::AEAD_NONCE_SIZE> nonce{};
    // Each seal draws a new salt and nonce, so sealing the same key twice gives different
    // documents.
    env.random(salt);
    env.random(nonce);
    // Sealing always uses the default cost. The parameters are stored next to the ciphertext, so
    // opening reads them back instead of assuming them.
    const SecretBytes key = scrypt(passphrase, salt, SCRYPT_N, SCRYPT_R, SCRYPT_P);
    const Bytes sealed = crypto::aead_seal(key, nonce, priv, as_bytes(kAad));
    ordered_json kdf = ordered_json::object();
    kdf["n"] = SCRYPT_N;
    kdf["r"] = SCRYPT_R;
    kdf["p"] = SCRYPT_P;
    kdf["salt"] = base64::encode(salt);
    document["kdf"] = std::move(kdf);
    document["nonce"] = base64::encode(nonce);
    document["ciphertext"] = base64::encode(sealed);
}

void add_dpapi_members(ordered_json& document, ByteView priv) {
    try {
        document["blob"] =
            base64::encode(platform::dpapi_protect(priv, as_bytes(kDpapiEntropy), kDpapiDescription));
    } catch (const platform::DpapiError& error) {
        throw KeyStoreError(error.what());
    }
}

}  // namespace

std::optional<std::string_view> passphrase_view(const Passphrase& passphrase) {
    if (!passphrase) return std::nullopt;
    // The view aliases the secret bytes without copying and is valid only while `passphrase` holds
    // them.
    return std::string_view(reinterpret_cast<const char*>(passphrase->data()), passphrase->size());
}

Passphrase passphrase_from_env() {
    auto value = platform::non_empty_env(PASSPHRASE_ENV);
    if (!value) return std::nullopt;
    SecretBytes passphrase(as_bytes(*value));
    // The environment copy is wiped as soon as it has been copied, leaving only the copy that is
    // wiped when dropped.
    secure_wipe(value->data(), value->size());
    return passphrase;
}

std::string default_scheme(std::optional<std::string_view> passphrase) {
    // An empty passphrase counts as none, so it never selects scrypt.
    if (passphrase && !passphrase->empty()) return "scrypt";
#ifdef _WIN32
    return "dpapi";
#else
    return "plain";
#endif
}

std::string seal(ByteView priv, std::optional<std::string_view> passphrase,
                 std::optional<std::string_view> scheme, const crypto::BuildEnv& env) {
    if (priv.size() != kKeySize) throw KeyStoreError("chave privada deve ter 32 bytes");
    // An explicit scheme takes precedence. For example, scheme "plain" with a passphrase writes
    // the key as hex and ignores the passphrase.
    const std::string chosen = scheme ? std::string(*scheme) : default_scheme(passphrase);
    ordered_json document = ordered_json::object();
    document["format"] = KEY_FORMAT;
    document["version"] = KEY_VERSION;
    document["scheme"] = chosen;
    if (chosen == "scrypt") {
        // A missing passphrase becomes an empty view, which add_scrypt_members refuses.
        add_scrypt_members(document, priv, passphrase.value_or(std::string_view{}), env);
    } else if (chosen == "dpapi") {
        add_dpapi_members(document, priv);
    } else if (chosen == "plain") {
        document["key"] = to_hex(priv);
    } else {
        throw KeyStoreError("esquema desconhecido: " + chosen);
    }
    return json_text::dumps(document, json_text::indented(2)) + "\n";
}

UnsealedKey unseal_document(const json& document, std::optional<std::string_view> passphrase) {
    if (!document.is_object()) throw KeyStoreError("formato de chave não suportado");
    auto format = document.find("format");
    auto version = document.find("version");
    // The version must be a JSON number equal to KEY_VERSION, so the text "1" is refused here. A
    // format that is not a string never compares equal and is refused too.
    if (format == document.end() || *format != KEY_FORMAT || version == document.end() ||
        !version->is_number() || *version != KEY_VERSION) {
        throw KeyStoreError("formato de chave não suportado");
    }
    // This text is both the dispatch key and the error text. A numeric scheme such as 5 therefore
    // fails as "esquema desconhecido: 5".
    const std::string scheme = describe_scheme(document);
    SecretBytes key;
    if (scheme == "scrypt") {
        key = open_scrypt(document, passphrase.value_or(std::string_view{}));
    } else if (scheme == "dpapi") {
        key = open_dpapi(document);
    } else if (scheme == "plain") {
        key = open_plain(document);
    } else {
        throw KeyStoreError("esquema desconhecido: " + scheme);
    }
    // Applies to every scheme. For example, a "plain" document holding 31 bytes of hex, or a dpapi
    // blob of another size, is refused here.
    if (key.size() != kKeySize) throw KeyStoreError("chave privada com tamanho inválido");
    return {std::move(key), scheme};
}

UnsealedKey unseal(std::string_view text, std::optional<std::string_view> passphrase) {
    // The legacy form is tried first. Sixty-four decimal digits would also parse as a JSON number,
    // and this order reads them as a key.
    if (auto legacy = legacy_hex_key(text)) return {std::move(*legacy), "legacy-hex"};
    json document = json::parse(strip(text), nullptr, false);
    // Parsing with exceptions turned off gives a discarded value for bad JSON, which becomes a
    // KeyStoreError instead of a parser exception.
    if (document.is_discarded()) throw KeyStoreError("arquivo de chave ilegível");
    return unseal_document(document, passphrase);
}

}  // namespace tavro::storage
