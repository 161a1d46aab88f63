// Data integrity through tavrovpn-cli and tavrovpn-gateway: a large random
// stream in each direction arrives with the SHA-256 it was sent with.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "cli_support.h"
#include "platform/socket.h"

namespace tavro::cli::testing {
namespace {

// 1 GiB each way; sanitizers make every byte far slower, so they get 64 MiB.
constexpr std::uint64_t STREAM_BYTES = SANITIZED_BUILD ? (64ull << 20) : (1ull << 30);
constexpr std::size_t CHUNK = 256 * 1024;

class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
    }
    void add(const std::uint8_t* data, std::size_t size) { EVP_DigestUpdate(ctx_.get(), data, size); }
    Bytes digest() {
        Bytes out(32);
        EVP_DigestFinal_ex(ctx_.get(), out.data(), nullptr);
        return out;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

// Pseudo-random bytes from a random seed, produced chunk by chunk.
class RandomStream {
public:
    RandomStream() : gen_(std::random_device{}()) {}
    void fill(Bytes& chunk) {
        for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
            const std::uint64_t word = gen_();
            std::memcpy(chunk.data() + i, &word, 8);
        }
    }

private:
    std::mt19937_64 gen_;
};

// Sends `total` random bytes on `sock` and returns their digest.
Bytes send_random(platform::Socket& sock, std::uint64_t total) {
    RandomStream random;
    Sha256 hash;
    Bytes chunk(CHUNK);
    for (std::uint64_t sent = 0; sent < total; sent += chunk.size()) {
        random.fill(chunk);
        hash.add(chunk.data(), chunk.size());
        sock.send_all(chunk);
    }
    return hash.digest();
}

// Reads until the peer finishes and returns the digest and the byte count.
std::pair<Bytes, std::uint64_t> receive_all(platform::Socket& sock) {
    Sha256 hash;
    Bytes chunk(CHUNK);
    std::uint64_t total = 0;
    while (const auto got = sock.recv(chunk.data(), chunk.size())) {
        hash.add(chunk.data(), got);
        total += got;
    }
    return {hash.digest(), total};
}

// A TCP service on 127.0.0.1 that runs `serve` for each connection in turn
// (the client's probe comes first, then the real stream).
class TcpService {
public:
    template <typename Serve>
    explicit TcpService(Serve serve) : listener_(platform::Socket::listen_tcp("127.0.0.1", 0)) {
        port_ = listener_.local_endpoint().port;
        thread_ = std::thread([this, serve] {
            try {
                // Ends when the destructor closes the listener.
                while (auto conn = listener_.accept()) {
                    conn->set_timeout(STEP_SECONDS);
                    try {
                        serve(*conn);
                    } catch (const std::exception&) {
                        // A probe closes at once; the test sees missing or wrong data otherwise.
                    }
                }
            } catch (const std::exception&) {
            }
        });
    }
    ~TcpService() {
        listener_.hard_close();
        thread_.join();
    }
    TcpService(const TcpService&) = delete;
    TcpService& operator=(const TcpService&) = delete;
    std::uint16_t port() const { return port_; }

private:
    platform::Socket listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

TEST(TunnelIntegrity, LargeRandomStreamsKeepTheirDigestBothWays) {
    // "sink" hashes everything it receives and answers with the digest;
    // "source" sends a random stream and keeps the digest of what it sent.
    TcpService sink([](platform::Socket& conn) {
        const auto [digest, size] = receive_all(conn);
        Bytes answer = digest;
        put_be64(answer, size);
        conn.send_all(answer);
        conn.shutdown_write();
    });
    std::mutex source_lock;
    std::optional<Bytes> source_digest;  // of the last stream sent in full
    TcpService source([&](platform::Socket& conn) {
        const Bytes digest = send_random(conn, STREAM_BYTES);
        {
            std::lock_guard hold(source_lock);
            source_digest = digest;
        }
        // Only now the end of stream, which the reader waits for.
        conn.shutdown_write();
    });

    Lab lab({{"sink", sink.port()}, {"source", source.port()}});
    lab.add_profile("Integridade");
    Connection connection(lab.client_home());
    ASSERT_EQ(connection.outcome().value("state", ""), "CONNECTED") << connection.program().transcript();

    {
        auto up = platform::Socket::connect_tcp("127.0.0.1", connection.port_of("sink"), STEP_SECONDS);
        up.set_timeout(STEP_SECONDS);
        const Bytes sent = send_random(up, STREAM_BYTES);
        up.shutdown_write();
        Bytes answer(40);
        std::size_t have = 0;
        while (have < answer.size()) {
            const auto got = up.recv(answer.data() + have, answer.size() - have);
            if (got == 0) break;
            have += got;
        }
        ASSERT_EQ(have, answer.size());
        EXPECT_EQ(get_be64(answer.data() + 32), STREAM_BYTES) << "bytes the sink received";
        EXPECT_EQ(to_hex(ByteView(answer).first(32)), to_hex(sent))
            << "upload of " << STREAM_BYTES << " bytes";
    }
    {
        auto down = platform::Socket::connect_tcp("127.0.0.1", connection.port_of("source"), STEP_SECONDS);
        down.set_timeout(STEP_SECONDS);
        const auto [received, size] = receive_all(down);
        EXPECT_EQ(size, STREAM_BYTES);
        std::lock_guard hold(source_lock);
        ASSERT_TRUE(source_digest.has_value());
        EXPECT_EQ(to_hex(received), to_hex(*source_digest)) << "download of " << STREAM_BYTES << " bytes";
    }
    connection.program().signal(SIGTERM);
    EXPECT_EQ(connection.program().wait(), 0);
}

}  // namespace
}  // namespace tavro::cli::testing
