// Relay throughput through two hops (application -> client relay -> gateway
// relay -> sink) against the same two hops as plain TCP copy loops, and
// SecureChannel sealing+opening of 64 KiB frames against direct OpenSSL EVP
// ChaCha20-Poly1305 on the same buffers. Prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "protocol/crypto/secure_channel.h"
#include "protocol/errors.h"
#include "protocol/net/framing.h"
#include "protocol/net/relay.h"

namespace {

using tavro::Bytes;
using tavro::ByteView;
using tavro::platform::Socket;

// TRANSFER_BYTES is the 64 MiB pushed through the hops per iteration; FRAME_BYTES is the 64 KiB
// frame used by the channel benchmarks.
constexpr std::size_t TRANSFER_BYTES = std::size_t{64} << 20;
constexpr std::size_t FRAME_BYTES = 64 * 1024;

// Both ends of one loopback TCP connection.
struct Pair {
    Socket near;
    Socket far;
};

// Listens on an OS-chosen port, connects to it and accepts. The listener closes on return, which
// leaves the established pair intact.
Pair tcp_pair() {
    auto listener = Socket::listen_tcp("127.0.0.1", 0);
    auto near = Socket::connect_tcp("127.0.0.1", listener.local_endpoint().port, 5.0);
    auto far = listener.accept();
    if (!far) throw std::runtime_error("accept failed");
    return {std::move(near), std::move(*far)};
}

// Copies one direction until end of file, then passes the end on.
void copy_until_eof(Socket& from, Socket& to) {
    // Reads at most RELAY_CHUNK bytes per call, and n == 0 means the peer shut down its side. An
    // OsError ends the copy the same way, so shutdown_write still runs and the reader downstream
    // terminates.
    Bytes buf(tavro::net::RELAY_CHUNK);
    try {
        for (;;) {
            const std::size_t n = from.recv(buf.data(), buf.size());
            if (n == 0) break;
            to.send_all(ByteView(buf).first(n));
        }
    } catch (const tavro::OsError&) {
    }
    to.shutdown_write();
}

// One hop: a relay, or a plain copy loop in each direction.
class Hop {
public:
    // With a channel, a single relay call handles both directions between the plain socket and the
    // tunnel; without one, two copy threads do it. The sockets and channel are captured by
    // reference, so they must outlive join().
    Hop(Socket& plain, Socket& tunnel, tavro::crypto::SecureChannel* chan) {
        if (chan != nullptr) {
            threads_.emplace_back([&plain, &tunnel, chan] { tavro::net::relay(plain, tunnel, *chan); });
        } else {
            threads_.emplace_back([&plain, &tunnel] { copy_until_eof(plain, tunnel); });
            threads_.emplace_back([&plain, &tunnel] { copy_until_eof(tunnel, plain); });
        }
    }
    // Must be called before destruction, because destroying a joinable std::thread calls
    // std::terminate.
    void join() {
        for (auto& t : threads_) t.join();
    }

private:
    std::vector<std::thread> threads_;
};

// Sends TRANSFER_BYTES from the application through both hops to the sink and checks that all of
// them arrive: app.near → app.far → client hop → middle.near → middle.far → gateway hop →
// sink.near → sink.far. Setup and teardown are excluded with PauseTiming.
void two_hops(benchmark::State& state, bool sealed) {
    const Bytes chunk(tavro::net::RELAY_CHUNK, 0xab);
    const Bytes key(32, 0x11);
    for (auto _ : state) {
        state.PauseTiming();
        Pair app = tcp_pair();     // near: application
        Pair middle = tcp_pair();  // the tunnel between the hops
        Pair sink = tcp_pair();    // far: sink
        // The two channels share one key and differ only in their second argument: 1 for the
        // client hop, 2 for the gateway hop.
        tavro::crypto::SecureChannel client_chan(key, 1);
        tavro::crypto::SecureChannel gateway_chan(key, 2);
        Hop client(app.far, middle.near, sealed ? &client_chan : nullptr);
        Hop gateway(sink.near, middle.far, sealed ? &gateway_chan : nullptr);
        std::size_t received = 0;
        // The reader drains the sink concurrently. It stops when recv returns 0, which happens
        // after app.near's shutdown has passed through both hops.
        std::thread reader([&sink, &received] {
            Bytes buf(tavro::net::RELAY_CHUNK);
            for (std::size_t n; (n = sink.far.recv(buf.data(), buf.size())) != 0;) received += n;
        });
        state.ResumeTiming();

        // Exactly TRANSFER_BYTES go out only if it is a multiple of RELAY_CHUNK; otherwise the
        // received-count check below fails.
        for (std::size_t sent = 0; sent < TRANSFER_BYTES; sent += chunk.size()) app.near.send_all(chunk);
        app.near.shutdown_write();
        reader.join();

        state.PauseTiming();
        if (received != TRANSFER_BYTES) state.SkipWithError("bytes lost on the way");
        sink.far.shutdown_write();  // ends the other direction, so both hops finish
        client.join();
        gateway.join();
        state.ResumeTiming();
    }
    // Bytes per iteration times iterations yields the bytes_per_second counter that RateReporter
    // keeps.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TRANSFER_BYTES));
}

void BM_RelayTwoHops(benchmark::State& state) {
    two_hops(state, true);
}
void BM_PlainTcpTwoHops(benchmark::State& state) {
    two_hops(state, false);
}
BENCHMARK(BM_RelayTwoHops)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTcpTwoHops)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SecureChannelSealOpen64K(benchmark::State& state) {
    const Bytes key(32, 0x22);
    tavro::crypto::SecureChannel sender(key, 1);
    tavro::crypto::SecureChannel receiver(key, 2);
    const Bytes plain(FRAME_BYTES, 0x33);
    Bytes sealed;
    // Room for the frame plus its tag is reserved once, and the buffer is cleared each iteration,
    // so the loop does not reallocate. The result of open is not checked here.
    sealed.reserve(FRAME_BYTES + tavro::net::AEAD_TAG_SIZE);
    for (auto _ : state) {
        sealed.clear();
        sender.seal_append(plain, sealed);
        benchmark::DoNotOptimize(receiver.open(sealed));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FRAME_BYTES));
}
BENCHMARK(BM_SecureChannelSealOpen64K);

