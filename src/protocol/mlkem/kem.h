// The key-encapsulation mechanism used by the tunnel handshake (ML-KEM-768).
// Callers use only this interface, so the implementation behind it can be
// swapped (for a library one) without touching them.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "protocol/bytes.h"
#include "protocol/crypto/random.h"

namespace tavro::kem {

inline constexpr std::size_t EK_SIZE = 1184;
inline constexpr std::size_t DK_SIZE = 2400;
inline constexpr std::size_t CT_SIZE = 1088;
inline constexpr std::size_t SHARED_SECRET_SIZE = 32;

struct KeyPair {
    Bytes ek;         // encapsulation key, EK_SIZE bytes
    SecretBytes dk;   // decapsulation key, DK_SIZE bytes
};

struct Encapsulation {
    Bytes ciphertext;     // CT_SIZE bytes
    SecretBytes shared;   // SHARED_SECRET_SIZE bytes
};

// A fresh key pair from 64 bytes of `random`.
KeyPair generate(const crypto::RandomSource& random = crypto::system_random);

// Encapsulates to `ek`; no value when `ek` fails the size or modulus check.
std::optional<Encapsulation> encapsulate(ByteView ek, const crypto::RandomSource& random = crypto::system_random);

// Decapsulates `ct` (implicit rejection: a bad ciphertext yields a pseudo-random
// secret); no value when `dk` or `ct` has the wrong size or `dk` fails its hash check.
std::optional<SecretBytes> decapsulate(ByteView dk, ByteView ct);

}  // namespace tavro::kem
