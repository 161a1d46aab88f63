#include "protocol/crypto/identity.h"

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "protocol/constants.h"
#include "protocol/errors.h"

namespace tavro::crypto {

namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

Pkey private_key(ByteView priv) {
    require_len("chave privada Ed25519", priv, IDENTITY_KEY_SIZE);
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, priv.data(), priv.size()));
    if (!key) throw ValueError("chave privada Ed25519 inválida");
    return key;
}

}  // namespace

void require_len(std::string_view name, ByteView value, std::size_t expected) {
    if (value.size() != expected) {
        throw ValueError(std::string(name) + " deve ter " + std::to_string(expected) + " bytes");
    }
}

IdentityPair gen_identity(const RandomSource& random) {
    IdentityPair pair;
    pair.priv.bytes().resize(IDENTITY_KEY_SIZE);
    random(pair.priv.bytes());
    pair.pub = public_from_private(pair.priv);
    return pair;
}

Bytes public_from_private(ByteView priv) {
    Pkey key = private_key(priv);
    Bytes pub(IDENTITY_KEY_SIZE);
    std::size_t len = pub.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) != 1 || len != IDENTITY_KEY_SIZE) {
        throw ValueError("chave privada Ed25519 inválida");
    }
    return pub;
}

Bytes ed_sign(ByteView priv, ByteView data) {
    Pkey key = private_key(priv);
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    Bytes sig(SIGNATURE_SIZE);
    std::size_t len = sig.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &len, data.data(), data.size()) != 1 || len != SIGNATURE_SIZE) {
        throw RuntimeError("falha ao assinar");
    }
    return sig;
}

bool ed_verify(ByteView pub, ByteView sig, ByteView data) noexcept {
    if (pub.size() != IDENTITY_KEY_SIZE || sig.size() != SIGNATURE_SIZE) return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size()));
    if (!key) return false;
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), data.data(), data.size()) == 1;
}

}  // namespace tavro::crypto
