// Temporary data folder and environment handling for the storage tests.
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "storage/storage_fixture.h"

namespace tavro::storage::testing {

namespace fs = std::filesystem;

namespace {

// create_directory returns false when the name already exists, so a random collision just tries
// another name; after 100 misses it throws.
fs::path fresh_temp_folder() {
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("tavro-storage-" + std::to_string(seed()));
        if (fs::create_directory(candidate)) return candidate;
    }
    throw std::runtime_error("no temporary folder");
}

// Keeps "unset" distinct from "set to empty" so the restore is exact.
std::optional<std::string> current(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

void set_env(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

// The previous value is captured before it is overwritten; the destructor restores it, unsetting
// the variable if it was absent.
ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value)
    : name_(name), saved_(current(name)) {
    set_env(name, value);
}

ScopedEnv::~ScopedEnv() {
    set_env(name_.c_str(), saved_);
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // Binary mode writes the text byte for byte, without newline translation.
    std::ofstream(path, std::ios::binary) << text;
}

int count_files_containing(const fs::path& folder, const std::string& needle) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(needle) != std::string::npos) ++count;
    }
    return count;
}

// Members initialise in declaration order, so home_ is ready before home_env_ reads it.
DataDirTest::DataDirTest()
    : home_(fresh_temp_folder()),
      keys_(home_ / "keys"),
      home_env_("TAVROVPN_HOME", home_.string()),
      passphrase_env_("TAVROVPN_KEY_PASSPHRASE", std::nullopt) {}

DataDirTest::~DataDirTest() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    fs::remove_all(home_, ignored);
}

}  // namespace tavro::storage::testing
