// Branch-free modular reduction mod q for 16-bit coefficients.
#pragma once

#include <cstdint>

#include "protocol/mlkem/params.h"

namespace tavro::mlkem {

// q^-1 mod 2^16 by Newton iteration (each step doubles the correct low bits).
constexpr std::uint32_t inverse_mod_2_16(std::uint32_t a) {
    std::uint32_t x = a;  // correct to 3 bits for odd a
    for (int i = 0; i < 4; ++i) x = (x * (2 - a * x)) & 0xffff;
    return x;
}
inline constexpr std::uint32_t QINV = inverse_mod_2_16(Q);
static_assert((QINV * Q & 0xffff) == 1);

// a * 2^-16 mod q for |a| < q * 2^15; the result lies in (-q, q).
inline std::int16_t montgomery_reduce(std::int32_t a) {
    auto t = static_cast<std::int16_t>(static_cast<std::uint32_t>(a) * QINV);
    return static_cast<std::int16_t>((a - static_cast<std::int32_t>(t) * Q) >> 16);
}

// a * b * 2^-16 mod q.
inline std::int16_t fqmul(std::int16_t a, std::int16_t b) {
    return montgomery_reduce(static_cast<std::int32_t>(a) * b);
}

// a mod q in about [-q/2, q/2] for any 16-bit a: subtracts q times the rounded
// quotient, computed as a multiply by round(2^26 / q) and a shift.
inline std::int16_t barrett_reduce(std::int16_t a) {
    constexpr std::int32_t v = ((1 << 26) + Q / 2) / Q;
    std::int32_t t = (v * a + (1 << 25)) >> 26;
    return static_cast<std::int16_t>(a - t * Q);
}

// Maps (-q, q) to [0, q) by adding q under the sign mask.
inline std::int16_t add_q_if_negative(std::int16_t a) {
    return static_cast<std::int16_t>(a + ((a >> 15) & Q));
}

// The representative in [0, q) of any 16-bit value.
inline std::int16_t canonical(std::int16_t a) { return add_q_if_negative(barrett_reduce(a)); }

}  // namespace tavro::mlkem
