// A reproducible BuildEnv for protocol tests: randomness is a SHA-256 stream of
// a seed byte and the clock is fixed, so a message can be rebuilt byte for byte.
#pragma once

#include <cstdint>
#include <memory>

#include "protocol/bytes.h"
#include "protocol/crypto/identity.h"
#include "protocol/crypto/primitives.h"
#include "protocol/crypto/random.h"
#include "protocol/v3/curve.h"

namespace tavro::testing {

inline crypto::BuildEnv pinned_env(std::uint8_t seed, std::int64_t now = 1700000000) {
    auto counter = std::make_shared<std::uint64_t>(0);
    crypto::BuildEnv env;
    env.random = [seed, counter](std::span<std::uint8_t> out) {
        for (std::size_t done = 0; done < out.size();) {
            Bytes block_input{seed};
            put_be64(block_input, (*counter)++);
            const Bytes block = crypto::sha256(block_input);
            const std::size_t n = std::min(block.size(), out.size() - done);
            std::copy_n(block.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(done));
            done += n;
        }
    };
    env.now = [now] { return now; };
    return env;
}

}  // namespace tavro::testing

namespace tavro::testing {

// A copy of `message` with one bit inverted.
inline Bytes with_bit_flipped(ByteView message, std::size_t bit) {
    Bytes out(message.begin(), message.end());
    out[bit / 8] = static_cast<std::uint8_t>(out[bit / 8] ^ (1u << (bit % 8)));
    return out;
}

}  // namespace tavro::testing

namespace tavro::testing {

// A gateway's identity made from a seed byte, with the static X25519 key that
// knocks and hellos are encrypted to.
struct PinnedGateway {
    crypto::IdentityPair identity;
    SecretBytes static_key;

    explicit PinnedGateway(std::uint8_t seed)
        : identity(crypto::gen_identity(pinned_env(seed).random)),
          static_key(v3::server_static_x25519(identity.priv)) {}
};

}  // namespace tavro::testing
