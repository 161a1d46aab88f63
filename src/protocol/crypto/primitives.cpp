/*
 * Implements the classical primitives on OpenSSL 3 EVP: one-shot digests and HMACs, HKDF in its
 * three modes through one shared helper, X25519 key derivation and agreement, and the
 * ChaCha20-Poly1305 Aead class. Each OpenSSL object made here is held by an owning handle or freed
 * on its exit paths, and failures come out as RuntimeError, ValueError or an empty optional. An
 * Aead installs its key in two cipher contexts when it is built, and each later seal or open
 * installs only a fresh nonce, so the contexts are reused across calls.
 */
#include "protocol/crypto/primitives.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>
#include <memory>

#include "protocol/crypto/openssl_handles.h"
#include "protocol/errors.h"

namespace tavro::crypto {

namespace {

// An agreement reads only our private scalar and the peer's public key. A bare
// private key makes OpenSSL compute its public half on import, a scalar
// multiplication as costly as the agreement itself, so a placeholder public
// half goes with it; the key object never leaves the agreement.
Pkey x25519_for_agreement(ByteView priv) {
    static constexpr unsigned char UNUSED_PUBLIC_HALF[32] = {9};
    // The key is built from the algorithm name so that both halves can be passed as parameters;
    // any failure returns a null key rather than throwing, and x25519 turns that into no value.
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "X25519", nullptr));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(
                               OSSL_PKEY_PARAM_PRIV_KEY, const_cast<std::uint8_t*>(priv.data()), priv.size()),
                           OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                                             const_cast<unsigned char*>(UNUSED_PUBLIC_HALF),
                                                             sizeof UNUSED_PUBLIC_HALF),
                           OSSL_PARAM_construct_end()};
    // EVP_PKEY_fromdata fills this only on success, so a plain null return on failure owns
    // nothing.
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params) != 1) return nullptr;
    return Pkey(key);
}

Bytes digest(const EVP_MD* md, ByteView data) {
    // The buffer is sized from the algorithm (32 bytes for SHA-256, 64 for SHA-512), so it needs
    // no trimming after the call.
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1) {
        throw RuntimeError("falha no resumo criptográfico");
    }
    return out;
}

Bytes hmac(const char* md_name, ByteView key, ByteView data) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr) throw RuntimeError("HMAC indisponível");
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    // The context keeps its own reference to the fetched MAC, so the fetch handle can be released
    // at once and the guard owns only the context; a null context is caught by the check below.
    EVP_MAC_free(mac);
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> guard(ctx, EVP_MAC_CTX_free);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(md_name), 0),
        OSSL_PARAM_construct_end()};
    // This leaves room for the largest digest; it is trimmed to the real length, 32 or 64 bytes,
    // once the MAC is final.
    Bytes out(EVP_MAX_MD_SIZE);
    std::size_t len = 0;
    if (ctx == nullptr || EVP_MAC_init(ctx, key.data(), key.size(), params) != 1 ||
        EVP_MAC_update(ctx, data.data(), data.size()) != 1 ||
        EVP_MAC_final(ctx, out.data(), &len, out.size()) != 1) {
        throw RuntimeError("falha no HMAC");
    }
    out.resize(len);
    return out;
}

// HKDF through the EVP_KDF interface; `mode` selects extract, expand or both.
Bytes hkdf(int mode, ByteView key, ByteView salt, ByteView info, std::size_t length) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (kdf == nullptr) throw RuntimeError("HKDF indisponível");
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> guard(ctx, EVP_KDF_CTX_free);
    // RFC 5869: an absent salt is HashLen zero bytes; OpenSSL wants it spelled out.
    static const std::uint8_t zero_salt[SHA256_SIZE] = {};
    // The zero salt is 32 bytes, the output length of SHA-256.
    ByteView real_salt = salt.empty() ? ByteView(zero_salt, sizeof zero_salt) : salt;
    // Six slots cover the most any mode uses: digest, mode, key, salt and info, plus the end
    // marker.
    OSSL_PARAM params[6];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0);
    params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key.data()),
                                                    key.size());
    // Expand-only treats `key` as the pseudorandom key and takes no salt.
    if (mode != EVP_KDF_HKDF_MODE_EXPAND_ONLY) {
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(real_salt.data()), real_salt.size());
    }
    // Extract-only takes no info.
    if (mode != EVP_KDF_HKDF_MODE_EXTRACT_ONLY) {
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                                        const_cast<std::uint8_t*>(info.data()), info.size());
    }
    params[n] = OSSL_PARAM_construct_end();
    // Extraction yields exactly one hash length, so `length` is ignored in that mode and
    // hkdf_extract_sha256 always returns 32 bytes.
    Bytes out(mode == EVP_KDF_HKDF_MODE_EXTRACT_ONLY ? SHA256_SIZE : length);
    if (ctx == nullptr || EVP_KDF_derive(ctx, out.data(), out.size(), params) != 1) {
        // An expand length beyond what HKDF-SHA256 allows (255 × 32 = 8160 bytes) also ends here.
        throw ValueError("falha no HKDF");
    }
    return out;
}

