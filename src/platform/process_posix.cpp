// POSIX process runner: posix_spawnp into a process group of its own, three
// pipes drained with poll(2), SIGKILL to the whole group on time-out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "protocol/errors.h"

// The process environment, passed to posix_spawnp so the program inherits it unchanged.
extern char** environ;

namespace tavro::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Output beyond this is read and dropped, so a runaway program cannot exhaust memory.
constexpr std::size_t MAX_CAPTURE = 8u << 20;
constexpr std::size_t READ_CHUNK = 64u << 10;

// Takes the error number explicitly because the posix_spawn functions return it instead of setting
// errno.
[[noreturn]] void throw_errno(const std::string& what, int error) {
    throw OsError(what + ": " + std::strerror(error));
}

// Owns one descriptor (-1 when empty); pump uses reset to mark a stream finished and is_open to
// tell which streams still take part.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    void reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

Pipe make_pipe() {
    int fds[2];
    // O_CLOEXEC keeps these ends out of any program started from this process; the child still
    // gets its three copies because dup2 clears the flag on the target.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno("pipe", errno);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

class SpawnActions {
public:
    SpawnActions() {
        if (int rc = ::posix_spawn_file_actions_init(&actions_); rc != 0) throw_errno("posix_spawn", rc);
    }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    // Records that the child gets `fd` duplicated onto `target` before the program starts.
    void dup_to(int fd, int target) {
        if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, fd, target); rc != 0)
            throw_errno("posix_spawn", rc);
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// Own process group (so a time-out kills grandchildren too), no blocked
// signals and a default SIGPIPE whatever the caller's thread has set.
class SpawnAttributes {
public:
    // Process group 0 makes the child lead a new group whose id is its pid, which is what
    // kill(-pid) in Child relies on.
    SpawnAttributes() {
        if (int rc = ::posix_spawnattr_init(&attr_); rc != 0) throw_errno("posix_spawn", rc);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        ::posix_spawnattr_setsigdefault(&attr_, &defaults);
        ::posix_spawnattr_setpgroup(&attr_, 0);
        ::posix_spawnattr_setflags(&attr_,
                                   POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_{};
};

// Writing to a program that already exited must give EPIPE, not kill us:
// SIGPIPE is blocked on this thread while we run, and a SIGPIPE we caused is
// taken off the pending set before the old mask comes back.
class SigpipeBlock {
public:
    // Notes whether SIGPIPE was already pending, so the destructor does not consume a signal that
    // predates this object.
    SigpipeBlock() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        ::pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask_);
    }
    ~SigpipeBlock() {
        if (!was_pending_) {
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            const timespec zero{0, 0};
            // A zero time-out makes sigtimedwait take pending SIGPIPEs without waiting; the loop
            // ends once none is left.
            while (::sigtimedwait(&pipe_only, nullptr, &zero) == SIGPIPE) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t old_mask_{};
    bool was_pending_ = false;
};

// exit(3) gives 3, death by SIGKILL gives -9, and any other status gives -1.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1;
}

// A started program that is killed and reaped unless it was reaped normally,
// so that no path (exceptions included) leaves a zombie or a runaway child.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (!reaped_) kill_and_reap();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Exit status once the program has ended; no value while it runs.
    std::optional<int> poll_exit() {
        int status = 0;
        pid_t rc;
        do {
            rc = ::waitpid(pid_, &status, WNOHANG);
        } while (rc < 0 && errno == EINTR);
        // waitpid gives 0 while the program still runs; any other result, a failure included,
        // marks it reaped, and a failure reports -1.
        if (rc == 0) return std::nullopt;
        reaped_ = true;
        return rc == pid_ ? decode_status(status) : -1;
    }

    // The group is signalled first so grandchildren die too, then the pid itself in case it left
    // the group; the blocking waitpid then collects it, and -SIGKILL is reported if that wait
    // fails.
    int kill_and_reap() noexcept {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        pid_t rc;
        do {
            rc = ::waitpid(pid_, &status, 0);
        } while (rc < 0 && errno == EINTR);
        reaped_ = true;
        return rc == pid_ ? decode_status(status) : -SIGKILL;
    }

private:
    pid_t pid_;
    bool reaped_ = false;
};

int remaining_ms(Clock::time_point deadline) {
    // Rounding up keeps a deadline 0.3 ms away from reading as 0 (expired); the clamp to [0,
    // 3,600,000] keeps the value within poll's int.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000 * 60 * 60));
}

// Appends what is readable on `fd`; closes it at end of stream or error.
void drain_once(UniqueFd& fd, std::string& sink) {
    char buffer[READ_CHUNK];
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
        // Once the sink holds MAX_CAPTURE bytes, room is 0 and reads go on only so the program
        // cannot block; with 100 bytes of room and 4096 read, 100 are kept.
        std::size_t room = MAX_CAPTURE - std::min(MAX_CAPTURE, sink.size());
        sink.append(buffer, std::min(static_cast<std::size_t>(n), room));
        return;
    }
    // EINTR or EAGAIN leaves the stream open; end of stream (0) or any other error closes it,
    // taking it out of the poll set.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    fd.reset();
}

