// POSIX implementation of the durable-file calls (open/fsync/rename).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/durable_file.h"
#include "protocol/errors.h"

namespace tavro::platform {

namespace {

// Builds the message from the operation, the path and the strerror text of `error`, which is
// passed in so no later call can change errno first.
[[noreturn]] void throw_os_error(const char* operation, const std::filesystem::path& path, int error) {
    throw OsError(std::string(operation) + " falhou: " + path.string() + ": " + std::strerror(error));
}

}  // namespace

DurableFile::Handle DurableFile::invalid_handle() {
    return -1;
}

DurableFile::DurableFile(Handle handle, std::filesystem::path path)
    : handle_(handle), path_(std::move(path)) {}

// O_EXCL makes open fail with EEXIST when the name exists, so an existing file is never reused or
// truncated; the 0600 mode is further narrowed by the umask.
DurableFile DurableFile::create_new(const std::filesystem::path& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A taken name is not an error: the caller gets an unopened file and checks is_open.
        if (errno == EEXIST) return DurableFile{};
        throw_os_error("open", path, errno);
    }
    return DurableFile(fd, path);
}

DurableFile::~DurableFile() {
    release();
}

DurableFile::DurableFile(DurableFile&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
    // The source gives up its descriptor so its destructor does not close it.
    other.handle_ = invalid_handle();
}

DurableFile& DurableFile::operator=(DurableFile&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = invalid_handle();
    }
    return *this;
}

bool DurableFile::is_open() const {
    return handle_ >= 0;
}

// Close errors are ignored here because this runs from the destructor and move assignment; call
// close() to see them.
void DurableFile::release() noexcept {
    if (handle_ >= 0) {
        ::close(handle_);
        handle_ = invalid_handle();
    }
}

void DurableFile::write_all(std::string_view data) {
    while (!data.empty()) {
        // write may accept fewer bytes than offered, so the loop advances by what was taken: if
        // 10000 bytes are offered and 4096 accepted, the next call offers the remaining 5904.
        ssize_t written = ::write(handle_, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw_os_error("write", path_, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

void DurableFile::sync() {
    if (::fsync(handle_) != 0) throw_os_error("fsync", path_, errno);
}

void DurableFile::close() {
    int fd = handle_;
    // handle_ is cleared first so neither the destructor nor a second close touches this number
    // again; an EINTR result is not reported.
    handle_ = invalid_handle();
    // The descriptor is gone even when close reports an error; never retry it.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw_os_error("close", path_, errno);
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // std::rename on POSIX replaces an existing `to` in one step.
    if (std::rename(from.c_str(), to.c_str()) != 0) throw_os_error("rename", to, errno);
}

bool move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // Only EINVAL or ENOSYS, meaning the file system or kernel lacks RENAME_NOREPLACE, fall
    // through to the link fallback.
    if (errno != EINVAL && errno != ENOSYS) throw_os_error("rename", to, errno);
    // File systems without the no-replace flag: a hard link fails on an existing
    // name, so the check and the move cannot race.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) != 0) throw_os_error("unlink", from, errno);
        return true;
    }
    if (errno == EEXIST) return false;
    throw_os_error("link", to, errno);
}

void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw_os_error("open", folder, errno);
    int result = ::fsync(fd);
    // errno is saved before close, which may overwrite it.
    int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; the rename itself has happened.
    if (result != 0 && error != EINVAL && error != ENOTSUP) throw_os_error("fsync", folder, error);
}

}  // namespace tavro::platform