void require_size(ByteView value, std::size_t expected, const char* what) {
    if (value.size() != expected) {
        throw ValueError(std::string(what) + " deve ter " + std::to_string(expected) + " bytes");
    }
}

const EVP_CIPHER* chacha20_poly1305() {
    // The cipher is fetched once per process on first use and kept for its lifetime; every Aead
    // context shares it.
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    if (cipher == nullptr) throw RuntimeError("ChaCha20-Poly1305 indisponível");
    return cipher;
}

int checked_int(std::size_t n) {
    // OpenSSL's update calls take an int length, so a larger buffer is refused before the cast.
    if (n > static_cast<std::size_t>(INT_MAX)) throw ValueError("dados grandes demais");
    return static_cast<int>(n);
}

}  // namespace

Bytes sha256(ByteView data) {
    return digest(EVP_sha256(), data);
}
Bytes sha512(ByteView data) {
    return digest(EVP_sha512(), data);
}
Bytes hmac_sha256(ByteView key, ByteView data) {
    return hmac("SHA256", key, data);
}
Bytes hmac_sha512(ByteView key, ByteView data) {
    return hmac("SHA512", key, data);
}

Bytes hkdf_sha256(ByteView ikm, ByteView salt, ByteView info, std::size_t length) {
    return hkdf(EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND, ikm, salt, info, length);
}
Bytes hkdf_extract_sha256(ByteView salt, ByteView ikm) {
    // The KDF's key parameter carries the input keying material, so ikm and salt swap places
    // relative to this function's arguments.
    return hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, ikm, salt, {}, SHA256_SIZE);
}
Bytes hkdf_expand_sha256(ByteView prk, ByteView info, std::size_t length) {
    // The prk goes in as the key; the salt stays empty and is not passed in this mode.
    return hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk, {}, info, length);
}

X25519KeyPair x25519_generate(const RandomSource& random) {
    X25519KeyPair pair;
    // Any 32 random bytes are accepted as an X25519 private key, and the public key is derived
    // from them.
    pair.priv.bytes().resize(32);
    random(pair.priv.bytes());
    pair.pub = x25519_public(pair.priv);
    return pair;
}

Bytes x25519_public(ByteView priv) {
    require_size(priv, 32, "chave privada X25519");
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv.data(), priv.size()));
    Bytes pub(32);
    std::size_t len = pub.size();
    // A null key from the import and a failed export both become ValueError.
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) != 1) {
        throw ValueError("chave privada X25519 inválida");
    }
    return pub;
}

std::optional<SecretBytes> x25519(ByteView priv, ByteView pub) {
    // Wrong sizes give no value instead of throwing, unlike x25519_public.
    if (priv.size() != 32 || pub.size() != 32) return std::nullopt;
    Pkey mine = x25519_for_agreement(priv);
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, pub.data(), pub.size()));
    if (!mine || !peer) return std::nullopt;
    PkeyCtx ctx(EVP_PKEY_CTX_new(mine.get(), nullptr));
    // The secret is held in SecretBytes from the start, so it is wiped on every return path,
    // failure included.
    SecretBytes shared(Bytes(32));
    std::size_t len = shared.size();
    // The len check rejects any output other than a full 32-byte secret.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), shared.bytes().data(), &len) != 1 || len != 32) {
        return std::nullopt;
    }
    return shared;
}

struct Aead::Contexts {
    EVP_CIPHER_CTX* enc = nullptr;
    EVP_CIPHER_CTX* dec = nullptr;
};

