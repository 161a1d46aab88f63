// The small HTTP/1.0 service that stands, in the demonstration, for an
// internal system only the gateway reaches: every GET is answered with a JSON
// note saying the request came through the tunnel. Nothing is logged.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/socket.h"

namespace tavro::gateway {

inline constexpr std::uint16_t PROTECTED_SERVICE_PORT = 52000;

// The JSON body answering a GET of `target` (path and query as received).
std::string protected_service_body(std::string_view target);

class ProtectedService {
public:
    // Binds at once: a port in use fails here with the system's error. Port 0
    // lets the system choose; port() then tells the one bound.
    explicit ProtectedService(const std::string& host = "127.0.0.1",
                              std::uint16_t port = PROTECTED_SERVICE_PORT);
    ~ProtectedService();
    ProtectedService(const ProtectedService&) = delete;
    ProtectedService& operator=(const ProtectedService&) = delete;

    // Serves on a background thread; a second call does nothing. A stopped
    // service cannot be started again (RuntimeError).
    ProtectedService& start();
    // Ends the serving loop, waits for it and for every request in progress,
    // and closes the listening socket so that the port is free again.
    void stop();

    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }

private:
    struct Request {
        std::shared_ptr<platform::Socket> connection;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void serve_loop();
    void spawn_request(platform::Socket connection);
    void join_finished_requests();

    std::string host_;
    std::uint16_t port_;
    platform::Socket listener_;
    std::atomic<bool> running_{false};
    bool stopped_ = false;
    std::mutex lifecycle_mutex_;  // start/stop against each other
    std::thread loop_;
    std::mutex requests_mutex_;
    std::list<Request> requests_;
};

}  // namespace tavro::gateway
