// Arithmetic modulo p = 2^255 - 19 on four 64-bit limbs, just enough for the
// Edwards-to-Montgomery conversion of public keys.
#include "protocol/v3/curve.h"

#include <array>
#include <cstdint>

#include "protocol/crypto/primitives.h"
#include "protocol/errors.h"

namespace tavro::v3 {

namespace {

// Unsigned 128-bit integer that holds one limb product or a limb sum with its carry;
// `__extension__` keeps GCC and Clang from warning about the non-standard type in pedantic mode.
__extension__ typedef unsigned __int128 U128;

// Little-endian limbs of a value below 2^256 (not necessarily reduced).
using Fe = std::array<std::uint64_t, 4>;

// The low limb is 2^64 − 19 and the top limb 2^63 − 1, so the value is 2^255 − 19.
constexpr Fe P = {0xffffffffffffffedULL, 0xffffffffffffffffULL, 0xffffffffffffffffULL, 0x7fffffffffffffffULL};
// Exponent for inversion by Fermat's little theorem: a^(p−2) = a^−1 mod p for any a not divisible
// by p.
constexpr Fe P_MINUS_2 = {0xffffffffffffffebULL, 0xffffffffffffffffULL, 0xffffffffffffffffULL,
                          0x7fffffffffffffffULL};
constexpr Fe ONE = {1, 0, 0, 0};

// Compares from the most significant limb down; equal values give true, so `canonical` maps p
// itself to 0.
bool greater_or_equal(const Fe& a, const Fe& b) {
    for (int i = 3; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return true;
}

// a - b mod 2^256; returns the borrow.
std::uint64_t subtract_raw(Fe& a, const Fe& b) {
    // When a[i] is smaller than b[i] plus the borrow, the 128-bit difference wraps and bit 64 is
    // set; that bit becomes the next borrow.
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        U128 d = static_cast<U128>(a[i]) - b[i] - borrow;
        a[i] = static_cast<std::uint64_t>(d);
        borrow = static_cast<std::uint64_t>(d >> 64) & 1;
    }
    return borrow;
}

// a + b mod 2^256; returns the carry.
std::uint64_t add_raw(Fe& a, const Fe& b) {
    U128 acc = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        acc += static_cast<U128>(a[i]) + b[i];
        a[i] = static_cast<std::uint64_t>(acc);
        acc >>= 64;
    }
    return static_cast<std::uint64_t>(acc);
}

// r + carry * 2^256 mod p, using 2^256 = 38 (mod p); the result stays below 2^256.
void fold_carry(Fe& r, std::uint64_t carry) {
    // Two passes are enough: the first leaves a carry of at most 1, and the second adds only 38 to
    // a low limb that just wrapped, so it cannot carry again.
    for (int pass = 0; pass < 2 && carry != 0; ++pass) {
        U128 acc = static_cast<U128>(carry) * 38;
        for (std::size_t i = 0; i < 4; ++i) {
            acc += r[i];
            r[i] = static_cast<std::uint64_t>(acc);
            acc >>= 64;
        }
        carry = static_cast<std::uint64_t>(acc);
    }
}

// The unique representative in 0 .. p-1 of a value below 2^256 (< 2p + 38).
Fe canonical(Fe r) {
    // Since 2^256 = 2p + 38, a value below 2^256 needs at most two subtractions of p.
    for (int pass = 0; pass < 2 && greater_or_equal(r, P); ++pass) subtract_raw(r, P);
    return r;
}

Fe add(Fe a, const Fe& b) {
    fold_carry(a, add_raw(a, b));
    return a;
}

// For canonical inputs.
Fe sub(Fe a, const Fe& b) {
    // For canonical inputs a − b lies in (−p, p); a borrow means the wrapped result is negative,
    // and adding p back gives the residue. The carry out of that addition cancels the wrap and is
    // dropped.
    if (subtract_raw(a, b) != 0) add_raw(a, P);
    return a;
}

// Schoolbook 4×4 product into 8 limbs; the high half is then multiplied by 38 and added to the low
// half, because 2^256 ≡ 38 (mod p).
Fe mul(const Fe& a, const Fe& b) {
    std::array<std::uint64_t, 8> wide{};
    for (std::size_t i = 0; i < 4; ++i) {
        U128 carry = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            carry += static_cast<U128>(a[i]) * b[j] + wide[i + j];
            wide[i + j] = static_cast<std::uint64_t>(carry);
            carry >>= 64;
        }
        wide[i + 4] = static_cast<std::uint64_t>(carry);
    }
    Fe r;
    U128 acc = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        acc += static_cast<U128>(wide[i + 4]) * 38 + wide[i];
        r[i] = static_cast<std::uint64_t>(acc);
        acc >>= 64;
    }
    fold_carry(r, static_cast<std::uint64_t>(acc));
    return r;
}

// base^exponent by left-to-right square-and-multiply; public data only.
Fe power(const Fe& base, const Fe& exponent) {
    Fe result = ONE;
    // Walks all 256 bits; bit 255 of P_MINUS_2 is 0, so the first step only squares ONE.
    for (int bit = 255; bit >= 0; --bit) {
        result = mul(result, result);
        const auto limb = static_cast<std::size_t>(bit / 64);
        if ((exponent[limb] >> (bit % 64)) & 1) result = mul(result, base);
    }
    return result;
}

Fe from_le_bytes(ByteView in) {
    Fe r{};
    // Reads exactly 32 bytes, so callers must check the size first.
    for (std::size_t i = 0; i < 32; ++i) r[i / 8] |= std::uint64_t{in[i]} << (8 * (i % 8));
    return r;
}

Bytes to_le_bytes(const Fe& value) {
    Bytes out(32);
    for (std::size_t i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(value[i / 8] >> (8 * (i % 8)));
    return out;
}

}  // namespace

Bytes ed25519_pub_to_x25519(ByteView ed_pub) {
    if (ed_pub.size() != 32) throw V3Error("chave Ed25519 deve ter 32 bytes");
    Fe y = from_le_bytes(ed_pub);
    y[3] &= 0x7fffffffffffffffULL;  // the sign bit of x is not part of y
    // y = 1 would make the denominator 1 − y zero; y ≥ p is a non-canonical encoding.
    if (greater_or_equal(y, P) || y == ONE) throw V3Error("chave Ed25519 inválida para conversão");
    const Fe numerator = add(ONE, y);
    const Fe denominator = sub(ONE, y);
    // Example: y = 0 gives (1 + 0)·1^(p−2) = 1, so u = 1. The product is reduced with `canonical`
    // because `mul` can return a value ≥ p.
    return to_le_bytes(canonical(mul(numerator, power(denominator, P_MINUS_2))));
}

SecretBytes server_static_x25519(ByteView ed_priv) {
    if (ed_priv.size() != 32) throw V3Error("chave privada Ed25519 deve ter 32 bytes");
    // Ed25519 takes its secret scalar from the first half of SHA-512 of the seed; X25519 clamps
    // the same bytes, so the resulting public key matches `ed25519_pub_to_x25519` of the Ed25519
    // public key.
    SecretBytes digest(crypto::sha512(ed_priv));
    return SecretBytes(digest.view().first(32));
}

}  // namespace tavro::v3
