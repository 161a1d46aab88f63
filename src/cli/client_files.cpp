// Input and output files of tavrovpn-cli: size-capped reads, atomic writes that keep existing files.
#include "cli/client_files.h"

#include "protocol/errors.h"
#include "storage/atomic_file.h"
#include "storage/file_reading.h"
#include "storage/text_util.h"

namespace tavro::cli {

// The size is checked before reading, so a file over MAX_INPUT_FILE_BYTES is refused without being
// loaded. A file_size failure, such as a missing path, is reported with the system's own message.
std::string read_input_file(const std::filesystem::path& path) {
    const std::string shown = storage::path_text(path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw ValueError("não foi possível ler " + shown + ": " + ec.message());
    if (size > MAX_INPUT_FILE_BYTES) throw ValueError("arquivo grande demais: " + shown);
    auto text = storage::read_file(path);
    if (!text) throw ValueError("não foi possível ler " + shown);
    return std::move(*text);
}

void refuse_existing(const std::filesystem::path& path) {
    if (storage::path_exists(path)) {
        throw ValueError("o arquivo já existe (use --force para substituir): " + storage::path_text(path));
    }
}

// When overwrite is false, the existence check runs first, so nothing is written over an existing
// path. private_file is passed unchanged to atomic_write.
void write_output_file(const std::filesystem::path& path, std::string_view text, bool overwrite,
                       bool private_file) {
    if (!overwrite) refuse_existing(path);
    storage::atomic_write(path, text, private_file);
}

}  // namespace tavro::cli
