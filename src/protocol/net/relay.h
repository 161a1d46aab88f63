// Pumps bytes between a plain socket (an application or a target service) and
// a tunnel carrying sealed frames, in both directions, until both have ended.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/socket.h"
#include "protocol/crypto/secure_channel.h"

namespace tavro::net {

// Asked before every read; may be called from both relay threads at once.
using KeepRunning = std::function<bool()>;
// Told ("out" = plain to tunnel, "in" = tunnel to plain, bytes) after each
// chunk was handed to the socket; anything it throws is swallowed.
using OnTransfer = std::function<void(std::string_view direction, std::size_t bytes)>;

// Plain to tunnel runs on the calling thread, tunnel to plain on a second
// thread that is joined before returning. An end of file on the plain side
// becomes an empty frame; an empty frame from the tunnel shuts the plain
// socket's sending side. A failure in either direction closes both sockets
// (which ends the other direction too). The sockets stay open on a normal end:
// the caller owns and closes them, and may hard_close them from other threads.
void relay(platform::Socket& plain, platform::Socket& tunnel, crypto::SecureChannel& chan,
           const KeepRunning& keep_running = {}, const OnTransfer& on_transfer = {});

}  // namespace tavro::net
