#include "protocol/crypto/identity.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "protocol/constants.h"
#include "protocol/crypto/openssl_handles.h"
#include "protocol/errors.h"

namespace tavro::crypto {

namespace {

Pkey private_key(ByteView priv) {
    require_len("chave privada Ed25519", priv, IDENTITY_KEY_SIZE);
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, priv.data(), priv.size()));
    if (!key) throw ValueError("chave privada Ed25519 inválida");
    return key;
}

// Importing an Ed25519 seed recomputes its public key, which costs more than
// the signature itself. A process signs with one or two long-lived identities
// (the demonstration runs a gateway and a client), so the last few are kept.
class SigningKeys {
    // Every reference is dropped under the cache's lock, so a key evicted while
    // another thread still signs with it is freed after that signature in a way
    // the thread checker can see (OpenSSL's own counting is not instrumented).
    struct Release {
        SigningKeys* owner;
        void operator()(EVP_PKEY* key) const {
            std::lock_guard lock(owner->mutex_);
            EVP_PKEY_free(key);
        }
    };

public:
    using Key = std::unique_ptr<EVP_PKEY, Release>;

    Key get(ByteView seed) {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry.key && CRYPTO_memcmp(entry.seed.bytes().data(), seed.data(), seed.size()) == 0) {
                return lend(entry.key.get());
            }
        }
        Pkey fresh = private_key(seed);
        Entry& slot = entries_[next_++ % entries_.size()];
        slot.seed = SecretBytes(seed);
        slot.key = std::move(fresh);
        return lend(slot.key.get());
    }

private:
    Key lend(EVP_PKEY* key) {
        EVP_PKEY_up_ref(key);
        return Key(key, Release{this});
    }
    struct Entry {
        SecretBytes seed;
        Pkey key;
    };
    std::mutex mutex_;
    std::array<Entry, 4> entries_;
    std::size_t next_ = 0;
};

// Never destroyed: OpenSSL's own exit handler may already have run.
SigningKeys& signing_keys() {
    static auto* keys = new SigningKeys;
    return *keys;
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
    require_len("chave privada Ed25519", priv, IDENTITY_KEY_SIZE);
    const SigningKeys::Key key = signing_keys().get(priv);
    MdCtx ctx(EVP_MD_CTX_new());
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
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), data.data(), data.size()) == 1;
}

}  // namespace tavro::crypto
