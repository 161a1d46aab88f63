// Hostile encapsulation keys, decapsulation keys and ciphertexts: every call
// must return normally (a value or no value), never crash or read out of bounds.
#include <cstddef>
#include <cstdint>

#include "protocol/mlkem/kem.h"
#include "protocol/mlkem/mlkem768.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavro;
    const ByteView input(data, size);
    const auto fixed_random = [](std::span<std::uint8_t> out) {
        for (auto& b : out) b = 0x5a;
    };

    // The whole input as an encapsulation key.
    const bool valid = mlkem::check_encapsulation_key(input);
    auto enc = kem::encapsulate(input, fixed_random);
    if (valid != enc.has_value()) __builtin_trap();

    // The input split into a decapsulation key and a ciphertext. The first
    // byte picks the split so both exact sizes and near misses are reached.
    if (size > 0) {
        const std::size_t rest = size - 1;
        const std::size_t split = rest < kem::DK_SIZE ? rest * data[0] / 255 : kem::DK_SIZE + data[0] % 3 - 1;
        const std::size_t dk_size = split < rest ? split : rest;
        auto shared = kem::decapsulate(input.subspan(1, dk_size), input.subspan(1 + dk_size));
        if (shared && shared->size() != kem::SHARED_SECRET_SIZE) __builtin_trap();
    }
    return 0;
}
