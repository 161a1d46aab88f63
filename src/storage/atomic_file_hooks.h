// A seam inside atomic_write that lets tests make one of its steps fail and
// check that readers still see the old content and no temporary file is left.
#pragma once

#include <functional>

namespace tavro::storage {

enum class AtomicWriteStep { create_temporary, write, sync, rename, sync_folder };

// Called before each step; throwing from it makes that step fail.
using AtomicWriteHook = std::function<void(AtomicWriteStep)>;

// Installs `hook` for as long as the guard lives (one at a time).
class ScopedAtomicWriteHook {
public:
    explicit ScopedAtomicWriteHook(AtomicWriteHook hook);
    ~ScopedAtomicWriteHook();
    ScopedAtomicWriteHook(const ScopedAtomicWriteHook&) = delete;
    ScopedAtomicWriteHook& operator=(const ScopedAtomicWriteHook&) = delete;
};

}  // namespace tavro::storage
