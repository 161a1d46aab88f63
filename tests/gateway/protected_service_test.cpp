// The demonstration HTTP service over real loopback sockets.
#include "gateway/protected_service.h"

#include <gtest/gtest.h>

#include "protocol/errors.h"

namespace tavro::gateway {
namespace {

// Sends `request` and reads the whole response (the server closes after it).
std::string exchange(std::uint16_t port, const std::string& request) {
    // Connects with a 5 second timeout, then allows 10 seconds per receive. It reads until recv
    // returns 0, meaning the server has closed.
    auto sock = platform::Socket::connect_tcp("127.0.0.1", port, 5.0);
    sock.set_timeout(10.0);
    sock.send_all(as_bytes(request));
    std::string response;
    std::uint8_t buffer[4096];
    for (std::size_t n; (n = sock.recv(buffer, sizeof buffer)) > 0;)
        response.append(reinterpret_cast<char*>(buffer), n);
    return response;
}

// The body starts after the blank line that ends the headers.
std::string body_of(const std::string& response) {
    return response.substr(response.find("\r\n\r\n") + 4);
}

TEST(ProtectedServiceBody, IsExactAsciiJson) {
    const std::string body = protected_service_body("/");
    EXPECT_EQ(
        body,
        "{\"service\": \"protected-internal-db\", \"message\": \"Voc\\u00ea alcan\\u00e7ou o servi\\u00e7o "
        "interno pelo t\\u00fanel TavroVPN.\", \"path\": \"/\"}");
    EXPECT_EQ(body.size(), 136u);
}

class ProtectedServiceHttp : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port. port() reports the one actually bound.
    ProtectedService service{"127.0.0.1", 0};
    void SetUp() override { service.start(); }
};

TEST_F(ProtectedServiceHttp, GetAnswersWithTheBodyForAnyPath) {
    const auto response = exchange(service.port(), "GET / HTTP/1.0\r\nHost: x\r\n\r\n");
    EXPECT_EQ(response.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << response;
    EXPECT_NE(response.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(response.find("\r\nContent-Length: 136\r\n"), std::string::npos);
    EXPECT_EQ(body_of(response), protected_service_body("/"));

    // Any target, query string included, is echoed as the "path" field.
    EXPECT_EQ(body_of(exchange(service.port(), "GET /x?y=1 HTTP/1.1\r\n\r\n")),
              protected_service_body("/x?y=1"));
    // Bytes outside ASCII in the target come back escaped, never raw.
    const auto latin = body_of(exchange(service.port(), "GET /\xe9 HTTP/1.0\r\n\r\n"));
    EXPECT_NE(latin.find("\"path\": \"/\\u00e9\""), std::string::npos) << latin;
}

TEST_F(ProtectedServiceHttp, OtherMethodsAndBadRequestsAreRefused) {
    // POST and HEAD both get 501. A request line with no HTTP version gets 400.
    EXPECT_EQ(
        exchange(service.port(), "POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n").rfind("HTTP/1.0 501 ", 0),
        0u);
    EXPECT_EQ(exchange(service.port(), "HEAD / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 501 ", 0), 0u);
    EXPECT_EQ(exchange(service.port(), "GET /\r\n\r\n").rfind("HTTP/1.0 400 ", 0), 0u);
}

// After stop, a new connection is refused and the port can be bound again, even though an idle
// client was still connected. A second stop is harmless.
TEST_F(ProtectedServiceHttp, StopFreesThePortEvenWithAnIdleClient) {
    const auto port = service.port();
    auto idle = platform::Socket::connect_tcp("127.0.0.1", port, 5.0);  // never sends a request
    service.stop();
    EXPECT_THROW(platform::Socket::connect_tcp("127.0.0.1", port, 5.0), OsError);
    EXPECT_NO_THROW(platform::Socket::listen_tcp("127.0.0.1", port));
    EXPECT_NO_THROW(service.stop());
}

// The port is bound in the constructor, so a taken port throws OsError there rather than in start.
TEST(ProtectedServicePort, PortInUseFailsAtConstruction) {
    ProtectedService first("127.0.0.1", 0);
    EXPECT_THROW(ProtectedService("127.0.0.1", first.port()), OsError);
}

}  // namespace
}  // namespace tavro::gateway
