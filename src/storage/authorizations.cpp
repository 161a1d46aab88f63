// Reading and writing the authorization list.
#include "storage/authorizations.h"

#include <system_error>
#include <vector>

#include "protocol/errors.h"
#include "storage/atomic_file.h"
#include "storage/data_dir.h"
#include "storage/file_reading.h"
#include "storage/iso_date.h"
#include "storage/text_util.h"

namespace tavro::storage {

namespace fs = std::filesystem;

namespace {

// Shared by the size check for authorize and by the per-line check while parsing.
constexpr std::size_t kKeySize = 32;

// Length of the line break starting at `text[i]`, or 0. Besides CR, LF and
// CRLF this counts the other breaks Python's str.splitlines knows, so that
// line numbers match what a hand-editing administrator's tools report there.
std::size_t line_break_at(std::string_view text, std::size_t i) {
    // Callers must pass i < text.size().
    const auto c = static_cast<unsigned char>(text[i]);
    // CRLF is one break of width 2 and a lone CR is width 1: in "a\r\nb" the break at index 1 has
    // width 2, so "b" starts at index 3.
    if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f' || c == 0x1c || c == 0x1d || c == 0x1e) return 1;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\xc2\x85")) return 2;                                          // U+0085
    if (rest.starts_with("\xe2\x80\xa8") || rest.starts_with("\xe2\x80\xa9")) return 3;  // U+2028/9
    return 0;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    // A trailing break adds no empty last line: "a\nb\n" gives ["a","b"], "a\n\nb" gives
    // ["a","","b"], and empty text gives no lines.
    while (i < text.size()) {
        const std::size_t width = line_break_at(text, i);
        if (width == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += width;
        start = i;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        // Runs of space yield no empty fields, so leading, trailing or repeated spaces are
        // harmless.
        if (i > start) fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

[[noreturn]] void bad_line(std::size_t lineno) {
    throw ValueError("authorized.txt linha " + std::to_string(lineno) + " inválida");
}

[[noreturn]] void bad_line_size(std::size_t lineno) {
    throw ValueError("authorized.txt linha " + std::to_string(lineno) + " com tamanho inválido");
}

void require_key_size(ByteView pub) {
    if (pub.size() != kKeySize) throw ValueError("chave pública deve ter 32 bytes");
}

// The whole file is regenerated from the map, so hand-written comments and layout are lost on
// every save; it is written without private_file.
void save(const AuthorizationMap& authorizations) {
    atomic_write(authorized_path(), format_authorizations(authorizations));
}

}  // namespace

fs::path authorized_path() {
    return keys_dir() / "authorized.txt";
}

AuthorizationMap parse_authorizations(std::string_view text) {
    AuthorizationMap authorizations;
    const auto lines = split_lines(text);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::size_t lineno = index + 1;
        std::string_view line = lines[index];
        // The file as a whole is UTF-8; a line that is not cannot be trusted.
        if (!is_valid_utf8(line)) bad_line(lineno);
        // Everything from the first '#' on is dropped, so a key may carry a trailing comment.
        line = strip(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const auto fields = split_fields(line);
        // More than two fields is a size error; one field is a key alone, two are a key and a
        // date.
        if (fields.size() > 2) bad_line_size(lineno);
        auto key = from_hex(fields[0]);
        // Bad hex is "inválida" and a bad date too; the key length is only checked afterwards, so
        // "abcd" with a bad date reports "inválida", not the size.
        if (!key) bad_line(lineno);
        std::optional<std::chrono::year_month_day> until;
        if (fields.size() == 2) {
            until = parse_iso_date(fields[1]);
            if (!until) bad_line(lineno);
        }
        if (key->size() != kKeySize) bad_line_size(lineno);
        // A key listed twice keeps the expiry of its last line.
        authorizations[std::move(*key)] = until;
    }
    return authorizations;
}

std::string format_authorizations(const AuthorizationMap& authorizations) {
    // The header starts with '#', so parse_authorizations skips it when reading the file back.
    std::string text(AUTHORIZED_HEADER);
    text += '\n';
    // The map is ordered by key bytes, which is the order of their lowercase hex lines.
    for (const auto& [key, until] : authorizations) {
        text += to_hex(key);
        if (until) text += ' ' + format_iso_date(*until);
        text += '\n';
    }
    return text;
}

AuthorizationMap load_authorizations() {
    const fs::path path = authorized_path();
    // A missing file is an empty list; a file that exists but cannot be read is OsError.
    if (!path_exists(path)) return {};
    auto text = read_file(path);
    if (!text) throw OsError("não foi possível ler " + path_text(path));
    return parse_authorizations(*text);
}

std::set<Bytes> load_authorized(std::chrono::year_month_day today) {
    std::set<Bytes> admitted;
    for (auto& [key, until] : load_authorizations()) {
        // The expiry day is inclusive: a key expiring today is still admitted.
        if (!until || *until >= today) admitted.insert(key);
    }
    return admitted;
}

std::set<Bytes> load_authorized() {
    return load_authorized(local_today());
}

void authorize(ByteView pub, std::optional<std::chrono::year_month_day> until) {
    require_key_size(pub);
    AuthorizationMap authorizations = load_authorizations();
    const Bytes key(pub.begin(), pub.end());
    auto found = authorizations.find(key);
    // An unchanged entry returns without writing, so the file and its modification time stay as
    // they were.
    if (found != authorizations.end() && found->second == until) return;
    authorizations[key] = until;
    save(authorizations);
}

bool revoke(ByteView pub) {
    AuthorizationMap authorizations = load_authorizations();
    // The size is not checked: a key of another length is simply not found and false is returned.
    if (authorizations.erase(Bytes(pub.begin(), pub.end())) == 0) return false;
    save(authorizations);
    return true;
}

double authorized_mtime() {
    try {
        std::error_code error;
        const auto written = fs::last_write_time(authorized_path(), error);
        if (error) return 0.0;
        const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
        // The result is fractional seconds since the epoch in system-clock terms.
        return std::chrono::duration<double>(since_epoch).count();
    } catch (const std::exception&) {
        return 0.0;  // the data folder itself could not be created or examined
    }
}

}  // namespace tavro::storage
