// Helpers for driving tavrovpn-cli and tavrovpn-gateway as real programs:
// temporary data folders, one-shot runs, long-running children read line by
// line, and a "lab" of one gateway with its targets and one client folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tavro::cli::testing {

inline const std::string CLI = std::string(TAVRO_BINARY_DIR) + "/src/cli/tavrovpn-cli";
inline const std::string GATEWAY = std::string(TAVRO_BINARY_DIR) + "/src/cli/tavrovpn-gateway";

// Longest wait for any one step of a child program (start, a line, an exit).
inline constexpr double STEP_SECONDS = 60.0;
// Most output lines any search reads before giving up.
inline constexpr std::size_t MAX_LINES = 10000;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SANITIZED_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool SANITIZED_BUILD = true;
#else
inline constexpr bool SANITIZED_BUILD = false;
#endif
#else
inline constexpr bool SANITIZED_BUILD = false;
#endif

// A fresh folder under the system's temporary folder, removed with its content.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// A client data folder whose settings pin the language to Portuguese, so
// that messages compare the same whatever the machine's locale is.
class ClientHome : public TempFolder {
public:
    ClientHome();
    // Replaces "settings.json" with `settings` (language kept Portuguese).
    void write_settings(nlohmann::json settings) const;
};

// The file's content; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path);

// `program --home home words...`, its standard input `input`.
platform::ProcessResult run_with_home(const std::string& program, const std::filesystem::path& home,
                                      const std::vector<std::string>& words, const std::string& input = "");

// A program running in the background; its standard output is read line by
// line, its error output goes to the test's. Killed when dropped.
class ChildProgram {
public:
    explicit ChildProgram(const std::vector<std::string>& argv);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The next output line, or none when the program ends or STEP_SECONDS pass.
    std::optional<std::string> next_line();
    // Lines until one contains `needle`; none when it never comes.
    std::optional<std::string> line_with(const std::string& needle);
    // Every line read so far, for failure messages.
    std::string transcript() const;

    void signal(int number);
    // The exit status after the program ends (within STEP_SECONDS; killed
    // otherwise, giving -9); minus the signal number when a signal ended it.
    int wait();

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
    std::optional<int> status_;
};

// A TCP port that nothing listens on right now (the system's choice, released again).
std::uint16_t free_port();

// One gateway program serving `targets` (name -> 127.0.0.1 port), and one
// client data folder (authorized unless told otherwise) for that gateway.
class Lab {
public:
    explicit Lab(const std::map<std::string, std::uint16_t>& targets, bool authorize_client = true);
    // Stops the gateway the way an administrator would (SIGTERM), so that it
    // shuts down cleanly and sanitizer builds check its exit too.
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // Adds a profile with one service per target (label = target, local port
    // chosen by the system); returns the profile's id.
    std::string add_profile(const std::string& name);

    const ClientHome& client_home() const { return client_home_; }
    const TempFolder& gateway_home() const { return gateway_home_; }
    std::uint16_t spa_port() const { return spa_port_; }
    ChildProgram& gateway() { return *gateway_; }

private:
    TempFolder gateway_home_;
    ClientHome client_home_;
    std::map<std::string, std::uint16_t> targets_;
    std::unique_ptr<ChildProgram> gateway_;
    std::uint16_t spa_port_ = 0;
    std::uint16_t tunnel_port_ = 0;
};

// "tavrovpn-cli connect --json" in the background, followed until CONNECTED.
class Connection {
public:
    Connection(const ClientHome& home, const std::vector<std::string>& extra = {});

    // The JSON state line that ended the start: CONNECTED, ERROR or none.
    const nlohmann::json& outcome() const { return outcome_; }
    // The local port of the endpoint labelled `label` (0 when absent).
    std::uint16_t port_of(const std::string& label) const;
    ChildProgram& program() { return program_; }

private:
    ChildProgram program_;
    nlohmann::json outcome_;
};

}  // namespace tavro::cli::testing
