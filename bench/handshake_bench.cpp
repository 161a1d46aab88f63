// Throughput of the v3 knock and of complete v3 tunnel handshakes on one core.
#include <benchmark/benchmark.h>

#include "protocol/crypto/identity.h"
#include "protocol/v3/curve.h"
#include "protocol/v3/handshake.h"
#include "protocol/v3/knock.h"

namespace {

using namespace tavro;

// Each benchmark gets new identities. server_static is the gateway's X25519 static secret derived
// from its private key, which open_hello and open_spa take in place of the identity key.
struct Parties {
    crypto::IdentityPair client = crypto::gen_identity();
    crypto::IdentityPair gateway = crypto::gen_identity();
    SecretBytes server_static = v3::server_static_x25519(gateway.priv);
};

// Times one complete handshake in one process: the client hello, the gateway opening and verifying
// it, the gateway's reply, and the client's key derivation.
void complete_handshakes(benchmark::State& state) {
    const Parties p;
    for (auto _ : state) {
        const auto hs = v3::build_hello(p.client.priv, p.client.pub, p.gateway.pub, "db");
        auto hello = v3::open_hello(hs.hello, p.server_static);
        if (!hello || !v3::verify_hello(*hello, p.gateway.pub)) state.SkipWithError("hello refused");
        const auto reply = v3::build_server_hello(*hello, p.gateway.priv, p.gateway.pub);
        auto key = v3::finish_client(hs, reply.packet);
        if (!key) state.SkipWithError("reply refused");
        benchmark::DoNotOptimize(key);
    }
    // Setting items processed to the iteration count makes the report show handshakes per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(complete_handshakes)->Unit(benchmark::kMicrosecond);

void knocks_built(benchmark::State& state) {
    const Parties p;
    for (auto _ : state) {
        // Only client-side cost is timed here; DoNotOptimize keeps the unused packet from being
        // optimized away.
        auto knock = v3::build_spa(p.client.priv, p.client.pub, p.gateway.pub);
        benchmark::DoNotOptimize(knock);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(knocks_built)->Unit(benchmark::kMicrosecond);

// What the gateway spends on an authorized knock: decryption, signature check and the answer.
void knocks_opened(benchmark::State& state) {
    const Parties p;
    // The knock is built once outside the loop, so only the gateway's side is timed.
    const auto knock = v3::build_spa(p.client.priv, p.client.pub, p.gateway.pub);
    for (auto _ : state) {
        auto spa = v3::open_spa(knock.packet, p.server_static);
        if (!spa || !v3::verify_spa(*spa, p.gateway.pub)) state.SkipWithError("knock refused");
        auto ack = v3::build_ack(*spa, true, 300);
        benchmark::DoNotOptimize(ack);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(knocks_opened)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
