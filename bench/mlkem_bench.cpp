// ML-KEM-768 operations next to one X25519 key agreement, the classical half
// of the hybrid handshake, so the relative cost is visible in one run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>

#include "protocol/mlkem/mlkem768.h"

namespace {

using namespace tavro;

// The fixed seeds and message make every iteration do identical work, because the *_internal
// functions receive their randomness as arguments.
const Bytes SEED_D(32, 0x11), SEED_Z(32, 0x22), MESSAGE(32, 0x33);

void BM_MlkemKeygen(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(mlkem::keygen_internal(SEED_D, SEED_Z));
}
BENCHMARK(BM_MlkemKeygen)->Unit(benchmark::kMicrosecond);

void BM_MlkemEncaps(benchmark::State& state) {
    // Keys are made once outside the loop, so only encapsulation is timed.
    const auto keys = mlkem::keygen_internal(SEED_D, SEED_Z);
    for (auto _ : state) benchmark::DoNotOptimize(mlkem::encaps_internal(keys.ek, MESSAGE));
}
BENCHMARK(BM_MlkemEncaps)->Unit(benchmark::kMicrosecond);

void BM_MlkemDecaps(benchmark::State& state) {
    const auto keys = mlkem::keygen_internal(SEED_D, SEED_Z);
    // Only decapsulation of one fixed ciphertext is timed.
    const auto enc = mlkem::encaps_internal(keys.ek, MESSAGE);
    for (auto _ : state) benchmark::DoNotOptimize(mlkem::decaps_internal(keys.dk, enc->ct));
}
BENCHMARK(BM_MlkemDecaps)->Unit(benchmark::kMicrosecond);

// Builds an X25519 key whose 32 raw bytes all equal fill. The caller owns the result and frees it
// with EVP_PKEY_free.
EVP_PKEY* x25519_key(std::uint8_t fill) {
    std::array<std::uint8_t, 32> raw;
    raw.fill(fill);
    return EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size());
}

void BM_X25519Agreement(benchmark::State& state) {
    // A private key can serve as the peer, because OpenSSL derives the public half from a raw
    // private key.
    EVP_PKEY* ours = x25519_key(0x44);
    EVP_PKEY* theirs = x25519_key(0x55);
    std::array<std::uint8_t, 32> shared;
    for (auto _ : state) {
        // A new context is made on every iteration, so each sample includes context setup as well
        // as the agreement. Any failing step marks an error, and ctx is freed either way;
        // EVP_PKEY_CTX_free accepts nullptr.
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(ours, nullptr);
        std::size_t len = shared.size();
        if (ctx == nullptr || EVP_PKEY_derive_init(ctx) != 1 || EVP_PKEY_derive_set_peer(ctx, theirs) != 1 ||
            EVP_PKEY_derive(ctx, shared.data(), &len) != 1) {
            state.SkipWithError("X25519 derive failed");
        }
        EVP_PKEY_CTX_free(ctx);
        benchmark::DoNotOptimize(shared);
    }
    EVP_PKEY_free(ours);
    EVP_PKEY_free(theirs);
}
BENCHMARK(BM_X25519Agreement)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
