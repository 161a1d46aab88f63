// Dated copies of rejected data files.
#include "rejected_file.h"

#include <array>
#include <string>
#include <system_error>

#include "protocol/errors.h"

namespace tavro::app {

namespace fs = std::filesystem;

fs::path rejected_copy_path(const fs::path& file, std::time_t when) {
    std::tm local{};
#ifdef _WIN32
    // The reentrant localtime variants fill the caller's tm; the two platforms take their
    // arguments in opposite order.
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    std::array<char, 32> stamp{};
    // The stamp has 15 characters, well within the 32-byte buffer.
    std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &local);
    const std::string base = file.filename().string() + ".rejected-" + stamp.data();
    fs::path candidate = file.parent_path() / base;
    std::error_code ignored;
    // Suffixes start at -2. An error from exists counts as a free name, and after -999 the loop
    // stops and returns the last candidate as it is.
    for (int n = 2; fs::exists(candidate, ignored) && n < 1000; ++n) {
        candidate = file.parent_path() / (base + "-" + std::to_string(n));
    }
    return candidate;
}

std::optional<fs::path> set_aside_rejected(const fs::path& file) {
    std::error_code missing;
    // An error while checking is treated the same as a missing file.
    if (!fs::exists(file, missing)) return std::nullopt;  // nothing left to preserve
    const fs::path copy = rejected_copy_path(file, std::time(nullptr));
    std::error_code error;
    // copy_options::none fails instead of overwriting when the target already exists; the error is
    // raised as OsError below.
    fs::copy_file(file, copy, fs::copy_options::none, error);
    if (error) {
        throw OsError("não foi possível guardar " + file.filename().string() +
                      " rejeitado: " + error.message());
    }
    return copy;
}

}  // namespace tavro::app
