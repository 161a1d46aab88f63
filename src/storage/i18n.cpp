// Current language, table look-up, placeholder filling and detection of the
// language to start in.
#include "storage/i18n.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "platform/registry.h"

namespace tavro::i18n {
namespace {

// Index into LANGUAGES; a single atomic word so that worker threads producing
// messages may read it while the interface thread switches languages.
std::atomic<std::size_t> current_language{0};

// Position of "en" in LANGUAGES; t() compares the current index with it.
constexpr std::size_t ENGLISH = 1;

const std::unordered_map<std::string_view, std::string_view>& english_index() {
    // Built once, on the first call, through a function-local static; keys and values view the
    // constant EN table, and when two rows share a Portuguese key emplace keeps the first.
    static const auto index = [] {
        std::unordered_map<std::string_view, std::string_view> map;
        map.reserve(EN.size());
        for (const auto& row : EN) map.emplace(row.pt, row.en);
        return map;
    }();
    return index;
}

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The first argument with a matching name wins; the returned pointer refers into `args` and is
// only valid while that list lives.
const Arg* find_arg(std::initializer_list<NamedArg> args, std::string_view name) {
    for (const auto& [arg_name, value] : args) {
        if (arg_name == name) return &value;
    }
    return nullptr;
}

// Example: "x{n}y{z}" with n=5 copies "x", replaces {n} with "5", finds no argument for z, emits
// "{" and rescans from "z}", giving "x5y{z}". Values are appended to `out`, never to the text
// being scanned.
std::string fill_placeholders(std::string_view text, std::initializer_list<NamedArg> args) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('{', pos);
        if (open == std::string_view::npos) break;
        std::size_t end = open + 1;
        while (end < text.size() && is_name_char(text[end])) ++end;
        out.append(text.substr(pos, open - pos));
        const Arg* value = nullptr;
        // Only a non-empty run of letters, digits and "_" closed by "}" is a placeholder; "{}" and
        // "{a b}" stay literal.
        if (end < text.size() && text[end] == '}' && end > open + 1) {
            value = find_arg(args, text.substr(open + 1, end - open - 1));
        }
        if (value != nullptr) {
            out.append(value->text());
            pos = end + 1;
        } else {
            // Only the brace is emitted and scanning resumes right after it, so the rest of the
            // unmatched placeholder is copied as ordinary text.
            out.push_back('{');
            pos = open + 1;
        }
    }
    out.append(text.substr(pos));
    return out;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The language part of the process locale ("pt_BR" of "pt_BR.UTF-8"); empty
// for the neutral "C"/"POSIX" locales, which name no language.
std::string locale_language() {
    // A null locale argument only queries the current setting without changing it.
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    if (name == nullptr) return {};
    std::string_view full(name);
    // "pt_BR.UTF-8" gives "pt_BR" and "de_DE@euro" gives "de_DE"; with neither separator, npos
    // keeps the whole name.
    const std::string_view language = full.substr(0, full.find_first_of(".@"));
    if (language == "C" || language == "POSIX") return {};
    return std::string(language);
}

}  // namespace

void set_language(std::string_view lang) {
    std::size_t chosen = 0;
    // An unknown code leaves `chosen` at 0, which is "pt".
    for (std::size_t i = 0; i < LANGUAGES.size(); ++i) {
        if (LANGUAGES[i].code == lang) chosen = i;
    }
    // Relaxed ordering is enough because the index is the only value shared; no other data is
    // published along with it.
    current_language.store(chosen, std::memory_order_relaxed);
}

std::string_view get_language() {
    return LANGUAGES[current_language.load(std::memory_order_relaxed)].code;
}

std::optional<std::string_view> english(std::string_view pt) {
    const auto& index = english_index();
    const auto found = index.find(pt);
    if (found == index.end()) return std::nullopt;
    return found->second;
}

std::string t(std::string_view text, std::initializer_list<NamedArg> args) {
    std::string_view chosen = text;
    // Outside English, and for English text that has no row in the table, the Portuguese text
    // itself is used.
    if (current_language.load(std::memory_order_relaxed) == ENGLISH) {
        if (const auto translated = english(text)) chosen = *translated;
    }
    // Without arguments no brace processing happens at all, so literal braces survive.
    if (args.size() == 0) return std::string(chosen);
    return fill_placeholders(chosen, args);
}

std::optional<std::string> installer_language() {
    const auto value = platform::installer_language_value();
    // Any other stored value is dropped here so that resolve() falls back to the system language.
    if (value && (*value == "pt" || *value == "en")) return value;
    return std::nullopt;
}

std::string_view language_from_hints(std::span<const std::string> candidates) {
    for (const auto& candidate : candidates) {
        const std::string lower = lower_ascii(candidate);
        // The first candidate with a Portuguese prefix decides, wherever it sits in the list:
        // "pt_BR" and "Portuguese_Brazil.1252" both give "pt".
        if (lower.starts_with("pt") || lower.starts_with("portuguese")) return "pt";
    }
    const bool any_hint =
        std::any_of(candidates.begin(), candidates.end(), [](const std::string& c) { return !c.empty(); });
    // With LANG="en_US.UTF-8" and every other hint empty the result is "en"; with every hint empty
    // it is "pt".
    return any_hint ? "en" : "pt";
}

std::string_view system_language() {
    std::vector<std::string> candidates{env_or_empty("LANG"), env_or_empty("LC_ALL"), locale_language()};
    if (const auto ui_language = platform::user_ui_language()) {
        // A Windows language id keeps its primary language in the low 10 bits, which is why the
        // mask is 1023 before comparing with the Portuguese id.
        constexpr unsigned PRIMARY_LANGUAGE_MASK = 1023;
        constexpr unsigned PORTUGUESE = 22;
        // Because this hint is always non-empty, a Windows system with a non-Portuguese interface
        // yields "en" even when the environment is empty.
        candidates.emplace_back((*ui_language & PRIMARY_LANGUAGE_MASK) == PORTUGUESE ? "pt" : "en");
    }
    return language_from_hints(candidates);
}

std::string_view resolve(std::string_view configured) {
    // Returning the literals instead of `configured` keeps the result valid after the caller's
    // string is gone.
    if (configured == "pt" || configured == "en") return configured == "pt" ? "pt" : "en";
    if (const auto installer = installer_language()) return *installer == "pt" ? "pt" : "en";
    return system_language();
}

}  // namespace tavro::i18n
