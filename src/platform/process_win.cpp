// Windows process runner: CreateProcessW with three pipes, the program placed
// in a job object so that a time-out ends it together with its children.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/process.h"
#include "protocol/errors.h"

namespace tavro::platform {
namespace {

// Cap on bytes kept per output stream: 8 << 20 is 8,388,608 bytes; drain keeps reading past it but
// discards the rest.
constexpr std::size_t MAX_CAPTURE = 8u << 20;

// Move-only owner of a Win32 handle. Both nullptr and INVALID_HANDLE_VALUE count as empty, so
// reset never passes either to CloseHandle.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : handle_(h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return handle_; }
    void reset() noexcept {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

// GetLastError is read while the message is built, so call this right after the failing API,
// before anything else can overwrite the thread's last error.
[[noreturn]] void throw_last_error(const std::string& what) {
    throw OsError(what + ": erro " + std::to_string(::GetLastError()));
}

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// One argument quoted so that the C runtime's parser gives it back unchanged.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    // Arguments without blanks or quotes go in as they are. An empty argument is always quoted as
    // "" so it still counts as an argument.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them. n of them before a quote become
        // 2n+1, so a\"b becomes "a\\\"b".
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring command_line(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const auto& arg : argv) {
        if (!line.empty()) line += L' ';
        append_quoted(line, widen(arg));
    }
    return line;
}

struct Pipe {
    UniqueHandle read_end;
    UniqueHandle write_end;
};

// A pipe whose child end (`child_reads` selects which) is inheritable.
Pipe make_pipe(bool child_reads) {
    // Both ends are created inheritable, then the parent's end loses the flag. If the child
    // inherited that end too, the pipe would never report end of file.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!::CreatePipe(&r, &w, &sa, 0)) throw_last_error("CreatePipe");
    Pipe pipe{UniqueHandle(r), UniqueHandle(w)};
    ::SetHandleInformation(child_reads ? w : r, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

void drain(HANDLE pipe, std::string& sink) {
    char buffer[64 * 1024];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        // Reading goes on past the cap so the child never blocks on a full pipe. With 8,388,600
        // bytes kept and 65,536 read, room is 8 and only 8 bytes are appended.
        std::size_t room = MAX_CAPTURE - std::min(MAX_CAPTURE, sink.size());
        sink.append(buffer, std::min<std::size_t>(n, room));
    }
}

void feed(HANDLE pipe, const std::string& input) {
    std::size_t written = 0;
    while (written < input.size()) {
        DWORD n = 0;
        // Chunks of at most 1 MiB keep each count within a DWORD. A failed write, such as the
        // child closing its input, ends feeding silently.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 1u << 20));
        if (!::WriteFile(pipe, input.data() + written, chunk, &n, nullptr)) return;
        written += n;
    }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input, double timeout) {
    if (argv.empty()) throw ValueError("lista de argumentos vazia");
    Pipe in = make_pipe(true);
    Pipe out = make_pipe(false);
    Pipe err = make_pipe(false);

    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job.get()) throw_last_error("CreateJobObject");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // With kill-on-close, destroying `job` on any exit from this function, an exception included,
    // also ends every process still in it.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read_end.get();
    startup.hStdOutput = out.write_end.get();
    startup.hStdError = err.write_end.get();
    PROCESS_INFORMATION info{};
    std::wstring line = command_line(argv);
    // Inheritance is on so the three std handles reach the child. The process starts suspended so
    // it is in the job before it can run or start children. The command line must be writable
    // because CreateProcessW may change it.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                          nullptr, nullptr, &startup, &info)) {
        throw OsError("CreateProcess falhou (erro " + std::to_string(::GetLastError()) + "): '" + argv[0] +
                      "'");
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    ::AssignProcessToJobObject(job.get(), process.get());
    ::ResumeThread(thread.get());
    // The parent's copies of the child's ends are closed. Then out and err reach end of file once
    // the child's side is gone, and writes to in fail instead of waiting.
    in.read_end.reset();
    out.write_end.reset();
    err.write_end.reset();

    ProcessResult result;
    // Feeding and both reads run at once, so a child blocked writing output cannot deadlock
    // against a parent still writing its input. Closing the write end tells the child its input is
    // over.
    std::thread feeder([&] {
        feed(in.write_end.get(), input);
        in.write_end.reset();
    });
    std::thread out_reader([&] { drain(out.read_end.get(), result.out); });
    std::thread err_reader([&] { drain(err.read_end.get(), result.err); });

    // Seconds to milliseconds, with a negative time-out treated as zero: 2.5 becomes 2500. The
    // clamp below INFINITE keeps a huge time-out finite.
    auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::duration<double>(std::max(0.0, timeout)))
                       .count();
    DWORD waited =
        ::WaitForSingleObject(process.get(), static_cast<DWORD>(std::min<long long>(wait_ms, INFINITE - 1)));
    // On time-out or a failed wait, the whole job is killed and the process waited for, so its
    // exit code is final.
    if (waited != WAIT_OBJECT_0) {
        ::TerminateJobObject(job.get(), 1);
        ::WaitForSingleObject(process.get(), INFINITE);
        result.timed_out = true;
    }
    // Children the program left behind must not keep the pipes open.
    ::TerminateJobObject(job.get(), 1);
    feeder.join();
    out_reader.join();
    err_reader.join();
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    result.exit_status = result.timed_out ? -9 : static_cast<int>(code);
    return result;
}

bool program_on_path(const std::string& name) {
    if (name.empty()) return false;
    std::wstring wide = widen(name);
    wchar_t found[MAX_PATH];
    return ::SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr) > 0;
}

}  // namespace tavro::platform
