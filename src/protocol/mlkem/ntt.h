// The number-theoretic transform over Z_q[X]/(X^256 + 1) and products in the
// transformed domain.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/mlkem/params.h"

namespace tavro::mlkem {

struct Poly {
    std::array<std::int16_t, N> c{};
};

// Input coefficients |c| < q; output in about [-q/2, q/2], bit-reversed order.
void ntt(Poly& p);

// Input |c| < q; output in (-q, q). Also multiplies by 2^16, which undoes the
// 2^-16 that product_accumulate leaves behind.
void inverse_ntt(Poly& p);

// out = sum over i < count of a[i] * b[i] in the NTT domain, times 2^-16, in
// about [-q/2, q/2]. Needs |a| < 2^12 and |b| <= q/2 (b from ntt()).
void product_accumulate(Poly& out, const Poly* a, const Poly* b, int count);

// Multiplies every coefficient by 2^16 (into the plain domain after a product).
void to_montgomery(Poly& p);

}  // namespace tavro::mlkem
