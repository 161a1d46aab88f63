// Backup passphrases from a descriptor or the terminal (echo off, restored on every path).
#include "cli/client_passphrase.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "protocol/errors.h"
#include "storage/i18n.h"
#include "storage/identity_backup.h"
#include "storage/text_util.h"

namespace tavro::cli {

namespace {

// A passphrase line longer than this is refused rather than read without end.
constexpr std::size_t MAX_PASSPHRASE_BYTES = 4096;

// Reads up to a line feed or the end of input; a trailing carriage return is dropped.
storage::Passphrase read_line(int fd) {
    SecretBytes line;
    for (;;) {
        std::uint8_t c = 0;
        const auto got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw ValueError("não foi possível ler a senha");
        if (got == 0 || c == '\n') break;
        if (line.size() == MAX_PASSPHRASE_BYTES) throw ValueError("senha longa demais");
        line.bytes().push_back(c);
    }
    if (!line.empty() && line.bytes().back() == '\r') line.bytes().pop_back();
    return line;
}

// What a stop signal during the prompt needs to give the terminal its echo back.
// Set only while the one SilentTerminal of this single-threaded command lives.
int interrupted_terminal = -1;
termios interrupted_settings{};

extern "C" void restore_terminal_and_stop(int sig) {
    ::tcsetattr(interrupted_terminal, TCSAFLUSH, &interrupted_settings);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The controlling terminal with echo off for as long as the object lives,
// also when Ctrl-C or SIGTERM ends the program at the prompt.
class SilentTerminal {
public:
    SilentTerminal() : fd_(::open("/dev/tty", O_RDWR | O_CLOEXEC)) {
        if (fd_ < 0) throw ValueError("sem terminal para ler a senha; use --passphrase-fd N");
        if (::tcgetattr(fd_, &saved_) != 0) return;
        interrupted_terminal = fd_;
        interrupted_settings = saved_;
        struct sigaction restore {};
        restore.sa_handler = restore_terminal_and_stop;
        ::sigemptyset(&restore.sa_mask);
        ::sigaction(SIGINT, &restore, &old_int_);
        ::sigaction(SIGTERM, &restore, &old_term_);
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        restore_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~SilentTerminal() {
        if (restore_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
        if (interrupted_terminal == fd_) {
            ::sigaction(SIGINT, &old_int_, nullptr);
            ::sigaction(SIGTERM, &old_term_, nullptr);
            interrupted_terminal = -1;
        }
        ::close(fd_);
    }
    SilentTerminal(const SilentTerminal&) = delete;
    SilentTerminal& operator=(const SilentTerminal&) = delete;

    void write_text(std::string_view text) const {
        while (!text.empty()) {
            const auto put = ::write(fd_, text.data(), text.size());
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return;
            text.remove_prefix(static_cast<std::size_t>(put));
        }
    }

    storage::Passphrase ask(std::string_view prompt) const {
        write_text(prompt);
        auto answer = read_line(fd_);
        write_text("\n");  // the user's Enter was not echoed
        return answer;
    }

private:
    int fd_;
    termios saved_{};
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
    bool restore_ = false;
};

std::string_view text_of(const storage::Passphrase& p) {
    return storage::passphrase_view(p).value_or(std::string_view{});
}

}  // namespace

storage::Passphrase read_passphrase(const PassphraseSource& source, std::string_view prompt) {
    if (source.fd) return read_line(*source.fd);
    SilentTerminal terminal;
    return terminal.ask(prompt);
}

storage::Passphrase read_new_passphrase(const PassphraseSource& source) {
    if (source.fd) return read_line(*source.fd);
    SilentTerminal terminal;
    auto first = terminal.ask(i18n::t("Senha (mín. 8 caracteres)") + ": ");
    const auto chars = text_of(first);
    if (!storage::is_valid_utf8(chars) ||
        storage::utf8_length(chars) < storage::MIN_BACKUP_PASSPHRASE_CHARS) {
        throw ValueError(i18n::t("Use ao menos 8 caracteres."));
    }
    auto second = terminal.ask(i18n::t("Repita a senha") + ": ");
    if (text_of(first) != text_of(second)) throw ValueError(i18n::t("As senhas não conferem."));
    return first;
}

}  // namespace tavro::cli
