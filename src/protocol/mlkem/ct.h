// Constant-time building blocks for values derived from secrets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavro::mlkem {

// Hides a value from the optimiser so that masks built from it stay arithmetic
// and are not turned back into conditional branches.
inline std::uint32_t value_barrier(std::uint32_t x) {
#if defined(__GNUC__) || defined(__clang__)
    __asm__ __volatile__("" : "+r"(x));
#else
    volatile std::uint32_t hidden = x;
    x = hidden;
#endif
    return x;
}

// All ones when the two ranges of `size` bytes are equal, else zero. Always
// reads every byte: a mismatch position must not show in the timing.
inline std::uint8_t equal_mask(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    std::uint32_t diff = 0;
    for (std::size_t i = 0; i < size; ++i) diff |= static_cast<std::uint32_t>(a[i] ^ b[i]);
    // diff - 1 wraps to the top bit set only when diff == 0.
    std::uint32_t equal = value_barrier((diff - 1) >> 31);
    return static_cast<std::uint8_t>(0u - equal);
}

// out[i] = mask ? when_set[i] : out[i], for a mask of all ones or zero.
inline void select_bytes(std::uint8_t* out, const std::uint8_t* when_set, std::size_t size, std::uint8_t mask) {
    std::uint8_t m = static_cast<std::uint8_t>(value_barrier(mask));
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(out[i] ^ (m & (out[i] ^ when_set[i])));
}

}  // namespace tavro::mlkem