// Writes the next piece of input; closes the pipe when done or refused.
void feed_once(UniqueFd& fd, std::string_view input, std::size_t& written) {
    // The pipe is non-blocking, so a write may be partial; `written` carries the offset to the
    // next call.
    ssize_t n = ::write(fd.get(), input.data() + written, input.size() - written);
    if (n > 0) written += static_cast<std::size_t>(n);
    // Errors such as EPIPE, when the program closed its input, close the pipe; SIGPIPE is blocked
    // so they arrive as errno.
    if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) fd.reset();
}

// Moves data until every pipe is closed; false when the deadline came first.
bool pump(UniqueFd& in, std::string_view input, UniqueFd& out, UniqueFd& err, ProcessResult& result,
          Clock::time_point deadline) {
    std::size_t written = 0;
    // Closing at once lets a program that reads its input see end of file immediately.
    if (input.empty()) in.reset();
    while (in.is_open() || out.is_open() || err.is_open()) {
        int wait_ms = remaining_ms(deadline);
        if (wait_ms == 0) return false;
        // The poll set is rebuilt on each pass so closed streams drop out; owners maps each entry
        // back to its descriptor.
        pollfd fds[3];
        UniqueFd* owners[3];
        nfds_t count = 0;
        if (in.is_open()) {
            fds[count] = {in.get(), POLLOUT, 0};
            owners[count++] = &in;
        }
        if (out.is_open()) {
            fds[count] = {out.get(), POLLIN, 0};
            owners[count++] = &out;
        }
        if (err.is_open()) {
            fds[count] = {err.get(), POLLIN, 0};
            owners[count++] = &err;
        }
        // POLLHUP and POLLERR are reported even though not requested, and the read or write that
        // follows then closes the stream.
        int ready = ::poll(fds, count, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw_errno("poll", errno);
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (owners[i] == &in) {
                feed_once(in, input, written);
            } else {
                drain_once(*owners[i], owners[i] == &out ? result.out : result.err);
            }
        }
    }
    return true;
}

// Waits for the program to end after it closed its outputs; no value on time-out.
std::optional<int> wait_exit(Child& child, Clock::time_point deadline) {
    // waitpid has no time-out, so the exit is polled every 10 ms or less until the deadline.
    constexpr int SLICE_MS = 10;
    for (;;) {
        if (auto status = child.poll_exit()) return status;
        int wait_ms = remaining_ms(deadline);
        if (wait_ms == 0) return std::nullopt;
        ::poll(nullptr, 0, std::min(wait_ms, SLICE_MS));
    }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input, double timeout) {
    if (argv.empty()) throw ValueError("lista de argumentos vazia");
    // A zero or negative timeout puts the deadline at now, so pump returns false at once and the
    // program is killed with timed_out set.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(0.0, timeout)));

    Pipe in = make_pipe();
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    SpawnActions actions;
    actions.dup_to(in.read_end.get(), STDIN_FILENO);
    actions.dup_to(out.write_end.get(), STDOUT_FILENO);
    actions.dup_to(err.write_end.get(), STDERR_FILENO);
    SpawnAttributes attributes;

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // posix_spawnp takes char* const[], but the strings are not modified; the list must end with
    // nullptr.
    for (const auto& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);

    // Blocked before the spawn and restored only after the child is reaped, because Child,
    // declared later, is destroyed first.
    SigpipeBlock sigpipe_block;
    pid_t pid = 0;
    // posix_spawnp returns the error code and looks argv[0] up on PATH when it has no slash.
    if (int rc = ::posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(), environ);
        rc != 0)
        throw OsError(std::string(std::strerror(rc)) + ": '" + argv[0] + "'");
    // From here on, any exception kills and reaps the program through Child's destructor.
    Child child(pid);
    // The parent closes the child's ends so reads see end of file once the program closes its
    // outputs, and writes fail once it stops reading.
    in.read_end.reset();
    out.write_end.reset();
    err.write_end.reset();
    ::fcntl(in.write_end.get(), F_SETFL, ::fcntl(in.write_end.get(), F_GETFL) | O_NONBLOCK);

    ProcessResult result;
    std::optional<int> status;
    if (pump(in.write_end, input, out.read_end, err.read_end, result, deadline))
        status = wait_exit(child, deadline);
    if (status) {
        result.exit_status = *status;
    } else {
        // A time-out in either pump or wait_exit ends in a kill; exit_status is then normally
        // -SIGKILL.
        result.exit_status = child.kill_and_reap();
        result.timed_out = true;
    }
    return result;
}

bool program_on_path(const std::string& name) {
    auto is_executable = [](const std::string& path) {
        struct stat info {};
        // Only a regular file the process may execute counts; a folder with the name does not.
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) return is_executable(name);
    const char* env_path = std::getenv("PATH");
    std::string_view search = env_path ? env_path : "/bin:/usr/bin";
    for (;;) {
        auto colon = search.find(':');
        std::string folder(search.substr(0, colon));
        // Without PATH, /bin and /usr/bin are searched; an empty entry means the current folder,
        // so /usr/bin::/bin checks /usr/bin/name, ./name, then /bin/name.
        if (is_executable((folder.empty() ? std::string(".") : folder) + "/" + name)) return true;
        if (colon == std::string_view::npos) return false;
        search.remove_prefix(colon + 1);
    }
}

}  // namespace tavro::platform
