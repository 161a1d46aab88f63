// ML-KEM-768 parameters and the byte sizes derived from them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavro::mlkem {

inline constexpr int N = 256;           // coefficients per polynomial
inline constexpr std::int16_t Q = 3329; // the prime modulus
inline constexpr int K = 3;             // module rank of ML-KEM-768
inline constexpr int ETA1 = 2;
inline constexpr int ETA2 = 2;
inline constexpr int DU = 10;
inline constexpr int DV = 4;

inline constexpr std::size_t SEED_SIZE = 32;
inline constexpr std::size_t SHARED_SIZE = 32;
inline constexpr std::size_t POLY_BYTES = 384;  // 256 coefficients, 12 bits each
inline constexpr std::size_t VEC_BYTES = K * POLY_BYTES;

inline constexpr std::size_t EK_SIZE = VEC_BYTES + SEED_SIZE;                          // t-hat || rho
inline constexpr std::size_t DK_PKE_SIZE = VEC_BYTES;                                  // s-hat
inline constexpr std::size_t DK_SIZE = DK_PKE_SIZE + EK_SIZE + 2 * SEED_SIZE;          // || ek || H(ek) || z
inline constexpr std::size_t CT_U_SIZE = K * N * DU / 8;
inline constexpr std::size_t CT_V_SIZE = N * DV / 8;
inline constexpr std::size_t CT_SIZE = CT_U_SIZE + CT_V_SIZE;

// Where the parts of a decapsulation key start.
inline constexpr std::size_t DK_EK_OFFSET = DK_PKE_SIZE;
inline constexpr std::size_t DK_HASH_OFFSET = DK_EK_OFFSET + EK_SIZE;
inline constexpr std::size_t DK_Z_OFFSET = DK_HASH_OFFSET + SEED_SIZE;

static_assert(EK_SIZE == 1184 && DK_SIZE == 2400 && CT_SIZE == 1088);

}  // namespace tavro::mlkem
