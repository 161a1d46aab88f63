// Coefficient-wise polynomial arithmetic, compression and byte encodings.
#pragma once

#include <cstdint>

#include "protocol/mlkem/ntt.h"

namespace tavro::mlkem {

void poly_add(Poly& r, const Poly& a);  // r += a (no reduction)
void poly_sub(Poly& r, const Poly& a);  // r -= a (no reduction)
void poly_reduce(Poly& r);              // to about [-q/2, q/2]

// 12-bit little-endian packing of the canonical coefficients (384 bytes).
void poly_to_bytes(std::uint8_t* out, const Poly& p);
// The inverse; coefficients may come out in [q, 4096) for a hostile input.
void poly_from_bytes(Poly& p, const std::uint8_t* in);
// True when every 12-bit value in 384 bytes is below q (public input only).
bool poly_bytes_canonical(const std::uint8_t* in);

// round(2^d x / q) mod 2^d for x in [0, q), by multiply and shift so that no
// division instruction with a data-dependent time is emitted.
std::uint16_t compress(std::uint16_t x, int d);
// round(q y / 2^d).
std::uint16_t decompress(std::uint16_t y, int d);

// Compresses to d bits and packs (d * 32 bytes). Any 16-bit coefficients.
void poly_compress(std::uint8_t* out, const Poly& p, int d);
void poly_decompress(Poly& p, const std::uint8_t* in, int d);

// 32-byte message <-> polynomial with coefficients 0 or round(q/2).
void poly_from_message(Poly& p, const std::uint8_t* msg);
void poly_to_message(std::uint8_t* msg, const Poly& p);

}  // namespace tavro::mlkem
