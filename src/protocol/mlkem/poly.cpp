/*
 * Coefficient arithmetic, 12-bit packing, d-bit compression and message encoding for polynomials
 * mod q. Add and subtract leave their results unreduced until poly_reduce, and every encoder first
 * maps coefficients to [0, q) with canonical. The 12-bit decoder does no reduction, so
 * poly_bytes_canonical reruns it and rejects any value of q or more.
 */
#include "protocol/mlkem/poly.h"

#include "protocol/mlkem/reduce.h"

namespace tavro::mlkem {

void poly_add(Poly& r, const Poly& a) {
    for (int i = 0; i < N; ++i) r.c[i] = static_cast<std::int16_t>(r.c[i] + a.c[i]);
}

void poly_sub(Poly& r, const Poly& a) {
    for (int i = 0; i < N; ++i) r.c[i] = static_cast<std::int16_t>(r.c[i] - a.c[i]);
}

void poly_reduce(Poly& r) {
    for (auto& x : r.c) x = barrett_reduce(x);
}

void poly_to_bytes(std::uint8_t* out, const Poly& p) {
    for (int i = 0; i < N / 2; ++i) {
        auto a = static_cast<std::uint16_t>(canonical(p.c[2 * i]));
        auto b = static_cast<std::uint16_t>(canonical(p.c[2 * i + 1]));
        out[3 * i] = static_cast<std::uint8_t>(a);
        // Byte 1 takes the top four bits of a in its low nibble and the low four bits of b in its
        // high nibble; a = 0xABC, b = 0x123 gives 0xBC, 0x3A, 0x12.
        out[3 * i + 1] = static_cast<std::uint8_t>((a >> 8) | (b << 4));
        out[3 * i + 2] = static_cast<std::uint8_t>(b >> 4);
    }
}

void poly_from_bytes(Poly& p, const std::uint8_t* in) {
    for (int i = 0; i < N / 2; ++i) {
        std::uint16_t b0 = in[3 * i], b1 = in[3 * i + 1], b2 = in[3 * i + 2];
        p.c[2 * i] = static_cast<std::int16_t>(b0 | ((b1 & 0x0f) << 8));
        p.c[2 * i + 1] = static_cast<std::int16_t>((b1 >> 4) | (b2 << 4));
    }
}

bool poly_bytes_canonical(const std::uint8_t* in) {
    Poly p;
    poly_from_bytes(p, in);
    for (auto x : p.c) {
        // Decoded values span [0, 4095], so any value from q upward fails the check.
        if (x >= Q) return false;
    }
    return true;
}

std::uint16_t compress(std::uint16_t x, int d) {
    // floor(n / q) == (n * M) >> 35 for all n < 2^23 (n here is below 3329 * 2^11 + q/2).
    constexpr std::uint64_t M = ((std::uint64_t{1} << 35) + Q - 1) / Q;
    // Adding q/2 turns the floor into rounding, and the mask wraps values near q to 0: with d = 1,
    // x = 1665 gives n = 4994 and result 1, while x = 3000 gives n = 7664, quotient 2, masked to
    // 0.
    std::uint64_t n = (std::uint64_t{x} << d) + Q / 2;
    return static_cast<std::uint16_t>(((n * M) >> 35) & ((1u << d) - 1));
}

std::uint16_t decompress(std::uint16_t y, int d) {
    // Adding 2^(d-1) before the shift rounds to nearest; d = 1, y = 1 gives 3330 >> 1 = 1665.
    return static_cast<std::uint16_t>((std::uint32_t{y} * Q + (1u << (d - 1))) >> d);
}

void poly_compress(std::uint8_t* out, const Poly& p, int d) {
    // Little-endian bit stream; the loop shape depends only on d.
    std::uint32_t acc = 0;
    int bits = 0;
    for (int i = 0; i < N; ++i) {
        acc |= std::uint32_t{compress(static_cast<std::uint16_t>(canonical(p.c[i])), d)} << bits;
        bits += d;
        while (bits >= 8) {
            *out++ = static_cast<std::uint8_t>(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
}

void poly_decompress(Poly& p, const std::uint8_t* in, int d) {
    std::uint32_t acc = 0;
    int bits = 0;
    const std::uint32_t mask = (1u << d) - 1;
    for (int i = 0; i < N; ++i) {
        while (bits < d) {
            acc |= std::uint32_t{*in++} << bits;
            bits += 8;
        }
        p.c[i] = static_cast<std::int16_t>(decompress(static_cast<std::uint16_t>(acc & mask), d));
        acc >>= d;
        bits -= d;
    }
}

void poly_from_message(Poly& p, const std::uint8_t* msg) {
    for (int i = 0; i < N; ++i) {
        std::uint16_t bit = (msg[i / 8] >> (i % 8)) & 1;
        // 0u - bit is all ones for a set bit and zero otherwise, so the mask selects 1665 or 0
        // without a branch.
        p.c[i] = static_cast<std::int16_t>((0u - bit) & ((Q + 1) / 2));
    }
}

void poly_to_message(std::uint8_t* msg, const Poly& p) {
    // Bits are ORed into the output bytes, so all 32 must start at zero.
    for (int i = 0; i < 32; ++i) msg[i] = 0;
    for (int i = 0; i < N; ++i) {
        auto bit = compress(static_cast<std::uint16_t>(canonical(p.c[i])), 1);
        msg[i / 8] = static_cast<std::uint8_t>(msg[i / 8] | (bit << (i % 8)));
    }
}

}  // namespace tavro::mlkem
