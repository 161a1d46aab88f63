// Command-line checks shared by the tavrovpn-cli command groups.
#include "cli/client_options.h"

#include <algorithm>
#include <charconv>

namespace tavro::cli {

// Options are checked in command-line order, and the first one outside `allowed` throws. home and
// help are skipped here, so every command accepts them.
void allow_only(const Args& args, std::initializer_list<const char*> allowed) {
    for (const auto& option : args.ordered()) {
        // A named copy: clang 14 cannot capture a structured binding.
        const auto& name = option.first;
        if (name == "home" || name == "help") continue;
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return name == a; })) {
            throw UsageError{"opção desconhecida: --" + name};
        }
    }
}

// Both bounds are inclusive; for example, min 2 and max 2 accept exactly two words.
void expect_words(const Words& words, std::size_t min, std::size_t max, const std::string& form) {
    if (words.size() < min || words.size() > max) throw UsageError{"esperado: " + form};
}

long parse_number(const std::string& text, const std::string& option, long min, long max) {
    long value = 0;
    const auto* end = text.data() + text.size();
    // from_chars must consume the whole text: "12x" stops at 'x', so ptr != end and the value is
    // refused, and a leading '+' or space fails too. A number too big for long sets
    // result_out_of_range.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || value < min || value > max) {
        throw UsageError{"valor inválido em --" + option + ": " + text};
    }
    return value;
}

double parse_seconds(const std::string& text, const std::string& option, double max) {
    double value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // !(value > 0) refuses zero, negatives and NaN in one test. With max 60, "0.5" is accepted,
    // while "60.1" and "inf" are refused.
    if (ec != std::errc{} || ptr != end || !(value > 0) || value > max) {
        throw UsageError{"valor inválido em --" + option + ": " + text};
    }
    return value;
}

}  // namespace tavro::cli
