// Randomness and the wall clock, injectable so that tests can pin exact bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace tavro::crypto {

using RandomSource = std::function<void(std::span<std::uint8_t>)>;
using WallClock = std::function<std::int64_t()>;

// Cryptographically secure bytes from OpenSSL's generator; throws RuntimeError on failure.
void system_random(std::span<std::uint8_t> out);

// Whole seconds since the epoch.
std::int64_t system_unix_time();

// What message builders draw on: fresh random bytes and the current time.
struct BuildEnv {
    RandomSource random = system_random;
    WallClock now = system_unix_time;
};

const BuildEnv& default_env();

}  // namespace tavro::crypto
