// Shared fixture of the shell's suites: a fresh data folder per test with
// Portuguese settings and no key passphrase, restored afterwards.
#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <filesystem>

namespace tavro::app::testing {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::filesystem::path path() const;

private:
    QTemporaryDir dir_;
    QByteArray saved_home_;
    QByteArray saved_passphrase_;
};

}  // namespace tavro::app::testing
