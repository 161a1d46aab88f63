// Connected TCP socket pairs on 127.0.0.1 and small stream helpers for tests.
#pragma once

#include <string>

#include "platform/socket.h"
#include "protocol/bytes.h"

namespace tavro::testing {

struct TcpPair {
    platform::Socket near;  // the side under test
    platform::Socket far;   // the peer
};

// A connected pair; both ends get a generous time-out so a broken test fails
// with TimeoutError instead of hanging.
TcpPair tcp_pair();

// Everything the peer sends until it shuts its sending side.
Bytes read_to_end(platform::Socket& sock);

// The message of the exception `fn` throws as `E`; fails the test otherwise.
template <typename E, typename Fn>
std::string error_text(Fn&& fn) {
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace tavro::testing
