// The sealed frame channel of one tunnel connection: ChaCha20-Poly1305 under
// the session key, with a per-direction counter in the nonce and associated
// data. Frames must be opened in exactly the order they were sealed.
#pragma once

#include <cstdint>
#include <mutex>

#include "protocol/bytes.h"
#include "protocol/crypto/primitives.h"

namespace tavro::crypto {

class SecureChannel {
public:
    static constexpr std::uint64_t MAX_COUNTER = UINT64_MAX;

    // `key` must be 32 bytes; `send_dir` 1 (client → gateway) or 2 (gateway → client).
    SecureChannel(ByteView key, int send_dir);

    Bytes seal(ByteView plaintext);
    // Appends the sealed frame to `out`, so framing can prepend its length without a copy.
    void seal_append(ByteView plaintext, Bytes& out);
    // Throws AuthenticationError when the tag does not verify; the counter then stays put.
    Bytes open(ByteView ciphertext);

    int send_dir() const { return send_dir_; }
    int recv_dir() const { return recv_dir_; }

    static Bytes nonce(int direction, std::uint64_t counter);
    static Bytes aad(int direction, std::uint64_t counter);

    // Lets tests start a direction near the end of its counter range.
    void set_counters_for_test(std::uint64_t send, std::uint64_t recv);

private:
    // A counter that has used its last value is marked exhausted instead of wrapping.
    struct Counter {
        std::uint64_t next = 0;
        bool exhausted = false;
    };

    crypto::Aead send_aead_;
    crypto::Aead recv_aead_;
    int send_dir_;
    int recv_dir_;
    std::mutex send_lock_;
    std::mutex recv_lock_;
    Counter send_counter_;
    Counter recv_counter_;
};

}  // namespace tavro::crypto
