// HTTP/1.0 serving of the demonstration service: one thread per request,
// requests bounded in size and time, no request log.
#include "gateway/protected_service.h"

#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "protocol/errors.h"
#include "protocol/json_text.h"

namespace tavro::gateway {
namespace {

// The size is checked before each recv, so a head can pass this by up to one 4096-byte buffer
// before it is refused.
constexpr std::size_t MAX_REQUEST_HEAD = 64 * 1024;
constexpr double REQUEST_TIMEOUT_SECONDS = 10.0;
// This is the accept timeout, so serve_loop looks at running_ at least this often even when no
// client connects.
constexpr double ACCEPT_POLL_SECONDS = 0.5;

// Request bytes are taken as Latin-1, as HTTP/1.0 servers read them, so any
// byte in the target survives into the JSON text as its own \u escape.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            // Example: byte 0xE9 becomes 0xC3 0xA9. 0xE9 >> 6 is 3, which gives 0xC3, and 0xE9 &
            // 0x3f is 0x29, which gives 0xA9.
            text += static_cast<char>(0xc0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return text;
}

// Everything up to the blank line ending the head; no value when the peer
// went away, took too long or sent more than we accept.
std::optional<std::string> read_request_head(platform::Socket& connection) {
    std::string head;
    std::uint8_t buffer[4096];
    // A head may end with CRLF CRLF or with a bare LF LF.
    while (head.find("\r\n\r\n") == std::string::npos && head.find("\n\n") == std::string::npos) {
        if (head.size() > MAX_REQUEST_HEAD) return std::nullopt;
        const std::size_t n = connection.recv(buffer, sizeof buffer);
        // When the peer closes, whatever arrived so far is returned, possibly partial or empty.
        // answer() then decides on it.
        if (n == 0) break;
        head.append(reinterpret_cast<const char*>(buffer), n);
    }
    return head;
}

// Runs of spaces and tabs are collapsed. "GET  /a\tHTTP/1.0" gives ["GET", "/a", "HTTP/1.0"].
std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

std::string response(std::string_view status, std::string_view content_type, std::string_view body) {
    return "HTTP/1.0 " + std::string(status) + "\r\nContent-Type: " + std::string(content_type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

std::string error_response(std::string_view status) {
    const std::string body =
        "<!DOCTYPE HTML>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
        std::string(status) + "</title>\n</head>\n<body>\n<h1>" + std::string(status) +
        "</h1>\n</body>\n</html>\n";
    return response(status, "text/html;charset=utf-8", body);
}

// The whole answer to one request head; empty when nothing should be sent.
std::string answer(const std::string& head) {
    // If there is no line break, npos makes the substr take the whole head.
    const auto line_end = head.find_first_of("\r\n");
    const auto words = split_words(std::string_view(head).substr(0, line_end));
    // An empty or blank request line gets no reply at all, and the connection is just closed.
    if (words.empty()) return {};
    // The shape is checked before the method, so "POST / HTTP/1.0" gets 501 but "POST /" gets 400.
    if (words.size() != 3 || words[2].rfind("HTTP/", 0) != 0) return error_response("400 Bad Request");
    if (words[0] != "GET") return error_response("501 Not Implemented");
    // The target goes through latin1_to_utf8, so the JSON library always receives valid UTF-8
    // whatever bytes were sent.
    return response("200 OK", "application/json", protected_service_body(latin1_to_utf8(words[1])));
}

void serve_request(platform::Socket& connection) {
    try {
        connection.set_timeout(REQUEST_TIMEOUT_SECONDS);
        auto head = read_request_head(connection);
        // The head has no value only when it grew past MAX_REQUEST_HEAD.
        const std::string reply = head ? answer(*head) : error_response("400 Bad Request");
        if (!reply.empty()) connection.send_all(as_bytes(reply));
    } catch (const Error&) {
        // The client went away or was too slow; nothing to report by design.
    }
    // Reached both after a reply and after a caught Error, so each served connection is closed
    // here.
    connection.hard_close();
}

}  // namespace

std::string protected_service_body(std::string_view target) {
    nlohmann::ordered_json body = {{"service", "protected-internal-db"},
                                   {"message", "Você alcançou o serviço interno pelo túnel TavroVPN."},
                                   {"path", std::string(target)}};
    return json_text::dumps(body);
}

ProtectedService::ProtectedService(const std::string& host, std::uint16_t port)
    : listener_(platform::Socket::listen_tcp(host, port)) {
    // The bound endpoint is read back so that port 0 reports the port the system chose.
    const auto bound = listener_.local_endpoint();
    host_ = bound.host;
    port_ = bound.port;
}

ProtectedService::~ProtectedService() {
    stop();
}

ProtectedService& ProtectedService::start() {
    std::lock_guard lock(lifecycle_mutex_);
    if (stopped_) throw RuntimeError("serviço protegido já foi parado");
    // exchange returns the previous value, so a second start returns before a second loop thread
    // is made.
    if (running_.exchange(true)) return *this;
    listener_.set_timeout(ACCEPT_POLL_SECONDS);
    loop_ = std::thread([this] { serve_loop(); });
    return *this;
}

void ProtectedService::stop() {
    std::lock_guard lock(lifecycle_mutex_);
    // running_ is cleared before the listener is closed. When accept then fails, serve_loop's
    // catch sees false and returns instead of sleeping.
    running_ = false;
    stopped_ = true;
    listener_.hard_close();
    // The loop is joined before the list is taken, so no new request can be added after the swap.
    if (loop_.joinable()) loop_.join();
    std::list<Request> remaining;
    {
        std::lock_guard requests_lock(requests_mutex_);
        remaining.swap(requests_);
    }
    // Every connection is closed before any thread is joined, so no join has to wait behind an
    // earlier request.
    for (auto& request : remaining) request.connection->hard_close();
    for (auto& request : remaining) request.thread.join();
}

void ProtectedService::serve_loop() {
    while (running_) {
        try {
            // accept may give no value. Finished requests are reaped on every pass, so the list
            // shrinks even when no new clients come.
            auto connection = listener_.accept();
            join_finished_requests();
            if (connection) spawn_request(std::move(*connection));
        } catch (const std::exception&) {
            if (!running_) return;
            // A passing failure (say, out of descriptors): wait instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

void ProtectedService::spawn_request(platform::Socket connection) {
    // The list entry and the thread share the socket, so stop() can close a connection that its
    // thread is still using.
    auto shared = std::make_shared<platform::Socket>(std::move(connection));
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(requests_mutex_);
    // The thread only sets its flag and never touches the list. If it finishes before the push
    // completes, it is simply reaped on a later pass.
    requests_.push_back({shared, std::thread([shared, done] {
                             serve_request(*shared);
                             *done = true;
                         }),
                         done});
}

void ProtectedService::join_finished_requests() {
    std::list<Request> finished;
    {
        std::lock_guard lock(requests_mutex_);
        for (auto it = requests_.begin(); it != requests_.end();) {
            auto next = std::next(it);
            // next is saved first because splice moves the node out of requests_. The threads are
            // joined outside the lock, and each has already set done as its last step.
            if (it->done->load()) finished.splice(finished.end(), requests_, it);
            it = next;
        }
    }
    for (auto& request : finished) request.thread.join();
}

}  // namespace tavro::gateway
