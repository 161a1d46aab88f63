// POSIX shell word splitting without expansion (see shell_words.h).
#include "platform/shell_words.h"

namespace tavro::platform {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Characters a backslash escapes inside double quotes.
bool escapable_in_double_quotes(char c) {
    return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

}  // namespace

std::optional<std::vector<std::string>> split_shell_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;  // an empty quoted word still counts as a word
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // Blanks end the current word. A run of blanks adds no empty words, because in_word is
        // already false after the first blank.
        if (is_blank(c)) {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
            ++i;
        } else if (c == '\\') {
            if (i + 1 >= text.size()) return std::nullopt;
            // A backslash before a line feed adds nothing and leaves in_word unchanged, so a\<LF>b
            // gives the single word ab.
            if (text[i + 1] != '\n') {
                word += text[i + 1];
                in_word = true;
            }
            i += 2;
        } else if (c == '\'') {
            // Single quotes allow no escapes, so a quote inside is written as 'it'\''s', which
            // gives it's.
            auto close = text.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            word.append(text.substr(i + 1, close - i - 1));
            in_word = true;
            i = close + 1;
        } else if (c == '"') {
            in_word = true;
            ++i;
            for (;;) {
                if (i >= text.size()) return std::nullopt;
                char q = text[i];
                if (q == '"') break;
                // A backslash before any other character stays literal, so "a\b" gives a\b.
                if (q == '\\' && i + 1 < text.size() && escapable_in_double_quotes(text[i + 1])) {
                    if (text[i + 1] != '\n') word += text[i + 1];
                    i += 2;
                    continue;
                }
                word += q;
                ++i;
            }
            ++i;
        } else {
            word += c;
            in_word = true;
            ++i;
        }
    }
    // The last word is kept even without a trailing blank; "" alone gives one empty word.
    if (in_word) words.push_back(std::move(word));
    return words;
}

}  // namespace tavro::platform
