/*
 * Tests ML-KEM arithmetic directly: canonical on every int16, compress and decompress against
 * exact integer rounding, and the NTT path against a schoolbook product in Z_q[X]/(X^256 + 1), for
 * one pair and for K pairs summed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "protocol/mlkem/ntt.h"
#include "protocol/mlkem/poly.h"
#include "protocol/mlkem/reduce.h"

namespace tavro::mlkem {
namespace {

// C++ % keeps the sign of x, so Q is added before a second reduction; for example, mod_q(-1) = (-1
// + 3329) % 3329 = 3328.
int mod_q(int x) { return ((x % Q) + Q) % Q; }

TEST(MlkemArith, CanonicalReducesEvery16BitValue) {
    for (int x = INT16_MIN; x <= INT16_MAX; ++x) {
        ASSERT_EQ(canonical(static_cast<std::int16_t>(x)), mod_q(x)) << x;
    }
}

// Multiply-shift compression against exact rational rounding, for every
// input and every width the KEM uses (plus 11 for headroom).
TEST(MlkemArith, CompressionMatchesExactRounding) {
    for (int d : {1, 4, 10, 11}) {
        for (int x = 0; x < Q; ++x) {
            // Rounds x * 2^d / q half up via (2 * x * 2^d + q) / (2q), then wraps. For d = 1 and x
            // = 3328 this gives 16641 / 6658 = 2, which wraps to 0.
            const int exact = ((2 * (x << d) + Q) / (2 * Q)) % (1 << d);
            ASSERT_EQ(compress(static_cast<std::uint16_t>(x), d), exact) << "d=" << d << " x=" << x;
        }
        for (int y = 0; y < (1 << d); ++y) {
            // Rounds q * y / 2^d half up. For d = 1 and y = 1 this gives (6658 + 2) / 4 = 1665.
            const int exact = (2 * Q * y + (1 << d)) / (2 << d);
            ASSERT_EQ(decompress(static_cast<std::uint16_t>(y), d), exact) << "d=" << d << " y=" << y;
        }
    }
}

Poly random_poly(std::mt19937& rng) {
    Poly p;
    std::uniform_int_distribution<int> dist(0, Q - 1);
    for (auto& x : p.c) x = static_cast<std::int16_t>(dist(rng));
    return p;
}

// Schoolbook product in Z_q[X]/(X^256 + 1).
Poly negacyclic_product(const Poly& a, const Poly& b) {
    std::vector<long> acc(N, 0);
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
            long term = static_cast<long>(a.c[i]) * b.c[j];
            // In this ring X^256 equals -1, so a term of degree i + j >= 256 is subtracted at
            // position i + j - 256.
            if (i + j < N) acc[i + j] += term;
            else acc[i + j - N] -= term;
        }
    }
    Poly r;
    for (int i = 0; i < N; ++i) r.c[i] = static_cast<std::int16_t>(((acc[i] % Q) + Q) % Q);
    return r;
}

// The transform, the pairwise products with their gamma twist, the Montgomery
// factors and the inverse transform together must give the plain ring product.
TEST(MlkemArith, TransformedInnerProductEqualsRingProduct) {
    // The fixed seed keeps the random polynomials the same on every run.
    std::mt19937 rng(203);
    for (int count : {1, K}) {
        Poly a[K], b[K], a_hat[K], b_hat[K];
        Poly expected{};
        for (int v = 0; v < count; ++v) {
            a[v] = random_poly(rng);
            b[v] = random_poly(rng);
            Poly prod = negacyclic_product(a[v], b[v]);
            for (int i = 0; i < N; ++i) expected.c[i] = static_cast<std::int16_t>(mod_q(expected.c[i] + prod.c[i]));
            a_hat[v] = a[v];
            b_hat[v] = b[v];
            ntt(a_hat[v]);
            ntt(b_hat[v]);
        }
        Poly got;
        product_accumulate(got, a_hat, b_hat, count);
        inverse_ntt(got);
        // canonical maps the result into [0, q) before it is compared with the reduced
        // expectation.
        for (int i = 0; i < N; ++i) ASSERT_EQ(canonical(got.c[i]), expected.c[i]) << "count " << count << " i " << i;
    }
}

}  // namespace
}  // namespace tavro::mlkem