// Because ctx_ is a raw pointer, the destructor never runs if the constructor throws; the catch
// below frees whatever was allocated. Freeing a null cipher context does nothing in OpenSSL.
Aead::Aead(ByteView key) : ctx_(new Contexts) {
    try {
        require_size(key, AEAD_KEY_SIZE, "chave AEAD");
        ctx_->enc = EVP_CIPHER_CTX_new();
        ctx_->dec = EVP_CIPHER_CTX_new();
        if (ctx_->enc == nullptr || ctx_->dec == nullptr ||
            EVP_EncryptInit_ex(ctx_->enc, chacha20_poly1305(), nullptr, key.data(), nullptr) != 1 ||
            EVP_DecryptInit_ex(ctx_->dec, chacha20_poly1305(), nullptr, key.data(), nullptr) != 1) {
            throw RuntimeError("falha ao iniciar ChaCha20-Poly1305");
        }
    } catch (...) {
        EVP_CIPHER_CTX_free(ctx_->enc);
        EVP_CIPHER_CTX_free(ctx_->dec);
        delete ctx_;
        throw;
    }
}

Aead::~Aead() {
    EVP_CIPHER_CTX_free(ctx_->enc);
    EVP_CIPHER_CTX_free(ctx_->dec);
    delete ctx_;
}

void Aead::seal_append(ByteView nonce, ByteView plaintext, ByteView aad, Bytes& out) {
    require_size(nonce, AEAD_NONCE_SIZE, "nonce AEAD");
    const std::size_t start = out.size();
    // Space for the ciphertext and tag is made before dst is taken, so a reallocation cannot leave
    // dst dangling. For example, a 4-byte out and a 10-byte plaintext grow out to 30 bytes, with
    // the ciphertext at 4..13 and the tag at 14..29.
    out.resize(start + plaintext.size() + AEAD_TAG_SIZE);
    std::uint8_t* dst = out.data() + start;
    int len = 0;
    int total = 0;
    EVP_CIPHER_CTX* c = ctx_->enc;
    bool ok =
        EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
        (aad.empty() || EVP_EncryptUpdate(c, nullptr, &len, aad.data(), checked_int(aad.size())) == 1) &&
        (plaintext.empty() ||
         EVP_EncryptUpdate(c, dst, &len, plaintext.data(), checked_int(plaintext.size())) == 1);
    // Here len comes from the plaintext update, and final then writes just after those bytes.
    total = plaintext.empty() ? 0 : len;
    ok = ok && EVP_EncryptFinal_ex(c, dst + total, &len) == 1;
    // The tag lands directly after the ciphertext.
    ok = ok && EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(AEAD_TAG_SIZE),
                                   dst + plaintext.size()) == 1;
    if (!ok) {
        // Trimming back to start leaves the caller's buffer as it was before the call.
        out.resize(start);
        throw RuntimeError("falha ao cifrar");
    }
}

Bytes Aead::seal(ByteView nonce, ByteView plaintext, ByteView aad) {
    Bytes out;
    out.reserve(plaintext.size() + AEAD_TAG_SIZE);
    seal_append(nonce, plaintext, aad, out);
    return out;
}

std::optional<Bytes> Aead::open(ByteView nonce, ByteView sealed, ByteView aad) {
    require_size(nonce, AEAD_NONCE_SIZE, "nonce AEAD");
    // Input shorter than a tag cannot be a sealed message.
    if (sealed.size() < AEAD_TAG_SIZE) return std::nullopt;
    const std::size_t n = sealed.size() - AEAD_TAG_SIZE;
    Bytes out(n);
    int len = 0;
    EVP_CIPHER_CTX* c = ctx_->dec;
    bool ok =
        EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
        (aad.empty() || EVP_DecryptUpdate(c, nullptr, &len, aad.data(), checked_int(aad.size())) == 1) &&
        (n == 0 || EVP_DecryptUpdate(c, out.data(), &len, sealed.data(), checked_int(n)) == 1) &&
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(AEAD_TAG_SIZE),
                            const_cast<std::uint8_t*>(sealed.data() + n)) == 1;
    int final_len = 0;
    // Final writes after the decrypted bytes; when n is 0 no update ran, so the offset is 0.
    ok = ok && EVP_DecryptFinal_ex(c, out.data() + (n == 0 ? 0 : len), &final_len) == 1;
    if (!ok) {
        // Decryption wrote plaintext before the tag was checked, so those unauthenticated bytes
        // are wiped before being dropped.
        secure_wipe(out);
        return std::nullopt;
    }
    return out;
}

Bytes aead_seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad) {
    // Each call builds and frees both cipher contexts, so repeated use of one key costs less
    // through a kept Aead.
    return Aead(key).seal(nonce, plaintext, aad);
}

std::optional<Bytes> aead_open(ByteView key, ByteView nonce, ByteView sealed, ByteView aad) {
    return Aead(key).open(nonce, sealed, aad);
}

}  // namespace tavro::crypto
