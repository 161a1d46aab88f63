// A fresh data folder per test: TAVROVPN_HOME points at a temporary folder
// and TAVROVPN_KEY_PASSPHRASE is cleared; both are restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tavro::storage::testing {

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

void set_env(const char* name, const std::optional<std::string>& value);

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

// Files in `folder` whose name contains `needle`.
int count_files_containing(const std::filesystem::path& folder, const std::string& needle);

class DataDirTest : public ::testing::Test {
protected:
    DataDirTest();
    ~DataDirTest() override;

    std::filesystem::path home_;
    std::filesystem::path keys_;

private:
    ScopedEnv home_env_;
    ScopedEnv passphrase_env_;
};

}  // namespace tavro::storage::testing
