/*
 * Implements the sealed frame channel: each direction has its own Aead, mutex and counter, and
 * every frame's nonce and associated data come from the direction byte and that counter. Sealing
 * and opening lock only their own direction, so one thread may send while another receives. A
 * counter moves on only after a successful seal or open, so a failed open leaves the receiver
 * expecting the same counter. After its last value is used, a direction refuses all further
 * frames.
 */
#include "protocol/crypto/secure_channel.h"

#include <array>
#include <cstring>

#include "protocol/crypto/identity.h"
#include "protocol/errors.h"

namespace tavro::crypto {

namespace {

constexpr char FRAME_LABEL[] = "TavroVPN-v2-frame";  // sizeof includes the trailing zero byte
constexpr std::size_t LABEL_SIZE = sizeof(FRAME_LABEL);
static_assert(LABEL_SIZE == 18);

// The nonce is the direction, then the big-endian counter, then three zero bytes; direction 1 with
// counter 5 gives 01 00 00 00 00 00 00 00 05 00 00 00.
void fill_nonce(std::uint8_t* out, int direction, std::uint64_t counter) {
    out[0] = static_cast<std::uint8_t>(direction);
    for (int i = 0; i < 8; ++i) out[1 + i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
    out[9] = out[10] = out[11] = 0;
}

// The AAD binds the label with its zero byte, the direction and the big-endian counter, 27 bytes
// in all.
void fill_aad(std::uint8_t* out, int direction, std::uint64_t counter) {
    std::memcpy(out, FRAME_LABEL, LABEL_SIZE);
    out[LABEL_SIZE] = static_cast<std::uint8_t>(direction);
    for (int i = 0; i < 8; ++i) out[LABEL_SIZE + 1 + i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
}

constexpr std::size_t AAD_SIZE = LABEL_SIZE + 1 + 8;

void advance(std::uint64_t& next, bool& exhausted) {
    // MAX_COUNTER itself is still used once; after that, the flag stops the direction instead of
    // wrapping to 0 and repeating a nonce.
    if (next == SecureChannel::MAX_COUNTER) {
        exhausted = true;
    } else {
        ++next;
    }
}

ByteView checked_key(ByteView key) {
    require_len("chave de sessão", key, 32);
    return key;
}

int checked_dir(int send_dir) {
    if (send_dir != 1 && send_dir != 2) throw ValueError("send_dir deve ser 1 ou 2");
    return send_dir;
}

}  // namespace

// Members are built in declaration order, so checked_key validates the key before either Aead uses
// it, and send_dir_ is checked before recv_dir_ reads the raw argument.
SecureChannel::SecureChannel(ByteView key, int send_dir)
    : send_aead_(checked_key(key)),
      recv_aead_(key),
      send_dir_(checked_dir(send_dir)),
      recv_dir_(send_dir == 1 ? 2 : 1) {}

Bytes SecureChannel::nonce(int direction, std::uint64_t counter) {
    Bytes out(AEAD_NONCE_SIZE);
    fill_nonce(out.data(), direction, counter);
    return out;
}

Bytes SecureChannel::aad(int direction, std::uint64_t counter) {
    Bytes out(AAD_SIZE);
    fill_aad(out.data(), direction, counter);
    return out;
}

void SecureChannel::seal_append(ByteView plaintext, Bytes& out) {
    std::lock_guard lock(send_lock_);
    if (send_counter_.exhausted) throw OverflowError("contador de envio esgotado");
    std::array<std::uint8_t, AEAD_NONCE_SIZE> n{};
    std::array<std::uint8_t, AAD_SIZE> a{};
    fill_nonce(n.data(), send_dir_, send_counter_.next);
    fill_aad(a.data(), send_dir_, send_counter_.next);
    send_aead_.seal_append(n, plaintext, a, out);
    // The counter advances only after a successful seal; if the Aead throws, the counter value
    // stays unused.
    advance(send_counter_.next, send_counter_.exhausted);
}

Bytes SecureChannel::seal(ByteView plaintext) {
    Bytes out;
    out.reserve(plaintext.size() + AEAD_TAG_SIZE);
    seal_append(plaintext, out);
    return out;
}

Bytes SecureChannel::open(ByteView ciphertext) {
    std::lock_guard lock(recv_lock_);
    if (recv_counter_.exhausted) throw OverflowError("contador de recepção esgotado");
    std::array<std::uint8_t, AEAD_NONCE_SIZE> n{};
    std::array<std::uint8_t, AAD_SIZE> a{};
    fill_nonce(n.data(), recv_dir_, recv_counter_.next);
    fill_aad(a.data(), recv_dir_, recv_counter_.next);
    auto plain = recv_aead_.open(n, ciphertext, a);
    if (!plain) throw AuthenticationError();
    // Only a verified frame advances the counter.
    advance(recv_counter_.next, recv_counter_.exhausted);
    return std::move(*plain);
}

void SecureChannel::set_counters_for_test(std::uint64_t send, std::uint64_t recv) {
    // scoped_lock takes both mutexes without risking deadlock against a concurrent seal or open.
    std::scoped_lock lock(send_lock_, recv_lock_);
    send_counter_ = {send, false};
    recv_counter_ = {recv, false};
}

}  // namespace tavro::crypto
