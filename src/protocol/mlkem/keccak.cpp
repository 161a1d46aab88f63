/*
 * Implements the Keccak-f[1600] permutation and a byte-oriented sponge over it, from which the
 * SHA3-256 and SHA3-512 helpers are built. The round constants and the rho and pi tables are
 * computed at compile time, and a static_assert checks the first and last constants. A Sponge
 * keeps 25 lanes and a byte offset pos_ into the current rate-sized block. absorb XORs input in
 * and permutes each time the block fills. The first squeeze pads with the suffix and a final 0x80
 * bit, permutes and switches to output, after which absorb does nothing. The destructor wipes the
 * lanes.
 */
#include "protocol/mlkem/keccak.h"

namespace tavro::mlkem {

namespace {

// Round constants from the degree-8 LFSR x^8 + x^6 + x^5 + x^4 + 1, generated
// here rather than typed in so that no constant can be mistyped.
constexpr bool lfsr_bit(int t) {
    // The register has period 255, so t is reduced modulo 255; at step 0 the register holds 1, so
    // the output bit is 1.
    if (t % 255 == 0) return true;
    unsigned r = 1;
    for (int i = 0; i < t % 255; ++i) {
        r <<= 1;
        if (r & 0x100) r ^= 0x171;  // folds bit 8 into bits 0, 4, 5, 6 and drops it
    }
    return (r & 1) != 0;
}

constexpr std::array<std::uint64_t, 24> make_round_constants() {
    std::array<std::uint64_t, 24> rc{};
    for (int round = 0; round < 24; ++round) {
        for (int j = 0; j <= 6; ++j) {
            // Bit j of a round constant lands at position 2^j - 1 (0, 1, 3, 7, 15, 31, 63) and
            // takes LFSR output j + 7*round; round 0 sets only bit 0, which gives the asserted
            // value 1.
            if (lfsr_bit(j + 7 * round)) rc[round] |= std::uint64_t{1} << ((1 << j) - 1);
        }
    }
    return rc;
}

// Rotation of lane x + 5y (rho) and the lane it moves to (pi).
struct LaneMoves {
    std::array<int, 25> rotation{};
    std::array<int, 25> destination{};
};

constexpr LaneMoves make_lane_moves() {
    LaneMoves m;
    // The walk starts at lane (1,0) and steps (x,y) -> (y, 2x+3y), visiting 24 lanes; lane 0 is
    // never visited and keeps rotation 0. For example t=1 reaches (0,2), lane 10, with rotation 3.
    int x = 1, y = 0;
    for (int t = 0; t < 24; ++t) {
        m.rotation[x + 5 * y] = ((t + 1) * (t + 2) / 2) % 64;
        int next_y = (2 * x + 3 * y) % 5;
        x = y;
        y = next_y;
    }
    for (int lx = 0; lx < 5; ++lx) {
        for (int ly = 0; ly < 5; ++ly) m.destination[lx + 5 * ly] = ly + 5 * ((2 * lx + 3 * ly) % 5);
    }
    return m;
}

constexpr auto ROUND_CONSTANTS = make_round_constants();
constexpr auto MOVES = make_lane_moves();
static_assert(ROUND_CONSTANTS[0] == 1 && ROUND_CONSTANTS[23] == 0x8000000080008008ULL);

constexpr std::uint64_t rotl(std::uint64_t v, int n) {
    // A rotation of 0 (lane 0) would otherwise shift by 64, which is undefined.
    return n == 0 ? v : (v << n) | (v >> (64 - n));
}

std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

void keccak_f1600(std::array<std::uint64_t, 25>& lanes) {
    std::uint64_t a[25];
    for (int i = 0; i < 25; ++i) a[i] = lanes[i];
    for (int round = 0; round < 24; ++round) {
        std::uint64_t c[5], d[5], b[25];
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x) d[x] = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
#pragma GCC unroll 25
        // Theta's d is applied, then each lane is rotated (rho) and stored at its pi destination
        // in the same pass.
        for (int i = 0; i < 25; ++i) b[MOVES.destination[i]] = rotl(a[i] ^ d[i % 5], MOVES.rotation[i]);
#pragma GCC unroll 5
        for (int y = 0; y < 25; y += 5) {
#pragma GCC unroll 5
            // Chi works on each row of five lanes in b; iota on the next line touches lane 0 only.
            for (int x = 0; x < 5; ++x) a[y + x] = b[y + x] ^ (~b[y + (x + 1) % 5] & b[y + (x + 2) % 5]);
        }
        a[0] ^= ROUND_CONSTANTS[round];
    }
    for (int i = 0; i < 25; ++i) lanes[i] = a[i];
}

Sponge::~Sponge() { secure_wipe(lanes_.data(), sizeof(lanes_)); }

void Sponge::absorb(ByteView data) {
    if (squeezing_) return;
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    // Whole aligned lanes go in eight bytes at a time.
    while (left > 0) {
        // The eight-byte path needs pos_ on a lane boundary and a whole lane left before the rate;
        // otherwise bytes go in one at a time.
        if (pos_ % 8 == 0 && left >= 8 && pos_ + 8 <= rate_) {
            lanes_[pos_ / 8] ^= load_le64(p);
            p += 8;
            left -= 8;
            pos_ += 8;
        } else {
            lanes_[pos_ / 8] ^= std::uint64_t{*p} << (8 * (pos_ % 8));
            ++p;
            --left;
            ++pos_;
        }
        // The block is permuted as soon as it fills, so pos_ stays below rate_ between calls and
        // padding always has room.
        if (pos_ == rate_) {
            keccak_f1600(lanes_);
            pos_ = 0;
        }
    }
}

void Sponge::finish_absorbing() {
    // When pos_ is rate_ - 1, the suffix and the 0x80 bit land in the same byte and combine by
    // XOR, e.g. 0x06 ^ 0x80 = 0x86.
    lanes_[pos_ / 8] ^= std::uint64_t{suffix_} << (8 * (pos_ % 8));
    lanes_[(rate_ - 1) / 8] ^= std::uint64_t{0x80} << (8 * ((rate_ - 1) % 8));
    keccak_f1600(lanes_);
    pos_ = 0;
    squeezing_ = true;
}

void Sponge::squeeze(std::span<std::uint8_t> out) {
    if (!squeezing_) finish_absorbing();
    std::size_t i = 0;
    while (i < out.size()) {
        // The permutation runs only when more output is wanted, so later squeeze calls continue
        // the same output stream.
        if (pos_ == rate_) {
            keccak_f1600(lanes_);
            pos_ = 0;
        }
        if (pos_ % 8 == 0 && out.size() - i >= 8) {
            std::uint64_t lane = lanes_[pos_ / 8];
            for (int b = 0; b < 8; ++b) out[i + b] = static_cast<std::uint8_t>(lane >> (8 * b));
            i += 8;
            pos_ += 8;
        } else {
            out[i++] = static_cast<std::uint8_t>(lanes_[pos_ / 8] >> (8 * (pos_ % 8)));
            ++pos_;
        }
    }
}

void sha3_256(ByteView data, std::span<std::uint8_t, 32> out) {
    Sha3_256 h;
    h.absorb(data);
    h.finish(out);
}

void sha3_512(ByteView data, std::span<std::uint8_t, 64> out) {
    Sha3_512 h;
    h.absorb(data);
    h.finish(out);
}

}  // namespace tavro::mlkem
