// Writes arbitrary bytes as settings.json in a private data folder and loads
// them. load_settings must never fail and must always give a normalised record.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "storage/settings.h"

namespace {

std::filesystem::path home;
std::filesystem::path settings_file;

void remove_home() {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    home = std::filesystem::temp_directory_path() / ("tavro-settings-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("TAVROVPN_HOME", home.c_str(), 1);
    settings_file = home / "settings.json";
    std::atexit(remove_home);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(settings_file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const tavro::storage::AppSettings loaded = tavro::storage::load_settings();
    if (!(loaded == loaded.normalized())) std::abort();
    return 0;
}
