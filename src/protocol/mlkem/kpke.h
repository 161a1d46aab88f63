// The inner public-key encryption scheme (K-PKE) of ML-KEM-768. No input
// checks here: the KEM layer checks sizes and keys before calling.
#pragma once

#include <cstdint>

namespace tavro::mlkem {

// ek_out: EK_SIZE bytes (t-hat || rho); dk_out: DK_PKE_SIZE bytes (s-hat).
void pke_keygen(std::uint8_t* ek_out, std::uint8_t* dk_out, const std::uint8_t* d);

// ct_out: CT_SIZE bytes; msg and coins: 32 bytes each.
void pke_encrypt(std::uint8_t* ct_out, const std::uint8_t* ek, const std::uint8_t* msg, const std::uint8_t* coins);

// msg_out: 32 bytes.
void pke_decrypt(std::uint8_t* msg_out, const std::uint8_t* dk, const std::uint8_t* ct);

}  // namespace tavro::mlkem