// The same work straight on OpenSSL: one context per direction keyed once,
// nonce and associated data built per frame as the channel does.
class EvpPair {
public:
    // Both contexts get the cipher and key once; the nonce is set per frame in seal and open. The
    // key must be 32 bytes.
    explicit EvpPair(const Bytes& key) : seal_(EVP_CIPHER_CTX_new()), open_(EVP_CIPHER_CTX_new()) {
        EVP_EncryptInit_ex(seal_, EVP_chacha20_poly1305(), nullptr, key.data(), nullptr);
        EVP_DecryptInit_ex(open_, EVP_chacha20_poly1305(), nullptr, key.data(), nullptr);
    }
    ~EvpPair() {
        EVP_CIPHER_CTX_free(seal_);
        EVP_CIPHER_CTX_free(open_);
    }
    EvpPair(const EvpPair&) = delete;
    EvpPair& operator=(const EvpPair&) = delete;

    void seal(std::uint64_t counter, const Bytes& plain, Bytes& out) {
        // Nonce and associated data come from the channel's own helpers, with side 1 and the frame
        // counter. seal and open use the same side, so their inputs match.
        const auto n = tavro::crypto::SecureChannel::nonce(1, counter);
        const auto a = tavro::crypto::SecureChannel::aad(1, counter);
        // The output is the ciphertext followed by the 16-byte Poly1305 tag.
        out.resize(plain.size() + 16);
        int len = 0;
        EVP_EncryptInit_ex(seal_, nullptr, nullptr, nullptr, n.data());
        // A null output buffer makes this update feed associated data only.
        EVP_EncryptUpdate(seal_, nullptr, &len, a.data(), static_cast<int>(a.size()));
        EVP_EncryptUpdate(seal_, out.data(), &len, plain.data(), static_cast<int>(plain.size()));
        EVP_EncryptFinal_ex(seal_, out.data() + len, &len);
        EVP_CIPHER_CTX_ctrl(seal_, EVP_CTRL_AEAD_GET_TAG, 16, out.data() + plain.size());
    }

