// Reading and writing user-chosen files through the storage layer's atomic write.
#include "app/pages/user_files.h"

#include <QFile>
#include <exception>

#include "app/widgets/text.h"
#include "storage/atomic_file.h"

namespace tavro::app {

namespace {

// Files we import are small; anything bigger is not ours.
constexpr qint64 MAX_USER_FILE_BYTES = 16 * 1024 * 1024;

std::filesystem::path to_path(const QString& path) {
#ifdef _WIN32
    // On Windows the path goes through wide characters so non-ASCII names keep their meaning;
    // elsewhere toStdString yields UTF-8 bytes.
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(path.toStdString());
#endif
}

QString read_failure(const QString& reason) {
    // The reason is converted to std::string to fill the {erro} slot of the translated text.
    return tq("Não foi possível ler o arquivo: {erro}", {{"erro", reason.toStdString()}});
}

}  // namespace

ReadResult read_user_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, read_failure(file.errorString())};
    // The size is checked before any reading, so an oversized file is never loaded into memory.
    if (file.size() > MAX_USER_FILE_BYTES) return {std::nullopt, read_failure(QStringLiteral("> 16 MiB"))};
    const QByteArray bytes = file.readAll();
    // A failure during the read discards the partial bytes and reports Qt's error text instead.
    if (file.error() != QFileDevice::NoError) return {std::nullopt, read_failure(file.errorString())};
    // The explicit length keeps embedded zero bytes; the error stays empty on success.
    return {std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), {}};
}

std::optional<QString> write_user_file(const QString& path, std::string_view text) {
    try {
        // atomic_write reports failure by throwing; the catch turns its message into the
        // translated text.
        storage::atomic_write(to_path(path), text);
        return std::nullopt;
    } catch (const std::exception& error) {
        return tq("Não foi possível gravar o arquivo: {erro}", {{"erro", error}});
    }
}

std::string_view native_line_break() {
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

}  // namespace tavro::app
