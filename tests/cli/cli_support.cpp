// Helpers for the program suites: temporary folders, children read line by
// line, and a gateway with an authorized client folder.
#include "cli_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/socket.h"
#include "storage/file_reading.h"

// The process environment, passed to posix_spawnp so children inherit the test's variables.
extern char** environ;

namespace tavro::cli::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Turns fractional seconds into a steady-clock deadline; for example, 60.0 gives now plus 60 s.
Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Whole milliseconds left, truncated and clamped at 0. Once the deadline passes, poll gets a zero
// timeout and returns at once.
int millis_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Returns standard output, or throws with the exit status and error text so a failed setup step
// stops the test with its cause.
std::string checked_output(const platform::ProcessResult& result, const std::string& what) {
    if (result.exit_status != 0) {
        throw std::runtime_error(what + " failed (" + std::to_string(result.exit_status) +
                                 "): " + result.err);
    }
    return result.out;
}

// Strips only trailing CR and LF, so "abc\r\n" becomes "abc".
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Parses the integer right after `marker`, giving 0 when the marker is absent. For a rest of "
// 5000 x", stoi skips the space and stops at the first non-digit, giving 5000. When no digit
// follows, stoi throws.
std::uint16_t number_after(const std::string& line, const std::string& marker) {
    const auto at = line.find(marker);
    if (at == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::stoi(line.substr(at + marker.size())));
}

}  // namespace

