// A TCP echo service on 127.0.0.1 for tests and benchmarks: one thread per
// connection; end of input is echoed as a half-close.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace tavro::testing {

class EchoServer {
public:
    EchoServer();
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::size_t connections() const { return connections_.load(); }
    // Connections that have ended (closed by the peer or reset).
    std::size_t closed() const { return closed_.load(); }

private:
    void serve(const std::shared_ptr<platform::Socket>& conn);

    std::shared_ptr<platform::Socket> listener_;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> connections_{0};
    std::atomic<std::size_t> closed_{0};
    std::mutex lock_;
    std::vector<std::shared_ptr<platform::Socket>> open_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace tavro::testing
