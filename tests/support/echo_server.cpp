/*
 * Runs a TCP echo service on a loopback port chosen by the system. An acceptor thread gives each
 * accepted socket its own serve thread, which returns every chunk it reads. open_ and threads_ are
 * shared under lock_. The destructor closes the listener so accept throws and the acceptor exits,
 * then closes every connection so each serve thread can be joined.
 */
#include "support/echo_server.h"

#include <exception>
#include <optional>

namespace tavro::testing {

EchoServer::EchoServer()
    : listener_(std::make_shared<platform::Socket>(platform::Socket::listen_tcp("127.0.0.1", 0))),
      port_(listener_->local_endpoint().port) {
    acceptor_ = std::thread([this] {
        for (;;) {
            std::optional<platform::Socket> conn;
            try {
                conn = listener_->accept();
            } catch (const std::exception&) {
                return;  // the listener was closed
            }
            if (!conn) continue;
            auto shared = std::make_shared<platform::Socket>(std::move(*conn));
            connections_.fetch_add(1);
            std::lock_guard guard(lock_);
            open_.push_back(shared);
            threads_.emplace_back([this, shared] { serve(shared); });
        }
    });
}

EchoServer::~EchoServer() {
    listener_->hard_close();
    acceptor_.join();
    std::lock_guard guard(lock_);
    for (auto& conn : open_) conn->hard_close();
    for (auto& thread : threads_) thread.join();
}

void EchoServer::serve(const std::shared_ptr<platform::Socket>& conn) {
    std::vector<std::uint8_t> buffer(65536);
    try {
        for (;;) {
            const std::size_t n = conn->recv(buffer.data(), buffer.size());
            // A zero-byte read means the peer finished sending; shutting down writing passes that
            // on as a half-close.
            if (n == 0) {
                conn->shutdown_write();
                break;
            }
            conn->send_all(ByteView(buffer.data(), n));
        }
    } catch (const std::exception&) {
    }
    closed_.fetch_add(1);
}

}  // namespace tavro::testing
