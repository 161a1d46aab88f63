// Cost of sealing and unsealing a key with "scrypt" at the default parameters,
// next to OpenSSL's scrypt called directly (the two should be within 10 %),
// and of loading a 10 000-line authorization list (goal: under 50 ms).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "storage/atomic_file.h"
#include "storage/authorizations.h"
#include "storage/keystore.h"

namespace {

namespace fs = std::filesystem;
using tavro::Bytes;

constexpr const char* kPassphrase = "benchmark passphrase";

void BM_OpenSslScrypt(benchmark::State& state) {
    const std::array<std::uint8_t, 16> salt{};
    std::array<std::uint8_t, 32> key{};
    // Memory cap for N = 32768, r = 8, p = 1: 128·r·(N+2) bytes for the working array, plus 128·r,
    // plus 1 MiB of slack, about 34.6 MB. EVP_PBE_scrypt fails if its need exceeds maxmem.
    const std::uint64_t maxmem = 128ull * 8 * (32768 + 2) + 128ull * 8 + (1u << 20);
    for (auto _ : state) {
        if (EVP_PBE_scrypt(kPassphrase, std::strlen(kPassphrase), salt.data(), salt.size(), 32768, 8, 1,
                           maxmem, key.data(), key.size()) != 1) {
            state.SkipWithError("scrypt failed");
        }
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_OpenSslScrypt)->Unit(benchmark::kMillisecond);

void BM_SealScrypt(benchmark::State& state) {
    const Bytes key(32, 7);
    // Each seal includes the key derivation, so its time is comparable to the direct scrypt call
    // above.
    for (auto _ : state) benchmark::DoNotOptimize(tavro::storage::seal(key, kPassphrase));
}
BENCHMARK(BM_SealScrypt)->Unit(benchmark::kMillisecond);

void BM_UnsealScrypt(benchmark::State& state) {
    // The document is sealed once, and each iteration unseals that same document.
    const std::string document = tavro::storage::seal(Bytes(32, 7), kPassphrase);
    for (auto _ : state) benchmark::DoNotOptimize(tavro::storage::unseal(document, kPassphrase));
}
BENCHMARK(BM_UnsealScrypt)->Unit(benchmark::kMillisecond);

void BM_LoadAuthorizations10k(benchmark::State& state) {
    // TAVROVPN_HOME points the storage code at a throwaway folder, which is removed after the
    // loop.
    const fs::path home = fs::temp_directory_path() / "tavro-keystore-bench";
    ::setenv("TAVROVPN_HOME", home.c_str(), 1);
    tavro::storage::AuthorizationMap list;
    for (std::uint32_t i = 0; i < 10000; ++i) {
        // Keys are distinct because bytes 0 and 1 hold the high and low bytes of i, and the rest
        // is filler that varies with i. For i = 300, key[0] is 1 and key[1] is 44.
        Bytes key(32, static_cast<std::uint8_t>(i * 131));
        key[0] = static_cast<std::uint8_t>(i >> 8);
        key[1] = static_cast<std::uint8_t>(i);
        using namespace std::chrono;
        // Even i gets no date value and odd i gets a fixed date, so both forms of entry are
        // written and parsed.
        list[key] = i % 2 == 0 ? std::optional<year_month_day>{} : year{2030} / January / 31;
    }
    // The file is written once before timing, so each iteration only loads and parses it.
    tavro::storage::atomic_write(tavro::storage::authorized_path(),
                                 tavro::storage::format_authorizations(list));
    for (auto _ : state) benchmark::DoNotOptimize(tavro::storage::load_authorized());
    fs::remove_all(home);
}
BENCHMARK(BM_LoadAuthorizations10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
