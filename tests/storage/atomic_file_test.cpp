// Data folder location and atomic whole-file writes, including a failure at
// every step of the write.
#include "storage/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "protocol/errors.h"
#include "storage/atomic_file_hooks.h"
#include "storage/data_dir.h"
#include "storage/storage_fixture.h"

namespace tavro::storage {
namespace {

namespace fs = std::filesystem;
using testing::count_files_containing;
using testing::read_text;
using testing::ScopedEnv;
using testing::write_text;

// Returns only the permission bits, or 0 when stat fails, so a missing file never matches 0600.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777u;
}

class DataDir : public testing::DataDirTest {};

// data_dir creates the TAVROVPN_HOME path along with its missing parents, and keys_dir creates its
// own subfolder.
TEST_F(DataDir, UsesHomeVariableAndCreatesMissingFolders) {
    const fs::path nested = home_ / "a" / "b";
    ScopedEnv home("TAVROVPN_HOME", nested.string());
    EXPECT_EQ(data_dir(), nested);
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(keys_dir(), nested / "keys");
    EXPECT_TRUE(fs::is_directory(nested / "keys"));
}

// An empty variable counts as unset. Empty TAVROVPN_HOME moves on to APPDATA plus "TavroVPN"; with
// APPDATA also empty, HOME plus "TavroVPN" is used and created.
TEST_F(DataDir, EmptyHomeVariableFallsBackToAppDataThenHome) {
    ScopedEnv home("TAVROVPN_HOME", "");
    {
        ScopedEnv appdata("APPDATA", (home_ / "roaming").string());
        EXPECT_EQ(data_dir(), home_ / "roaming" / "TavroVPN");
    }
    ScopedEnv appdata("APPDATA", "");
    ScopedEnv user_home("HOME", (home_ / "user").string());
    EXPECT_EQ(data_dir(), home_ / "user" / "TavroVPN");
    EXPECT_TRUE(fs::is_directory(home_ / "user" / "TavroVPN"));
}

class AtomicWrite : public testing::DataDirTest {
protected:
    fs::path target() const { return home_ / "sub" / "file.json"; }
    // Counts names containing the target name followed by a dot, which these tests treat as
    // leftover temporary files.
    int leftovers() const { return count_files_containing(home_ / "sub", "file.json."); }
};

TEST_F(AtomicWrite, CreatesFolderAndReplacesContent) {
    atomic_write(target(), "first");
    atomic_write(target(), "second\n");
    EXPECT_EQ(read_text(target()), "second\n");
    EXPECT_EQ(leftovers(), 0);
}

// Every write gives mode 0600. With the third argument true, an existing 0644 file is also
// tightened back to 0600 when its content is replaced.
TEST_F(AtomicWrite, FilesAreOwnerOnlyAndPrivateFilesAreTightenedAgain) {
    atomic_write(target(), "public");
    EXPECT_EQ(mode_of(target()), 0600u);

    const fs::path loose = home_ / "sub" / "loose.txt";
    write_text(loose, "old");
    ::chmod(loose.c_str(), 0644);
    atomic_write(loose, "secret", true);
    EXPECT_EQ(mode_of(loose), 0600u);
    EXPECT_EQ(read_text(loose), "secret");
}

// One step throws per iteration. For every step up to and including rename, the target keeps "old"
// and no temporary file remains. The hook's scope ends with the iteration, so the next "old" write
// runs unhooked.
TEST_F(AtomicWrite, FailedStepLeavesOldContentAndNoTemporaryFile) {
    for (auto failing : {AtomicWriteStep::create_temporary, AtomicWriteStep::write, AtomicWriteStep::sync,
                         AtomicWriteStep::rename}) {
        SCOPED_TRACE(static_cast<int>(failing));
        atomic_write(target(), "old");
        ScopedAtomicWriteHook hook([failing](AtomicWriteStep step) {
            if (step == failing) throw OsError("injected");
        });
        EXPECT_THROW(atomic_write(target(), "new"), OsError);
        EXPECT_EQ(read_text(target()), "old");
        EXPECT_EQ(leftovers(), 0);
    }
}

// Once rename has happened, the new content stays even though the folder sync throws, and the
// error still reaches the caller.
TEST_F(AtomicWrite, FailureAfterRenameLeavesNewContentAndNoTemporaryFile) {
    atomic_write(target(), "old");
    ScopedAtomicWriteHook hook([](AtomicWriteStep step) {
        if (step == AtomicWriteStep::sync_folder) throw OsError("injected");
    });
    EXPECT_THROW(atomic_write(target(), "new"), OsError);
    EXPECT_EQ(read_text(target()), "new");
    EXPECT_EQ(leftovers(), 0);
}

// A regular file in place of the parent folder makes the write fail, and the failure surfaces as
// OsError.
TEST_F(AtomicWrite, UnwritableFolderIsAnOsError) {
    write_text(home_ / "blocker", "a file where a folder should be");
    EXPECT_THROW(atomic_write(home_ / "blocker" / "file.json", "x"), OsError);
}

}  // namespace
}  // namespace tavro::storage
