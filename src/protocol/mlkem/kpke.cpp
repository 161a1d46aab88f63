/*
 * Implements K-PKE for rank K. Key generation hashes the seed into rho (matrix seed) and sigma
 * (noise seed), builds t-hat and writes it with rho as ek, and s-hat as dk. Encryption samples
 * noise from coins and compresses u and v into the ciphertext, and decryption recovers the 32-byte
 * message from u, v and s-hat. Matrix entries are re-sampled from rho one row or column at a time
 * rather than stored whole, and secret intermediates are wiped before return.
 */
#include "protocol/mlkem/kpke.h"

#include "protocol/bytes.h"
#include "protocol/mlkem/keccak.h"
#include "protocol/mlkem/params.h"
#include "protocol/mlkem/poly.h"
#include "protocol/mlkem/sample.h"

namespace tavro::mlkem {

namespace {

using PolyVec = Poly[K];

template <typename T>
void wipe(T& value) {
    secure_wipe(&value, sizeof(value));
}

}  // namespace

void pke_keygen(std::uint8_t* ek_out, std::uint8_t* dk_out, const std::uint8_t* d) {
    // (rho, sigma) = G(d || k); the rank byte keeps keys of different
    // parameter sets apart.
    std::uint8_t seeds[64];
    Sha3_512 g;
    g.absorb(ByteView(d, SEED_SIZE));
    const std::uint8_t rank = K;
    g.absorb(ByteView(&rank, 1));
    g.finish(seeds);
    const std::uint8_t* rho = seeds;
    const std::uint8_t* sigma = seeds + SEED_SIZE;

    PolyVec s, e;
    // Nonces 0..K-1 go to s and K..2K-1 to e, so every noise polynomial comes from a different
    // input to the sampler.
    std::uint8_t nonce = 0;
    for (auto& p : s) sample_cbd2(p, sigma, nonce++);
    for (auto& p : e) sample_cbd2(p, sigma, nonce++);
    for (auto& p : s) ntt(p);
    for (auto& p : e) ntt(p);

    // Row i of t-hat = A-hat[i] . s-hat + e-hat[i]; one row of A at a time.
    for (int i = 0; i < K; ++i) {
        PolyVec row;
        // The two index arguments are (j, i) here and (i, j) in pke_encrypt, which is how
        // encryption gets the transposed matrix.
        for (int j = 0; j < K; ++j) sample_uniform(row[j], rho, static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(i));
        Poly t;
        product_accumulate(t, row, s, K);
        to_montgomery(t);
        poly_add(t, e[i]);
        poly_to_bytes(ek_out + i * POLY_BYTES, t);
    }
    // rho follows the K encoded polynomials, which is where pke_encrypt reads it back at ek +
    // VEC_BYTES.
    for (std::size_t i = 0; i < SEED_SIZE; ++i) ek_out[VEC_BYTES + i] = rho[i];
    for (int i = 0; i < K; ++i) poly_to_bytes(dk_out + i * POLY_BYTES, s[i]);

    wipe(s);
    wipe(e);
    wipe(seeds);
}

void pke_encrypt(std::uint8_t* ct_out, const std::uint8_t* ek, const std::uint8_t* msg, const std::uint8_t* coins) {
    const std::uint8_t* rho = ek + VEC_BYTES;
    PolyVec y, e1;
    Poly e2;
    std::uint8_t nonce = 0;
    for (auto& p : y) sample_cbd2(p, coins, nonce++);
    for (auto& p : e1) sample_cbd2(p, coins, nonce++);
    // e2 takes nonce 2K, the one left after y and e1.
    sample_cbd2(e2, coins, nonce);
    for (auto& p : y) ntt(p);

    // u[i] = NTT^-1(column i of A-hat . y-hat) + e1[i]; the column is the
    // transposed row, sampled directly with swapped indices.
    for (int i = 0; i < K; ++i) {
        PolyVec column;
        for (int j = 0; j < K; ++j) sample_uniform(column[j], rho, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j));
        Poly u;
        product_accumulate(u, column, y, K);
        inverse_ntt(u);
        poly_add(u, e1[i]);
        // Each u[i] takes N*DU/8 bytes in order; v is written after them, at CT_U_SIZE.
        poly_compress(ct_out + i * (N * DU / 8), u, DU);
        wipe(u);
    }

    PolyVec t;
    for (int i = 0; i < K; ++i) poly_from_bytes(t[i], ek + i * POLY_BYTES);
    Poly v, mu;
    product_accumulate(v, t, y, K);
    inverse_ntt(v);
    poly_add(v, e2);
    poly_from_message(mu, msg);
    poly_add(v, mu);
    poly_compress(ct_out + CT_U_SIZE, v, DV);

    wipe(y);
    wipe(e1);
    wipe(e2);
    wipe(v);
    wipe(mu);
}

void pke_decrypt(std::uint8_t* msg_out, const std::uint8_t* dk, const std::uint8_t* ct) {
    PolyVec u, s;
    for (int i = 0; i < K; ++i) {
        poly_decompress(u[i], ct + i * (N * DU / 8), DU);
        ntt(u[i]);
        poly_from_bytes(s[i], dk + i * POLY_BYTES);
    }
    Poly w, v;
    product_accumulate(w, s, u, K);
    inverse_ntt(w);
    poly_decompress(v, ct + CT_U_SIZE, DV);
    // v minus s.u leaves the message plus small noise, which poly_to_message rounds away.
    poly_sub(v, w);
    poly_to_message(msg_out, v);

    wipe(s);
    wipe(w);
    wipe(v);
}

}  // namespace tavro::mlkem
