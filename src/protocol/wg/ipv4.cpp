// Strict IPv4 dotted-quad parsing for addresses that arrive in VPN replies.
#include <algorithm>
#include <array>

#include "protocol/errors.h"
#include "protocol/json_text.h"
#include "protocol/wg/offer.h"

namespace tavro::wg {

namespace {

constexpr std::size_t QUOTED_LIMIT = 45;  // longest address text is 15; keep messages short

[[noreturn]] void refuse(std::string_view text, std::string_view reason) {
    // The text came from the network: quote it escaped and cut short.
    const std::string shown = json_text::dumps(std::string(text.substr(0, QUOTED_LIMIT)));
    throw ValueError("endereço IPv4 inválido " + shown + ": " + std::string(reason));
}

// The order of checks decides the reported reason: "1a" fails as non-digit, "0255" as over 3
// digits rather than as a leading zero. After the length check the value is at most 999, so the
// int cannot overflow.
int parse_octet(std::string_view text, std::string_view octet) {
    if (octet.empty()) refuse(text, "número vazio");
    for (const char c : octet) {
        if (c < '0' || c > '9') refuse(text, "só são permitidos dígitos decimais");
    }
    if (octet.size() > 3) refuse(text, "número com mais de 3 dígitos");
    if (octet.size() > 1 && octet.front() == '0') refuse(text, "zeros à esquerda não são permitidos");
    int value = 0;
    for (const char c : octet) value = value * 10 + (c - '0');
    if (value > 255) refuse(text, "número acima de 255");
    return value;
}

}  // namespace

std::string ipv4(const nlohmann::json& value) {
    if (!value.is_string()) throw ValueError("endereço inválido");
    const std::string_view text = value.get_ref<const std::string&>();
    // Empty text gets its own reason; otherwise it would be reported as a wrong dot count.
    if (text.empty()) refuse(text, "endereço vazio");
    // Three dots means four pieces, but "1..2.3" still passes here and then fails on the empty
    // piece.
    if (std::count(text.begin(), text.end(), '.') != 3)
        refuse(text, "esperados 4 números separados por pontos");
    std::array<int, 4> octets{};
    std::size_t start = 0;
    for (int& octet : octets) {
        // For the last piece find returns npos; min clamps it to text.size() so the piece runs to
        // the end.
        const std::size_t dot = std::min(text.find('.', start), text.size());
        octet = parse_octet(text, text.substr(start, dot - start));
        start = dot + 1;
    }
    // Leading zeros are refused, so the rebuilt text equals the accepted input.
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) +
           "." + std::to_string(octets[3]);
}

}  // namespace tavro::wg
