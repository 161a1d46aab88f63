// A small command-line reader shared by our programs: positional words,
// "--name value", "--name=value" and bare "--flag" options (repeatable).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavro::cli {

class Args {
public:
    // `flags` lists options that take no value; every other "--name" takes one.
    Args(int argc, char** argv, int first, const std::set<std::string>& flags);

    const std::vector<std::string>& positional() const { return positional_; }
    bool has(const std::string& name) const { return options_.count(name) > 0; }
    std::optional<std::string> get(const std::string& name) const;
    std::vector<std::string> all(const std::string& name) const;
    // Options in command-line order, for programs that apply them one by one.
    const std::vector<std::pair<std::string, std::string>>& ordered() const { return ordered_; }

private:
    std::vector<std::string> positional_;
    std::multimap<std::string, std::string> options_;
    std::vector<std::pair<std::string, std::string>> ordered_;
};

// Thrown for a malformed command line; the program prints it with its usage.
struct UsageError {
    std::string message;
};

}  // namespace tavro::cli
