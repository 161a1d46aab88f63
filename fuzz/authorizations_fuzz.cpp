// The authorization list reader on arbitrary bytes: it either fails with one
// of its two line-numbered messages or returns a list that the writer turns
// into text which reads back to the same list.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "protocol/errors.h"
#include "storage/authorizations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::regex expected_message(
        "authorized\\.txt linha [1-9][0-9]* (inválida|com tamanho inválido)");
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto list = tavro::storage::parse_authorizations(text);
        const std::string written = tavro::storage::format_authorizations(list);
        if (tavro::storage::parse_authorizations(written) != list) std::abort();
    } catch (const tavro::ValueError& error) {
        if (!std::regex_match(error.what(), expected_message)) std::abort();
    }
    return 0;
}