// The folder name joins two random_device draws. create_directories throws if the folder cannot be
// made.
TempFolder::TempFolder() {
    std::random_device rd;
    path_ =
        std::filesystem::temp_directory_path() / ("tavro-cli-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

// The error_code overload keeps the destructor from throwing. A folder that cannot be fully
// removed is left behind.
TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Every client home starts with a settings.json holding only the language, so readers of that file
// always find it.
ClientHome::ClientHome() {
    write_settings(nlohmann::json::object());
}

// Takes the settings by value so the language can be forced without touching the caller's object.
// The whole file is overwritten each time.
void ClientHome::write_settings(nlohmann::json settings) const {
    settings["language"] = "pt";
    std::ofstream(path() / "settings.json") << settings.dump() << "\n";
}

std::string file_text(const std::filesystem::path& path) {
    return storage::read_file(path).value_or("");
}

// The full command line is program, "--home", home, then `words`. Each run is bounded by
// STEP_SECONDS.
platform::ProcessResult run_with_home(const std::string& program, const std::filesystem::path& home,
                                      const std::vector<std::string>& words, const std::string& input) {
    std::vector<std::string> argv{program, "--home", home.string()};
    argv.insert(argv.end(), words.begin(), words.end());
    return platform::run_process(argv, input, STEP_SECONDS);
}

// Standard input is /dev/null, so the child never waits for input. Standard output goes to the
// pipe and the error output is inherited. The pipe is O_CLOEXEC so its ends do not leak into other
// children; dup2 gives the child a stdout copy without that flag. The words are copied because
// posix_spawnp needs mutable char pointers.
ChildProgram::ChildProgram(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> args;
    std::vector<std::string> words = argv;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read would never see end of file after the child
    // exits and next_line would wait out the whole deadline.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("posix_spawn " + argv[0]);
    }
    out_fd_ = fds[0];
}

// A child never waited for is killed and reaped here, so no zombie is left.
ChildProgram::~ChildProgram() {
    if (!status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    close(out_fd_);
}

// One deadline covers the whole call, not each read. A complete buffered line is returned first,
// before any new read. Text after the last newline stays buffered and is never returned if the
// program ends. Every returned line is kept for transcript().
std::optional<std::string> ChildProgram::next_line() {
    const auto deadline = deadline_after(STEP_SECONDS);
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            lines_.push_back(line);
            return line;
        }
        pollfd p{out_fd_, POLLIN, 0};
        // A timeout, an expired deadline or a poll error all end the search with no line.
        if (poll(&p, 1, millis_until(deadline)) <= 0) return std::nullopt;
        char chunk[4096];
        const auto got = read(out_fd_, chunk, sizeof chunk);
        // Zero means end of file: the child closed its output.
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

// Reads at most MAX_LINES lines. Lines before the match are consumed, so the next next_line
// continues after the matching line.
std::optional<std::string> ChildProgram::line_with(const std::string& needle) {
    for (std::size_t n = 0; n < MAX_LINES; ++n) {
        auto line = next_line();
        if (!line) break;
        if (line->find(needle) != std::string::npos) return line;
    }
    return std::nullopt;
}

std::string ChildProgram::transcript() const {
    std::string out;
    for (const auto& line : lines_) out += line + "\n";
    return out;
}

// Does nothing once the status is known, so a reaped pid, which the system may reuse, is never
// signalled.
void ChildProgram::signal(int number) {
    if (!status_) kill(pid_, number);
}

// Checks without blocking every 10 ms until STEP_SECONDS pass, then SIGKILLs and reaps. The result
// is cached, so later calls return at once. A SIGKILL ending gives -9.
int ChildProgram::wait() {
    if (status_) return *status_;
    const auto deadline = deadline_after(STEP_SECONDS);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return *status_;
}

// Binds port 0 to let the system choose. The probe socket closes on return, so another process may
// take the port before the test uses it.
std::uint16_t free_port() {
    auto probe = platform::Socket::listen_tcp("127.0.0.1", 0);
    return probe.local_endpoint().port;
}

// The gateway's "show" and the client's "identity --json" run first and must succeed. The client's
// public key from the latter is what "authorize" registers. The gateway then runs with SPA and
// tunnel ports 0, one --target per entry, and its real ports are read from the first output line
// containing "túnel tcp:".
Lab::Lab(const std::map<std::string, std::uint16_t>& targets, bool authorize_client) : targets_(targets) {
    checked_output(run_with_home(GATEWAY, gateway_home_.path(), {"show"}), "gateway show");
    // The client's identity exists from here on, authorized or not.
    const auto identity = nlohmann::json::parse(
        checked_output(run_with_home(CLI, client_home_.path(), {"identity", "--json"}), "identity"));
    if (authorize_client) {
        checked_output(run_with_home(GATEWAY, gateway_home_.path(),
                                     {"authorize", identity.at("public_key").get<std::string>()}),
                       "authorize");
    }

    std::vector<std::string> argv{GATEWAY,      "--home", gateway_home_.str(), "run", "--host", "127.0.0.1",
                                  "--spa-port", "0",      "--tunnel-port",     "0"};
    for (const auto& [name, port] : targets_) {
        argv.insert(argv.end(), {"--target", name + "=127.0.0.1:" + std::to_string(port)});
    }
    gateway_ = std::make_unique<ChildProgram>(argv);
    const auto ports = gateway_->line_with("túnel tcp:");
    // Without that line the ports are unknown; the transcript shows what the gateway printed
    // instead.
    if (!ports) throw std::runtime_error("gateway did not start:\n" + gateway_->transcript());
    spa_port_ = number_after(*ports, "SPA udp:");
    tunnel_port_ = number_after(*ports, "túnel tcp:");
}

// wait() falls back to SIGKILL when the gateway does not exit within STEP_SECONDS.
Lab::~Lab() {
    gateway_->signal(SIGTERM);
    gateway_->wait();
}

// The gateway's "share" prints a link for the lab's ports with one "--service target=target:0" per
// target. "profiles add" on the client prints a line whose last tab-separated field is taken as
// the id. Without a tab, rfind gives npos, and npos + 1 wraps to 0, so the whole line is returned.
std::string Lab::add_profile(const std::string& name) {
    std::vector<std::string> words{"share",
                                   "--name",
                                   name,
                                   "--host",
                                   "127.0.0.1",
                                   "--spa-port",
                                   std::to_string(spa_port_),
                                   "--tunnel-port",
                                   std::to_string(tunnel_port_)};
    for (const auto& [target, port] : targets_)
        words.insert(words.end(), {"--service", target + "=" + target + ":0"});
    const auto link = trimmed(checked_output(run_with_home(GATEWAY, gateway_home_.path(), words), "share"));
    const auto added =
        trimmed(checked_output(run_with_home(CLI, client_home_.path(), {"profiles", "add", link}), "add"));
    return added.substr(added.rfind('\t') + 1);
}

// Follows "connect --json" output for at most MAX_LINES lines. Lines that are not JSON, or not of
// type "state", are skipped. The first CONNECTED, ERROR or DISCONNECTED state is kept. If output
// ends first, outcome_ stays null and the constructor simply returns.
Connection::Connection(const ClientHome& home, const std::vector<std::string>& extra)
    : program_([&] {
          std::vector<std::string> argv{CLI, "--home", home.str(), "connect", "--json"};
          argv.insert(argv.end(), extra.begin(), extra.end());
          return argv;
      }()) {
    for (std::size_t n = 0; n < MAX_LINES; ++n) {
        const auto line = program_.next_line();
        if (!line) return;
        // With exceptions off, an unparsable line becomes a discarded value instead of throwing.
        const auto event = nlohmann::json::parse(*line, nullptr, false);
        if (event.is_discarded() || event.value("type", "") != "state") continue;
        const std::string state = event.value("state", "");
        if (state == "CONNECTED" || state == "ERROR" || state == "DISCONNECTED") {
            outcome_ = event;
            return;
        }
    }
}

// Returns 0 when there is no outcome, no "endpoints" array, or no endpoint with that label. The
// first endpoint with a matching label wins.
std::uint16_t Connection::port_of(const std::string& label) const {
    if (!outcome_.is_object()) return 0;
    for (const auto& e : outcome_.value("endpoints", nlohmann::json::array())) {
        if (e.value("label", "") == label) return e.value("local_port", std::uint16_t{0});
    }
    return 0;
}

}  // namespace tavro::cli::testing
