#include "protocol/mlkem/sample.h"

#include "protocol/mlkem/keccak.h"
#include "protocol/mlkem/params.h"

static_assert(tavro::mlkem::ETA1 == 2 && tavro::mlkem::ETA2 == 2, "sample_cbd2 serves both noise widths");

namespace tavro::mlkem {

void sample_uniform(Poly& p, const std::uint8_t* rho, std::uint8_t col, std::uint8_t row) {
    Shake128 xof;
    xof.absorb(ByteView(rho, SEED_SIZE));
    const std::uint8_t index[2] = {col, row};
    xof.absorb(index);

    // A block holds 56 whole three-byte groups, so no group straddles blocks.
    std::uint8_t block[SHAKE128_RATE];
    int count = 0;
    while (count < N) {
        xof.squeeze(block);
        for (std::size_t i = 0; i + 3 <= sizeof(block) && count < N; i += 3) {
            std::uint16_t d1 = static_cast<std::uint16_t>(block[i] | ((block[i + 1] & 0x0f) << 8));
            std::uint16_t d2 = static_cast<std::uint16_t>((block[i + 1] >> 4) | (block[i + 2] << 4));
            if (d1 < Q) p.c[count++] = static_cast<std::int16_t>(d1);
            if (d2 < Q && count < N) p.c[count++] = static_cast<std::int16_t>(d2);
        }
    }
}

void sample_cbd2(Poly& p, const std::uint8_t* seed, std::uint8_t nonce) {
    std::uint8_t buf[64 * ETA1];
    Shake256 prf;
    prf.absorb(ByteView(seed, SEED_SIZE));
    prf.absorb(ByteView(&nonce, 1));
    prf.squeeze(buf);

    // Four bits per coefficient: (b0 + b1) - (b2 + b3). Pair sums come from
    // adding the even and odd bits of a word, so no branch or table is used.
    for (int w = 0; w < N / 8; ++w) {
        std::uint32_t word = std::uint32_t{buf[4 * w]} | (std::uint32_t{buf[4 * w + 1]} << 8) |
                             (std::uint32_t{buf[4 * w + 2]} << 16) | (std::uint32_t{buf[4 * w + 3]} << 24);
        std::uint32_t sums = (word & 0x55555555u) + ((word >> 1) & 0x55555555u);
        for (int j = 0; j < 8; ++j) {
            auto x = static_cast<std::int16_t>((sums >> (4 * j)) & 3);
            auto y = static_cast<std::int16_t>((sums >> (4 * j + 2)) & 3);
            p.c[8 * w + j] = static_cast<std::int16_t>(x - y);
        }
    }
    secure_wipe(buf, sizeof(buf));
}

}  // namespace tavro::mlkem
