// scrypt through OpenSSL, with our bounds enforced first so that a hostile
// document cannot make us allocate or compute beyond them.
#include "storage/scrypt_kdf.h"

#include <openssl/evp.h>

#include "storage/keystore_error.h"

namespace tavro::storage {

namespace {

constexpr std::int64_t kMinN = 16384;
constexpr std::int64_t kMaxN = 1048576;
constexpr std::int64_t kMaxR = 32;
constexpr std::int64_t kMaxP = 16;

bool is_power_of_two(std::int64_t value) {
    return value > 0 && (value & (value - 1)) == 0;
}

// What OpenSSL's scrypt needs: the N-block table plus the p working blocks, with slack.
std::uint64_t memory_needed(std::uint64_t n, std::uint64_t r, std::uint64_t p) {
    return 128 * r * (n + 2) + 128 * r * p + (1u << 20);
}

}  // namespace

bool scrypt_params_in_bounds(std::int64_t n, std::int64_t r, std::int64_t p) {
    return n >= kMinN && n <= kMaxN && r >= 1 && r <= kMaxR && p >= 1 && p <= kMaxP;
}

SecretBytes scrypt(std::string_view passphrase, ByteView salt, std::int64_t n, std::int64_t r,
                   std::int64_t p) {
    if (!scrypt_params_in_bounds(n, r, p)) throw KeyStoreError("parâmetros scrypt fora da faixa aceita");
    if (!is_power_of_two(n)) throw KeyStoreError("arquivo de chave corrompido");
    const auto un = static_cast<std::uint64_t>(n);
    const auto ur = static_cast<std::uint64_t>(r);
    const auto up = static_cast<std::uint64_t>(p);
    SecretBytes key{Bytes(SCRYPT_KEY_SIZE)};
    if (EVP_PBE_scrypt(passphrase.data(), passphrase.size(), salt.data(), salt.size(), un, ur, up,
                       memory_needed(un, ur, up), key.bytes().data(), key.size()) != 1) {
        throw KeyStoreError("arquivo de chave corrompido");
    }
    return key;
}

}  // namespace tavro::storage
