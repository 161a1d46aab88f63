// File-system calls that make whole-file replacement durable: an exclusive,
// owner-only new file; writes forced to stable storage; a rename that replaces
// the target (or, for backups, one that never does); syncing a folder entry.
#pragma once

#include <filesystem>
#include <string_view>

namespace tavro::platform {

// An open, write-only file created by this process. Closed on destruction.
class DurableFile {
public:
    // Creates `path`, which must not exist yet, readable and writable by the
    // owner only. Returns an unopened file when the name is already taken;
    // throws OsError for any other failure.
    static DurableFile create_new(const std::filesystem::path& path);

    DurableFile() = default;
    ~DurableFile();
    DurableFile(DurableFile&& other) noexcept;
    DurableFile& operator=(DurableFile&& other) noexcept;
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    bool is_open() const;
    // Writes every byte or throws OsError.
    void write_all(std::string_view data);
    // Forces the written bytes to stable storage; throws OsError.
    void sync();
    // Closes the file, reporting a failed close as OsError.
    void close();

private:
#ifdef _WIN32
    using Handle = void*;
#else
    using Handle = int;
#endif
    explicit DurableFile(Handle handle, std::filesystem::path path);
    void release() noexcept;

    Handle handle_{invalid_handle()};
    std::filesystem::path path_;

    static Handle invalid_handle();
};

// Moves `from` over `to` in one step, replacing an existing `to`. Throws OsError.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` to `to` unless `to` exists. Returns false (and leaves both
// untouched) when `to` is already there; throws OsError for other failures.
bool move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the folder's own entry list so that a rename inside it survives a
// crash. A no-op where the platform has no such call. Throws OsError.
void sync_folder(const std::filesystem::path& folder);

}  // namespace tavro::platform
