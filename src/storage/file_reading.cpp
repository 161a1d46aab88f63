// Reading whole files.
#include "storage/file_reading.h"

#include <fstream>
#include <system_error>

namespace tavro::storage {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) noexcept {
    std::error_code error;
    const auto status = fs::status(path, error);
    // When the status query fails, only "no such file" and "not a directory" count as absent; any
    // other error, such as access denied, reports the path as present.
    if (error) return error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory;
    return fs::exists(status);
}

std::optional<std::string> read_file(const fs::path& path) {
    std::error_code error;
    // Missing paths, directories and paths whose type cannot be determined all give no value, the
    // same result as a file that will not open.
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content;
    char chunk[8192];
    // A short last read fails the stream yet leaves gcount above zero, so the tail is still
    // appended; the loop ends only when a read yields nothing.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        content.append(chunk, static_cast<std::size_t>(in.gcount()));
    // End of file also sets the fail bit, so only bad() separates a real read error from a normal
    // finish.
    if (in.bad()) return std::nullopt;
    return content;
}

}  // namespace tavro::storage
