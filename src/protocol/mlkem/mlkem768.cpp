/*
 * Builds ML-KEM-768 key generation, encapsulation and decapsulation on K-PKE. The decapsulation
 * key is the PKE secret, then a copy of ek, H(ek) and the rejection seed z at the DK_*_OFFSET
 * positions. Decapsulation checks the stored hash, decrypts, re-encrypts with coins derived from
 * the recovered message, and picks the derived key or the rejection key with constant-time masks.
 * Wrong sizes or failed checks give no value, except in keygen, which throws.
 */
#include "protocol/mlkem/mlkem768.h"

#include <array>
#include <cstring>

#include "protocol/errors.h"
#include "protocol/mlkem/ct.h"
#include "protocol/mlkem/keccak.h"
#include "protocol/mlkem/kpke.h"
#include "protocol/mlkem/poly.h"

namespace tavro::mlkem {

KeyPair keygen_internal(ByteView d, ByteView z) {
    if (d.size() != SEED_SIZE || z.size() != SEED_SIZE) throw ValueError("ML-KEM key generation needs two 32-byte seeds");
    KeyPair keys;
    keys.ek.resize(EK_SIZE);
    keys.dk.bytes().resize(DK_SIZE);
    std::uint8_t* dk = keys.dk.bytes().data();

    pke_keygen(keys.ek.data(), dk, d.data());
    // The rest of dk follows s-hat: ek, then SHA3-256(ek), then z.
    std::memcpy(dk + DK_EK_OFFSET, keys.ek.data(), EK_SIZE);
    sha3_256(keys.ek, std::span<std::uint8_t, 32>(dk + DK_HASH_OFFSET, 32));
    std::memcpy(dk + DK_Z_OFFSET, z.data(), SEED_SIZE);
    return keys;
}

bool check_encapsulation_key(ByteView ek) {
    if (ek.size() != EK_SIZE) return false;
    for (int i = 0; i < K; ++i) {
        // Only the K polynomial encodings are checked; the trailing rho bytes may hold any value.
        if (!poly_bytes_canonical(ek.data() + i * POLY_BYTES)) return false;
    }
    return true;
}

bool check_decapsulation_key(ByteView dk) {
    if (dk.size() != DK_SIZE) return false;
    std::array<std::uint8_t, 32> hash;
    sha3_256(dk.subspan(DK_EK_OFFSET, EK_SIZE), hash);
    return equal_ct(hash, dk.subspan(DK_HASH_OFFSET, SEED_SIZE));
}

std::optional<Encapsulation> encaps_internal(ByteView ek, ByteView m) {
    if (m.size() != SEED_SIZE || !check_encapsulation_key(ek)) return std::nullopt;

    // (K, r) = G(m || H(ek)).
    std::array<std::uint8_t, 64> key_and_coins;
    std::array<std::uint8_t, 32> ek_hash;
    sha3_256(ek, ek_hash);
    Sha3_512 g;
    g.absorb(m);
    g.absorb(ek_hash);
    g.finish(key_and_coins);

    Encapsulation out;
    out.ct.resize(CT_SIZE);
    // The second half of G's output is the coins r; the first SHARED_SIZE bytes become the shared
    // key.
    pke_encrypt(out.ct.data(), ek.data(), m.data(), key_and_coins.data() + SHARED_SIZE);
    out.key = SecretBytes(ByteView(key_and_coins.data(), SHARED_SIZE));
    secure_wipe(key_and_coins.data(), key_and_coins.size());
    return out;
}

std::optional<SecretBytes> decaps_internal(ByteView dk, ByteView ct) {
    // The hash check makes sure the ek stored in dk matches H(ek) before both are used for
    // re-encryption.
    if (ct.size() != CT_SIZE || !check_decapsulation_key(dk)) return std::nullopt;
    const std::uint8_t* ek = dk.data() + DK_EK_OFFSET;
    const std::uint8_t* ek_hash = dk.data() + DK_HASH_OFFSET;
    const std::uint8_t* z = dk.data() + DK_Z_OFFSET;

    std::array<std::uint8_t, 32> msg;
    pke_decrypt(msg.data(), dk.data(), ct.data());

    // (K', r') = G(m' || H(ek)).
    std::array<std::uint8_t, 64> key_and_coins;
    Sha3_512 g;
    g.absorb(msg);
    g.absorb(ByteView(ek_hash, SEED_SIZE));
    g.finish(key_and_coins);

    // The rejection key J(z || c) is computed every time, so that whether the
    // ciphertext was valid does not show in the timing.
    std::array<std::uint8_t, 32> reject;
    Shake256 j;
    j.absorb(ByteView(z, SEED_SIZE));
    j.absorb(ct);
    j.squeeze(reject);

    std::array<std::uint8_t, CT_SIZE> again;
    // The result equals ct only when decryption recovered the m that produced ct, because the
    // coins are derived from m and H(ek).
    pke_encrypt(again.data(), ek, msg.data(), key_and_coins.data() + SHARED_SIZE);

    // Full-length compare and a masked select: keep K' only on a match.
    std::uint8_t same = equal_mask(again.data(), ct.data(), CT_SIZE);
    // With an all-ones mask, reject is overwritten with K'; with zero, it keeps J(z || c).
    select_bytes(reject.data(), key_and_coins.data(), SHARED_SIZE, same);
    SecretBytes key(ByteView(reject.data(), SHARED_SIZE));

    secure_wipe(msg.data(), msg.size());
    secure_wipe(key_and_coins.data(), key_and_coins.size());
    secure_wipe(reject.data(), reject.size());
    secure_wipe(again.data(), again.size());
    return key;
}

}  // namespace tavro::mlkem
