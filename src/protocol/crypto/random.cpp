/*
 * Supplies the default sources for message builders: OpenSSL's generator fills byte spans, the
 * system clock gives Unix seconds, and one shared BuildEnv bundles both.
 */
#include "protocol/crypto/random.h"

#include <openssl/rand.h>

#include <chrono>
#include <climits>

#include "protocol/errors.h"

namespace tavro::crypto {

void system_random(std::span<std::uint8_t> out) {
    // RAND_bytes takes an int count; draw large requests in pieces.
    std::size_t done = 0;
    while (done < out.size()) {
        std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
            throw RuntimeError("gerador de números aleatórios falhou");
        }
        done += chunk;
    }
}

std::int64_t system_unix_time() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

const BuildEnv& default_env() {
    // The environment is built once on first call and shared; its members default to system_random
    // and system_unix_time.
    static const BuildEnv env{};
    return env;
}

}  // namespace tavro::crypto
