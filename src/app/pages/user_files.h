// Files the user picks in a dialog: reading them whole and writing them in
// one atomic step, with a display text for whatever went wrong.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::app {

// The file's bytes; an error text (already translated) when it cannot be read.
struct ReadResult {
    std::optional<std::string> text;
    QString error;
};
ReadResult read_user_file(const QString& path);

// Replaces the file's content; no value on success, otherwise the translated
// "Não foi possível gravar o arquivo: {erro}" text.
std::optional<QString> write_user_file(const QString& path, std::string_view text);

// The platform's line ending for text files the user opens elsewhere.
std::string_view native_line_break();

}  // namespace tavro::app
