// Keccak-f[1600] and the SHA-3 / SHAKE sponges built on it. Our own code rather
// than OpenSSL's: key generation needs incremental squeezing (matrix sampling
// reads as many blocks as it needs), and the EVP call overhead dominates the
// many short hashes of one key exchange.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/bytes.h"

namespace tavro::mlkem {

// The 24-round permutation on 25 little-endian lanes.
void keccak_f1600(std::array<std::uint64_t, 25>& lanes);

// A sponge with a given rate (bytes) and domain-separation suffix. Absorb any
// number of times, then squeeze any number of times; absorbing after the first
// squeeze is a programming error and is ignored.
class Sponge {
public:
    Sponge(std::size_t rate, std::uint8_t suffix) : rate_(rate), suffix_(suffix) {}
    Sponge(const Sponge&) = default;
    Sponge& operator=(const Sponge&) = default;
    ~Sponge();

    void absorb(ByteView data);
    void squeeze(std::span<std::uint8_t> out);

    std::size_t rate() const { return rate_; }

private:
    void finish_absorbing();

    std::array<std::uint64_t, 25> lanes_{};
    std::size_t rate_;
    std::size_t pos_ = 0;  // byte offset within the current block
    std::uint8_t suffix_;
    bool squeezing_ = false;
};

inline constexpr std::size_t SHAKE128_RATE = 168;
inline constexpr std::size_t SHAKE256_RATE = 136;

class Shake128 : public Sponge {
public:
    Shake128() : Sponge(SHAKE128_RATE, 0x1f) {}
};

class Shake256 : public Sponge {
public:
    Shake256() : Sponge(SHAKE256_RATE, 0x1f) {}
};

class Sha3_256 : public Sponge {
public:
    Sha3_256() : Sponge(136, 0x06) {}
    void finish(std::span<std::uint8_t, 32> out) { squeeze(out); }
};

class Sha3_512 : public Sponge {
public:
    Sha3_512() : Sponge(72, 0x06) {}
    void finish(std::span<std::uint8_t, 64> out) { squeeze(out); }
};

void sha3_256(ByteView data, std::span<std::uint8_t, 32> out);
void sha3_512(ByteView data, std::span<std::uint8_t, 64> out);

}  // namespace tavro::mlkem
