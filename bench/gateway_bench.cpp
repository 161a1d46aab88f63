// Gateway throughput and footprint on loopback, printed beside their goals:
// admitted knocks per second from many addresses, garbage knocks handled per
// second and the latency of a real knock during such a flood, full tunnel
// handshakes per second, relay throughput with 1 and 32 tunnels, and the
// resident memory of idle relayed sessions (measured in a child process that
// runs only the gateway).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gateway/gateway.h"
#include "platform/socket.h"
#include "protocol/crypto/identity.h"
#include "protocol/crypto/secure_channel.h"
#include "protocol/errors.h"
#include "protocol/net/framing.h"
#include "protocol/v3/handshake.h"
#include "protocol/v3/knock.h"
#include "support/echo_server.h"

namespace {

using namespace tavro;
using Clock = std::chrono::steady_clock;

// Elapsed time since start in seconds, from the monotonic steady clock, so changes to the system
// clock cannot skew the rates.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prints one result row in the columns of the header printed in main: a 52-character left-aligned
// label, the value right-aligned in 12 columns with one decimal, an 8-character unit, then the
// goal text. The flush makes each row appear while later benchmarks run, even when stdout is a
// pipe.
void print(const char* what, double value, const char* unit, const char* goal) {
    std::printf("%-52s %12.1f %-8s %s\n", what, value, unit, goal);
    std::fflush(stdout);
}

// The client end of an established tunnel: the TCP socket and the channel keyed by its handshake.
// The unique_ptr members make a Tunnel move-only, so it can be stored in a vector.
struct Tunnel {
    std::unique_ptr<platform::Socket> sock;
    std::unique_ptr<crypto::SecureChannel> chan;
};

// Runs a full client handshake for `target` over a new TCP connection. It builds the hello, sends
// it length-prefixed, reads the length-prefixed reply and derives the key from it. It throws if
// the reply does not authenticate the gateway. The channel gets 1 as its second argument, the same
// value the client hop uses in relay_bench's two_hops.
Tunnel open_tunnel(const crypto::IdentityPair& client, const Bytes& server_pub, std::uint16_t port,
                   const std::string& target) {
    auto hs = v3::build_hello(client.priv.view(), client.pub, server_pub, target);
    // 5 s is the connect timeout; 30 s is then set on the socket for the rest of the tunnel's use.
    auto sock = std::make_unique<platform::Socket>(platform::Socket::connect_tcp("127.0.0.1", port, 5.0));
    sock->set_timeout(30.0);
    net::send_prefixed(*sock, hs.hello);
    auto key = v3::finish_client(hs, net::recv_prefixed(*sock));
    if (!key) throw RuntimeError("gateway não autenticado");
    return Tunnel{std::move(sock), std::make_unique<crypto::SecureChannel>(*key, 1)};
}

// Knocks once from `source` and waits for the answer.
bool knock(const crypto::IdentityPair& client, const Bytes& server_pub, std::uint16_t port,
           const std::string& source) {
    // A new knock is built on every call, and built.state is kept so the answer can be checked
    // against this knock.
    auto built = v3::build_spa(client.priv.view(), client.pub, server_pub);
    auto udp = platform::Socket::bind_udp(source, 0);
    // The wait for the answer is limited to two seconds, and a timeout counts as an unanswered
    // knock rather than an error.
    udp.set_timeout(2.0);
    udp.send_to(built.packet, {"127.0.0.1", port});
    std::uint8_t buf[256];
    try {
        // The sender address is not needed, hence nullptr. An answer counts only if open_ack_full
        // validates it against this knock's state, so a stray or garbled datagram returns false.
        const std::size_t n = udp.recv_from(buf, sizeof buf, nullptr);
        return v3::open_ack_full(ByteView(buf, n), built.state).has_value();
    } catch (const TimeoutError&) {
        return false;
    }
}

std::string source_address(int i) {
    return "127.0.0." + std::to_string(2 + i % 250);
}

// Measures admitted knocks per second. 2000 prebuilt valid knocks are sent round-robin from 250
// source addresses and counted through the gateway's event callback.
void bench_admitted_knocks(const crypto::IdentityPair& server, const crypto::IdentityPair& client) {
    // The gateway's callback writes this counter while the sending loop reads it, so it must be
    // atomic.
    std::atomic<int> admitted{0};
    gateway::GatewayOptions o;
    // Port 0 for both listeners lets the OS pick free ports; spa_port() reads back the one chosen.
    o.spa_port = 0;
    o.tunnel_port = 0;
    o.on_event = [&](const std::string& scope, const std::string& text) {
        // Counts only "spa" events whose text starts with the given prefix; rfind with position 0
        // returning 0 is a starts-with test.
        if (scope == "spa" && text.rfind("autorização", 0) == 0) admitted.fetch_add(1);
    };
    gateway::Gateway gw(server.priv.view(), server.pub, {client.pub}, {}, o);
    gw.start();
    constexpr int TOTAL = 2000;  // 8 per address over 250 addresses: within each burst
    std::vector<Bytes> knocks;
    // Knocks are built before the clock starts, so only gateway handling and UDP transfer are
    // timed.
    for (int i = 0; i < TOTAL; ++i)
        knocks.push_back(v3::build_spa(client.priv.view(), client.pub, server.pub).packet);
    std::vector<platform::Socket> senders;
    // There is one socket per source address, and the send loop picks socket i % 250, so knock i
    // comes from source_address(i).
    for (int i = 0; i < 250; ++i) senders.push_back(platform::Socket::bind_udp(source_address(i), 0));
    const platform::Endpoint to{"127.0.0.1", static_cast<std::uint16_t>(gw.spa_port())};
    const auto start = Clock::now();
    for (int i = 0; i < TOTAL; ++i) {
        // Keep a bounded number in flight so the socket buffer never overflows.
        while (i - admitted.load() > 64 && seconds_since(start) < 30) std::this_thread::yield();
        senders[static_cast<std::size_t>(i) % senders.size()].send_to(knocks[static_cast<std::size_t>(i)],
                                                                      to);
    }
    // Waits for the remaining admissions up to the same 30 s deadline. If some knocks never get
    // in, the rate is the admitted count divided by the full elapsed time.
    while (admitted.load() < TOTAL && seconds_since(start) < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double elapsed = seconds_since(start);
    print("admitted v3 knocks (250 source addresses)", admitted.load() / elapsed, "knocks/s", "");
    gw.stop();
}

// Measures the cost of garbage knocks in two ways: first the handler alone in a tight loop, then a
// UDP flood from 250 addresses while 20 real knocks are timed.
void bench_flood(const crypto::IdentityPair& server, const crypto::IdentityPair& client) {
    std::atomic<int> handled{0};
    gateway::GatewayOptions o;
    o.spa_port = 0;
    o.tunnel_port = 0;
    // Every "spa" event counts as one datagram the gateway examined, whatever its text.
    o.on_event = [&](const std::string& scope, const std::string&) {
        if (scope == "spa") handled.fetch_add(1);
    };
    gateway::Gateway gw(server.priv.view(), server.pub, {client.pub}, {}, o);
    gw.start();
    const std::uint16_t port = static_cast<std::uint16_t>(gw.spa_port());

    // Garbage that looks like a knock costs a key agreement and a failed
    // decryption each: the most expensive thing an unknown sender can cause.
    Bytes garbage(174);
    // The fixed 5-byte prefix is what makes the datagram look like a knock; the rest is filler.
    std::memcpy(garbage.data(), "TVK3\x03", 5);
    // The filler is the deterministic pattern i*31+7 truncated to a byte: byte 5, for example, is
    // 162.
    for (std::size_t i = 5; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 31 + 7);

    // Direct handler cost, no sockets.
    {
        // This gateway is never started; handle_datagram is called on it directly. Rate and burst
        // are set far beyond what the loop can reach, so every call pays the full handling cost.
        gateway::GatewayOptions direct;
        direct.spa_rate = 1e12;
        direct.spa_burst = 1 << 30;
        gateway::Gateway handler(server.priv.view(), server.pub, {client.pub}, {}, direct);
        const auto start = Clock::now();
        int n = 0;
        // Counts calls for about one second. The rate divides by the time measured again after the
        // loop, so any overshoot past one second is included.
        while (seconds_since(start) < 1.0) {
            handler.handle_datagram(garbage, "10.0.0.1");
            ++n;
        }
        print("garbage 174-byte knocks handled (handler only)", n / seconds_since(start), "pkt/s",
              "goal >= 10000");
    }

    // The stop flag and the send counter are shared between the flooder thread and this thread.
    std::atomic<bool> flooding{true};
    std::atomic<long> sent{0};
    std::thread flooder([&] {
        std::vector<platform::Socket> senders;
        for (int i = 0; i < 250; ++i) senders.push_back(platform::Socket::bind_udp(source_address(i), 0));
        const platform::Endpoint to{"127.0.0.1", port};
        // Sends as fast as possible, round-robin over the 250 sockets. Any exception from a send
        // is ignored so the flood keeps going.
        for (std::size_t i = 0; flooding.load(); ++i) {
            try {
                senders[i % senders.size()].send_to(garbage, to);
                sent.fetch_add(1);
            } catch (const std::exception&) {
            }
        }
    });
    // Lets the flood reach a steady state before the baseline counters are sampled, so the rates
    // below cover only the measured window.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int handled_before = handled.load();
    const long sent_before = sent.load();
    const auto flood_start = Clock::now();
    std::vector<double> latencies;
    int lost = 0;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        if (knock(client, server.pub, port, "127.0.0.1")) {
            latencies.push_back(seconds_since(t0) * 1000.0);
        } else {
            ++lost;
        }
        // The 50 ms pause spreads the 20 samples over roughly a second of flood.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double flood_seconds = seconds_since(flood_start);
    flooding.store(false);
    flooder.join();
    // Both rates divide by the same window as the knock loop, which runs from after the baselines
    // to just before the flood stops.
    print("garbage datagrams sent by the flooder", (sent.load() - sent_before) / flood_seconds, "pkt/s", "");
    print("garbage datagrams examined by the gateway (UDP)",
          (handled.load() - handled_before) / flood_seconds, "pkt/s",
          "goal >= 10000 (rest: dropped by rate limit or kernel)");
    // Sorting makes the middle element the median (the upper middle for an even count) and the
    // last element the worst. Nothing is printed if every knock was lost.
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        print("legitimate knock latency during flood, median", latencies[latencies.size() / 2], "ms",
              "goal < 50");
        print("legitimate knock latency during flood, worst", latencies.back(), "ms", "");
    }
    print("legitimate knocks unanswered (of 20)", lost, "", "");
    gw.stop();
}

void bench_tunnels(const crypto::IdentityPair& server, const crypto::IdentityPair& client) {
    testing::EchoServer echo;
    gateway::GatewayOptions o;
    o.spa_port = 0;
    o.tunnel_port = 0;
    // The target name "echo" maps to the local echo server, and open_tunnel asks for it by that
    // name.
    gateway::Gateway gw(server.priv.view(), server.pub, {client.pub}, {{"echo", {"127.0.0.1", echo.port()}}},
                        o);
    gw.start();
    const auto spa = static_cast<std::uint16_t>(gw.spa_port());
    const auto tcp = static_cast<std::uint16_t>(gw.tunnel_port());
    if (!knock(client, server.pub, spa, "127.0.0.1")) {
        std::printf("knock failed\n");
        return;
    }
    {
        const Bytes payload(1024, 1);
        const auto start = Clock::now();
        int n = 0;
        while (seconds_since(start) < 2.0) {
            Tunnel t = open_tunnel(client, server.pub, tcp, "echo");
            net::send_frame(*t.sock, *t.chan, payload);
            std::size_t got = 0;
            while (got < payload.size()) got += net::recv_frame(*t.sock, *t.chan).size();
            ++n;
        }
        print("tunnels accepted and relayed (handshake + 1 KiB echo)", n / seconds_since(start), "tunnels/s",
              "");
    }
    for (const int parallel : {1, 32}) {
        // Each run moves 64 MiB in total, split evenly: one tunnel carries 64 MiB, or each of 32
        // tunnels carries 2 MiB.
        constexpr std::size_t PER_TUNNEL = 64u << 20;
        const std::size_t per_tunnel = PER_TUNNEL / static_cast<std::size_t>(parallel);
        std::vector<Tunnel> tunnels;
        // Handshakes happen before the clock starts, so only relaying is timed.
        for (int i = 0; i < parallel; ++i) tunnels.push_back(open_tunnel(client, server.pub, tcp, "echo"));
        const auto start = Clock::now();
        std::vector<std::thread> workers;
        for (auto& t : tunnels) {
            // Each tunnel gets a writer and a separate reader thread, so the echo is drained while
            // data is still being sent. With one thread doing both, full socket buffers in both
            // directions could stall the transfer.
            workers.emplace_back([&t, per_tunnel] {
                std::thread reader([&t, per_tunnel] {
                    std::size_t got = 0;
                    while (got < per_tunnel) got += net::recv_frame(*t.sock, *t.chan).size();
                });
                const Bytes chunk(65536, 3);
                // Sends 64 KiB chunks until per_tunnel bytes are out. Both per_tunnel values (64
                // MiB and 2 MiB) are multiples of 65536, so exactly per_tunnel bytes are sent.
                for (std::size_t sent = 0; sent < per_tunnel; sent += chunk.size()) {
                    net::send_frame(*t.sock, *t.chan, chunk);
                }
                reader.join();
            });
        }
        for (auto& w : workers) w.join();
        // Counts bytes in both directions, sent and echoed: for example, 32 tunnels × 2 MiB × 2 =
        // 128 MiB.
        const double mb = 2.0 * static_cast<double>(per_tunnel) * parallel / (1024.0 * 1024.0);
        const std::string label = "relayed through " + std::to_string(parallel) + " tunnel(s), both ways";
        print(label.c_str(), mb / seconds_since(start), "MiB/s", "");
    }
    gw.stop();
}

// Reads the second field of /proc/<pid>/statm, the resident page count, and converts it to KiB;
// with 4096-byte pages that is pages × 4. If the file cannot be read, both fields stay 0 and the
// result is 0.
long resident_kib(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs only a gateway, so that its resident memory can be read from outside.
int run_memory_child(const std::string& server_priv_hex, const std::string& client_pub_hex, int echo_port) {
    // The keys arrive hex-encoded on the command line, and the public key is derived from the
    // private one rather than passed.
    const Bytes priv = from_hex(server_priv_hex).value();
    const Bytes pub = crypto::public_from_private(priv);
    gateway::GatewayOptions o;
    o.spa_port = 0;
    o.tunnel_port = 0;
    o.max_tunnels_per_ip = 200;  // every benchmark connection comes from 127.0.0.1
    gateway::Gateway gw(priv, pub, {from_hex(client_pub_hex).value()},
                        {{"echo", {"127.0.0.1", static_cast<std::int64_t>(echo_port)}}}, o);
    gw.start();
    // The two chosen ports are the only line written to stdout; the parent reads them with fscanf.
    std::printf("%d %d\n", gw.spa_port(), gw.tunnel_port());
    std::fflush(stdout);
    char line[16];
    // Blocks reading stdin until EOF, which arrives when the parent closes its end of the pipe.
    // The gateway then stops and the child exits.
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
    }
    gw.stop();
    return 0;
}

// Measures memory per session in a separate process, so the benchmark's own allocations do not
// count. The child is this same binary re-executed with --memory-child.
void bench_idle_memory(const char* self, const crypto::IdentityPair& server,
                       const crypto::IdentityPair& client) {
    testing::EchoServer echo;
    int to_child[2];
    int from_child[2];
    // to_child carries nothing but the eventual EOF to the child's stdin; from_child carries the
    // child's port line back to the parent.
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    // Built before fork: the child may only exec.
    const std::string priv = to_hex(server.priv.view());
    const std::string pub = to_hex(client.pub);
    const std::string port = std::to_string(echo.port());
    const pid_t pid = fork();
    if (pid == 0) {
        // The pipe ends become the child's stdin and stdout. Closing to_child[1] here is needed,
        // otherwise the child's stdin would never see EOF when the parent closes its copy.
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[1]);
        close(from_child[0]);
        execl(self, self, "--memory-child", priv.c_str(), pub.c_str(), port.c_str(),
              static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit skips the atexit handlers and stdio flushing
        // inherited from the parent.
        _exit(127);
    }
    // The parent closes the child's ends, so its own read end sees EOF once the child's stdout
    // closes.
    close(to_child[0]);
    close(from_child[1]);
    FILE* child_out = fdopen(from_child[0], "r");
    int spa = 0;
    int tcp = 0;
    // Blocks until the child has started its gateway and printed its ports.
    if (std::fscanf(child_out, "%d %d", &spa, &tcp) != 2) return;
    const auto spa_port = static_cast<std::uint16_t>(spa);
    const auto tcp_port = static_cast<std::uint16_t>(tcp);
    knock(client, server.pub, spa_port, "127.0.0.1");
    // Warm up: one session through every code path before the baseline.
    {
        Tunnel t = open_tunnel(client, server.pub, tcp_port, "echo");
        net::send_frame(*t.sock, *t.chan, as_bytes("warm"));
        net::recv_frame(*t.sock, *t.chan);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long before = resident_kib(pid);
    // The printed figure is (after − before) / 128: for example, 8192 KiB of growth gives 64 KiB
    // per session.
    constexpr int SESSIONS = 128;
    std::vector<Tunnel> tunnels;
    for (int i = 0; i < SESSIONS; ++i) {
        tunnels.push_back(open_tunnel(client, server.pub, tcp_port, "echo"));
        // One echo round trip per tunnel makes each session fully relayed before it goes idle.
        net::send_frame(*tunnels.back().sock, *tunnels.back().chan, as_bytes("hello"));
        net::recv_frame(*tunnels.back().sock, *tunnels.back().chan);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long after = resident_kib(pid);
    print("gateway resident memory per idle relayed session", static_cast<double>(after - before) / SESSIONS,
          "KiB", "goal < 128 (128 sessions)");
    // Closing the tunnels first ends the sessions, then closing the child's stdin ends its wait
    // loop, and waitpid reaps the child.
    tunnels.clear();
    close(to_child[1]);
    fclose(child_out);
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

// Started with --memory-child and exactly three more arguments, the program acts as the memory
// child. Otherwise it runs every benchmark with one server and one client identity shared by all
// of them.
int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--memory-child") == 0) {
        return run_memory_child(argv[2], argv[3], std::atoi(argv[4]));
    }
    const auto server = crypto::gen_identity();
    const auto client = crypto::gen_identity();
    std::printf("%-52s %12s %-8s %s\n", "measure", "value", "unit", "goal");
    // argv[0] is the path the memory child is re-executed from.
    bench_idle_memory(argv[0], server, client);
    bench_admitted_knocks(server, client);
    bench_flood(server, client);
    bench_tunnels(server, client);
    return 0;
}
