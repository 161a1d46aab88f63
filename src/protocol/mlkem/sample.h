// Sampling of matrix entries (uniform, from the public seed) and of small
// secret and error polynomials (centred binomial, from a secret seed).
#pragma once

#include <cstdint>

#include "protocol/mlkem/ntt.h"

namespace tavro::mlkem {

// Uniform polynomial in the NTT domain from SHAKE128(rho || col || row);
// coefficients in [0, q). Rejection depends only on the public rho, and as
// many blocks are read as the rejections need.
void sample_uniform(Poly& p, const std::uint8_t* rho, std::uint8_t col, std::uint8_t row);

// Centred binomial (eta = 2) from SHAKE256(seed || nonce, 128 bytes); |c| <= 2.
void sample_cbd2(Poly& p, const std::uint8_t* seed, std::uint8_t nonce);

}  // namespace tavro::mlkem