    // Expects sealed to be at least 16 bytes long, with the tag in its last 16 bytes. The tag is
    // set before Final, which returns 1 only if it verifies.
    bool open(std::uint64_t counter, const Bytes& sealed, Bytes& out) {
        const auto n = tavro::crypto::SecureChannel::nonce(1, counter);
        const auto a = tavro::crypto::SecureChannel::aad(1, counter);
        const std::size_t body = sealed.size() - 16;
        out.resize(body);
        int len = 0;
        EVP_DecryptInit_ex(open_, nullptr, nullptr, nullptr, n.data());
        EVP_DecryptUpdate(open_, nullptr, &len, a.data(), static_cast<int>(a.size()));
        EVP_DecryptUpdate(open_, out.data(), &len, sealed.data(), static_cast<int>(body));
        // A mutable copy of the tag, because the ctrl call takes a non-const buffer.
        Bytes tag(sealed.end() - 16, sealed.end());
        EVP_CIPHER_CTX_ctrl(open_, EVP_CTRL_AEAD_SET_TAG, 16, tag.data());
        return EVP_DecryptFinal_ex(open_, out.data() + len, &len) == 1;
    }

private:
    EVP_CIPHER_CTX* seal_;
    EVP_CIPHER_CTX* open_;
};

void BM_EvpSealOpen64K(benchmark::State& state) {
    EvpPair evp(Bytes(32, 0x22));
    const Bytes plain(FRAME_BYTES, 0x33);
    Bytes sealed;
    Bytes opened;
    // The counter increases on every frame, so no nonce repeats under this key.
    std::uint64_t counter = 0;
    for (auto _ : state) {
        evp.seal(counter, plain, sealed);
        if (!evp.open(counter, sealed, opened)) state.SkipWithError("tag did not verify");
        ++counter;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FRAME_BYTES));
}
BENCHMARK(BM_EvpSealOpen64K);

// Console output as usual, plus the rates kept for the ratio lines.
class RateReporter : public benchmark::ConsoleReporter {
public:
    // Keeps bytes_per_second for each run without an error, under its full benchmark name (for
    // example "BM_RelayTwoHops/real_time" for UseRealTime runs), then prints as usual. A later run
    // with the same name overwrites the earlier rate.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (!run.error_occurred && it != run.counters.end())
                rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

// Prints both rates and ours as a percentage of the reference: 900 against 1200 MB/s prints 75 %.
// Rates are divided by 1e6, so MB here means decimal megabytes. It prints nothing if either rate
// is missing or the reference is not positive.
void print_ratio(const RateReporter& r, const char* label, const char* ours, const char* label_ref,
                 const char* reference) {
    const auto a = r.rates.find(ours);
    const auto b = r.rates.find(reference);
    if (a == r.rates.end() || b == r.rates.end() || b->second <= 0) return;
    std::printf("%s: %.1f MB/s vs %s: %.1f MB/s (%.0f %%)\n", label, a->second / 1e6, label_ref,
                b->second / 1e6, 100.0 * a->second / b->second);
}

}  // namespace

// A custom main is used instead of BENCHMARK_MAIN, so the reporter's rates are still available
// after all runs and the ratio lines print last.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_ratio(reporter, "relay two hops", "BM_RelayTwoHops/real_time", "plain TCP two hops",
                "BM_PlainTcpTwoHops/real_time");
    print_ratio(reporter, "SecureChannel seal+open 64 KiB", "BM_SecureChannelSealOpen64K", "direct EVP",
                "BM_EvpSealOpen64K");
    return 0;
}
