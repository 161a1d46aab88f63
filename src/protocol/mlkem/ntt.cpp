#include "protocol/mlkem/ntt.h"

#include "protocol/mlkem/reduce.h"

namespace tavro::mlkem {

namespace {

constexpr std::int32_t pow_mod(std::int32_t base, std::int32_t exp) {
    std::int64_t result = 1, b = base % Q;
    while (exp > 0) {
        if (exp & 1) result = result * b % Q;
        b = b * b % Q;
        exp >>= 1;
    }
    return static_cast<std::int32_t>(result);
}

constexpr int bit_reverse7(int i) {
    int r = 0;
    for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1) << (6 - b);
    return r;
}

// Montgomery form (times 2^16), centred, so a fqmul by it is a plain multiply.
constexpr std::int16_t montgomery_centred(std::int32_t x) {
    std::int32_t m = static_cast<std::int32_t>((static_cast<std::int64_t>(x) << 16) % Q);
    if (m > Q / 2) m -= Q;
    return static_cast<std::int16_t>(m);
}

constexpr std::int32_t ROOT = 17;  // primitive 256th root of unity mod q

// zetas[i] = 17^bitrev7(i), the twiddles of both transforms.
constexpr std::array<std::int16_t, 128> make_zetas() {
    std::array<std::int16_t, 128> z{};
    for (int i = 0; i < 128; ++i) z[i] = montgomery_centred(pow_mod(ROOT, bit_reverse7(i)));
    return z;
}

// gammas[i] = 17^(2 bitrev7(i) + 1): pair i lives in Z_q[X]/(X^2 - gamma_i).
constexpr std::array<std::int16_t, 128> make_gammas() {
    std::array<std::int16_t, 128> g{};
    for (int i = 0; i < 128; ++i) g[i] = montgomery_centred(pow_mod(ROOT, 2 * bit_reverse7(i) + 1));
    return g;
}

constexpr auto ZETAS = make_zetas();
constexpr auto GAMMAS = make_gammas();
static_assert(pow_mod(ROOT, 128) == Q - 1);

// 128^-1 * 2^32 mod q: the final scaling of the inverse transform, which also
// adds the factor 2^16 (fqmul takes one away).
constexpr std::int16_t INVERSE_SCALE = static_cast<std::int16_t>(
    static_cast<std::int64_t>(pow_mod(128, Q - 2)) * pow_mod(1 << 16, 2) % Q);
constexpr std::int16_t MONT_SQUARED = static_cast<std::int16_t>(pow_mod(1 << 16, 2));

// One butterfly layer; the length is a template argument so that the inner
// loop has a fixed trip count and the compiler can vectorise it.
template <int Len>
void forward_layer(std::int16_t* f, int& k) {
    for (int start = 0; start < N; start += 2 * Len) {
        const std::int16_t zeta = ZETAS[k++];
        std::int16_t* lo = f + start;
        std::int16_t* hi = lo + Len;
        for (int j = 0; j < Len; ++j) {
            std::int16_t t = fqmul(zeta, hi[j]);
            hi[j] = static_cast<std::int16_t>(lo[j] - t);
            lo[j] = static_cast<std::int16_t>(lo[j] + t);
        }
    }
}

template <int Len>
void inverse_layer(std::int16_t* f, int& k) {
    for (int start = 0; start < N; start += 2 * Len) {
        const std::int16_t zeta = ZETAS[k--];
        std::int16_t* lo = f + start;
        std::int16_t* hi = lo + Len;
        for (int j = 0; j < Len; ++j) {
            std::int16_t t = lo[j];
            lo[j] = barrett_reduce(static_cast<std::int16_t>(t + hi[j]));
            hi[j] = fqmul(zeta, static_cast<std::int16_t>(hi[j] - t));
        }
    }
}

}  // namespace

void ntt(Poly& p) {
    std::int16_t* f = p.c.data();
    int k = 1;
    forward_layer<128>(f, k);
    forward_layer<64>(f, k);
    forward_layer<32>(f, k);
    forward_layer<16>(f, k);
    forward_layer<8>(f, k);
    forward_layer<4>(f, k);
    forward_layer<2>(f, k);
    // Each of the seven layers can add up to q, so |f| < 8q fits 16 bits here.
    for (auto& x : p.c) x = barrett_reduce(x);
}

void inverse_ntt(Poly& p) {
    std::int16_t* f = p.c.data();
    int k = 127;
    inverse_layer<2>(f, k);
    inverse_layer<4>(f, k);
    inverse_layer<8>(f, k);
    inverse_layer<16>(f, k);
    inverse_layer<32>(f, k);
    inverse_layer<64>(f, k);
    inverse_layer<128>(f, k);
    for (auto& x : p.c) x = fqmul(x, INVERSE_SCALE);
}

void product_accumulate(Poly& out, const Poly* a, const Poly* b, int count) {
    // Sums stay in 32 bits and are reduced once: per term |a b| < 2^12 * q/2
    // and the gamma term < q * q/2, so three terms stay far below q * 2^15.
    for (int i = 0; i < N / 2; ++i) {
        std::int32_t even = 0, odd = 0;
        for (int v = 0; v < count; ++v) {
            std::int32_t a0 = a[v].c[2 * i], a1 = a[v].c[2 * i + 1];
            std::int32_t b0 = b[v].c[2 * i], b1 = b[v].c[2 * i + 1];
            even += a0 * b0 + static_cast<std::int32_t>(montgomery_reduce(a1 * b1)) * GAMMAS[i];
            odd += a0 * b1 + a1 * b0;
        }
        out.c[2 * i] = barrett_reduce(montgomery_reduce(even));
        out.c[2 * i + 1] = barrett_reduce(montgomery_reduce(odd));
    }
}

void to_montgomery(Poly& p) {
    for (auto& x : p.c) x = fqmul(x, MONT_SQUARED);
}

}  // namespace tavro::mlkem
