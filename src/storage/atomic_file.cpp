// Whole-file replacement through a same-folder temporary file.
#include "storage/atomic_file.h"

#include <array>
#include <mutex>
#include <system_error>

#include "platform/durable_file.h"
#include "protocol/bytes.h"
#include "protocol/crypto/random.h"
#include "protocol/errors.h"
#include "storage/atomic_file_hooks.h"
#include "storage/data_dir.h"
#include "storage/file_permissions.h"
#include "storage/text_util.h"

namespace tavro::storage {

namespace fs = std::filesystem;

namespace {

std::mutex hook_mutex;
AtomicWriteHook installed_hook;

void before(AtomicWriteStep step) {
    AtomicWriteHook hook;
    {
        std::lock_guard lock(hook_mutex);
        hook = installed_hook;
    }
    if (hook) hook(step);
}

// A name clash with a leftover temporary file is retried with a new suffix;
// a few attempts are plenty with 48 random bits.
constexpr int kTemporaryNameAttempts = 16;

struct TemporaryFile {
    fs::path path;
    platform::DurableFile file;
};

TemporaryFile create_temporary_beside(const fs::path& target) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::array<std::uint8_t, 6> suffix{};
        crypto::system_random(suffix);
        fs::path candidate = target;
        candidate += "." + to_hex(suffix);
        auto file = platform::DurableFile::create_new(candidate);
        if (file.is_open()) return {candidate, std::move(file)};
    }
    throw OsError("não foi possível criar arquivo temporário para " + path_text(target));
}

fs::path folder_of(const fs::path& path) {
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Deletes the temporary file unless it has been renamed into place.
class TemporaryCleanup {
public:
    explicit TemporaryCleanup(fs::path path) : path_(std::move(path)) {}
    ~TemporaryCleanup() {
        if (armed_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    TemporaryCleanup(const TemporaryCleanup&) = delete;
    TemporaryCleanup& operator=(const TemporaryCleanup&) = delete;
    void disarm() { armed_ = false; }

private:
    fs::path path_;
    bool armed_ = true;
};

}  // namespace

ScopedAtomicWriteHook::ScopedAtomicWriteHook(AtomicWriteHook hook) {
    std::lock_guard lock(hook_mutex);
    installed_hook = std::move(hook);
}

ScopedAtomicWriteHook::~ScopedAtomicWriteHook() {
    std::lock_guard lock(hook_mutex);
    installed_hook = nullptr;
}

void atomic_write(const fs::path& path, std::string_view text, bool private_file) {
    const fs::path folder = folder_of(path);
    ensure_folder(folder);

    before(AtomicWriteStep::create_temporary);
    TemporaryFile temporary = create_temporary_beside(path);
    TemporaryCleanup cleanup(temporary.path);
    // Created owner-only already; repeated for file systems that ignore the mode.
    if (private_file) restrict_to_owner(temporary.path);

    before(AtomicWriteStep::write);
    temporary.file.write_all(text);
    before(AtomicWriteStep::sync);
    temporary.file.sync();
    temporary.file.close();

    before(AtomicWriteStep::rename);
    platform::replace_file(temporary.path, path);
    cleanup.disarm();

    if (private_file) restrict_to_owner(path);
    // Without this the rename itself may be lost in a crash, bringing back the old file.
    before(AtomicWriteStep::sync_folder);
    platform::sync_folder(folder);
}

}  // namespace tavro::storage
