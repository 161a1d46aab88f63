/*
 * Wraps the deterministic ML-KEM-768 routines behind calls that draw their own randomness:
 * generate reads 64 bytes as the seeds d and z, encapsulate reads a 32-byte m, and decapsulate
 * passes straight through. Seeds are wiped after use, and the static_assert ties the public sizes
 * to the internal ones.
 */
#include "protocol/mlkem/kem.h"

#include <array>

#include "protocol/mlkem/mlkem768.h"

namespace tavro::kem {

static_assert(EK_SIZE == mlkem::EK_SIZE && DK_SIZE == mlkem::DK_SIZE && CT_SIZE == mlkem::CT_SIZE &&
              SHARED_SECRET_SIZE == mlkem::SHARED_SIZE);

KeyPair generate(const crypto::RandomSource& random) {
    std::array<std::uint8_t, 64> seeds;  // d || z
    random(seeds);
    auto keys = mlkem::keygen_internal(ByteView(seeds.data(), 32), ByteView(seeds.data() + 32, 32));
    secure_wipe(seeds.data(), seeds.size());
    return KeyPair{std::move(keys.ek), std::move(keys.dk)};
}

std::optional<Encapsulation> encapsulate(ByteView ek, const crypto::RandomSource& random) {
    if (!mlkem::check_encapsulation_key(ek)) return std::nullopt;
    std::array<std::uint8_t, 32> m;
    random(m);
    auto result = mlkem::encaps_internal(ek, m);
    secure_wipe(m.data(), m.size());
    if (!result) return std::nullopt;
    return Encapsulation{std::move(result->ct), std::move(result->key)};
}

std::optional<SecretBytes> decapsulate(ByteView dk, ByteView ct) { return mlkem::decaps_internal(dk, ct); }

}  // namespace tavro::kem
