// Interface language: the Portuguese text of a message is its own key, and the
// English table turns it into English when that language is current.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tavro::i18n {

struct Language {
    std::string_view code;
    std::string_view display_name;
};

// Supported languages, in the order the settings page offers them.
inline constexpr std::array<Language, 2> LANGUAGES = {{{"pt", "Português"}, {"en", "English"}}};

struct Translation {
    std::string_view pt;
    std::string_view en;
};

inline constexpr std::size_t EN_ROWS = 304;

// Portuguese key -> English text. Constant data.
extern const std::array<Translation, EN_ROWS> EN;

// Makes `lang` current when it is a supported code; anything else selects "pt".
void set_language(std::string_view lang);

// The current language code; safe to call from any thread.
std::string_view get_language();

// The English text of `pt`, when the table has a row for it.
std::optional<std::string_view> english(std::string_view pt);

// The value of one named placeholder: whole numbers in decimal, an error by its
// message, text as it is.
class Arg {
public:
    template <std::integral Int>
    requires(!std::same_as<Int, bool> && !std::same_as<Int, char>) Arg(Int value)
        : text_(std::to_string(value)) {}
    Arg(std::string_view text) : text_(text) {}
    Arg(const char* text) : text_(text) {}
    Arg(const std::string& text) : text_(text) {}
    Arg(const std::exception& error) : text_(error.what()) {}

    const std::string& text() const { return text_; }

private:
    std::string text_;
};

using NamedArg = std::pair<std::string_view, Arg>;

// Translates `text` into the current language, then fills its {name}
// placeholders from `args`. Without arguments the text comes back untouched,
// braces included. A placeholder with no matching argument stays as written,
// and substituted values are never scanned again.
std::string t(std::string_view text, std::initializer_list<NamedArg> args = {});

// The language chosen in the installer ("pt" or "en"); absent when there is
// none, it is unreadable or holds another value. Only Windows has one.
std::optional<std::string> installer_language();

// "pt" when the first Portuguese hint among `candidates` exists; otherwise "en"
// when any hint is non-empty, and "pt" when there is no hint at all.
std::string_view language_from_hints(std::span<const std::string> candidates);

// The system's language from LANG, LC_ALL, the process locale and, on
// Windows, the user's interface language.
std::string_view system_language();

// The language to use: the configured one when it is "pt" or "en", else the
// installer's choice, else the system's.
std::string_view resolve(std::string_view configured);

}  // namespace tavro::i18n
