// A temporary data folder for one test: TAVROVPN_HOME points at it while the
// object lives, and the folder is removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace tavro::gateway::testing {

class TempHome {
public:
    TempHome() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("tavro-home-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
        if (const char* old = std::getenv("TAVROVPN_HOME")) saved_ = old;
        setenv("TAVROVPN_HOME", path_.c_str(), 1);
    }
    ~TempHome() {
        if (saved_.empty()) {
            unsetenv("TAVROVPN_HOME");
        } else {
            setenv("TAVROVPN_HOME", saved_.c_str(), 1);
        }
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::string saved_;
};

}  // namespace tavro::gateway::testing
