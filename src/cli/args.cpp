/*
 * Reads argv from index `first`. Words not starting with "--", or shorter than three characters,
 * are positional. A lone "--" makes every later word positional. Each option goes into a multimap
 * for lookup by name and into a vector that keeps command-line order.
 */
#include "cli/args.h"

namespace tavro::cli {

Args::Args(int argc, char** argv, int first, const std::set<std::string>& flags) {
    bool options_done = false;
    for (int i = first; i < argc; ++i) {
        std::string word = argv[i];
        if (options_done || word.size() < 3 || word.rfind("--", 0) != 0) {
            if (word == "--") {
                options_done = true;
                continue;
            }
            positional_.push_back(word);
            continue;
        }
        std::string name = word.substr(2);
        std::string value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else if (!flags.count(name)) {
            if (i + 1 >= argc) throw UsageError{"a opção --" + name + " precisa de um valor"};
            // The next word is taken as the value even when it starts with "--".
            value = argv[++i];
        }
        options_.emplace(name, value);
        ordered_.emplace_back(name, value);
    }
}

std::optional<std::string> Args::get(const std::string& name) const {
    auto it = options_.find(name);
    // When the option is repeated, multimap::find may return any one of its values. all() returns
    // them in command-line order.
    if (it == options_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Args::all(const std::string& name) const {
    std::vector<std::string> out;
    auto [begin, end] = options_.equal_range(name);
    for (auto it = begin; it != end; ++it) out.push_back(it->second);
    return out;
}

}  // namespace tavro::cli
