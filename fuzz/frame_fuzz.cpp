// Feeds arbitrary bytes, as a peer's stream over a loopback connection, into
// recv_prefixed and recv_frame (with a fixed-key channel). Only the framing's
// own errors may come out; anything else escapes and is reported as a crash.
#include <cstddef>
#include <cstdint>
#include <thread>

#include "platform/socket.h"
#include "protocol/crypto/secure_channel.h"
#include "protocol/errors.h"
#include "protocol/net/framing.h"

namespace {

using tavro::platform::Socket;

struct Pair {
    Socket reader;
    Socket writer;
};

Pair connected_pair() {
    static Socket listener = Socket::listen_tcp("127.0.0.1", 0);
    auto reader = Socket::connect_tcp("127.0.0.1", listener.local_endpoint().port, 5.0);
    auto writer = listener.accept();
    return {std::move(reader), std::move(*writer)};
}

// Streams `data` from a peer, then lets `read_messages` consume it until it fails.
template <typename Reader>
void feed(const std::uint8_t* data, std::size_t size, Reader read_messages) {
    Pair pair = connected_pair();
    Socket& reader = pair.reader;
    Socket& writer = pair.writer;
    std::thread peer([&writer, data, size] {
        try {
            writer.send_all({data, size});
            writer.shutdown_write();
        } catch (const tavro::OsError&) {
            // The reader gave up early and closed its end.
        }
    });
    try {
        // Every message consumes at least one byte past its prefix, so this ends.
        for (std::size_t i = 0; i <= size; ++i) read_messages(reader);
    } catch (const tavro::ConnectionError&) {  // includes ProtocolError
    } catch (const tavro::AuthenticationError&) {
    }
    reader.hard_close();
    peer.join();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    feed(data, size, [](Socket& sock) { (void)tavro::net::recv_prefixed(sock); });

    static const tavro::Bytes key(32, 0x5c);
    tavro::crypto::SecureChannel chan(key, 2);
    feed(data, size, [&chan](Socket& sock) { (void)tavro::net::recv_frame(sock, chan); });
    return 0;
}
