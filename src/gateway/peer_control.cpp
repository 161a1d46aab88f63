// Runs the privileged peer program for the slot registry and turns each of
// its failures into an operator event plus the client-facing VpnError.
#include "gateway/peer_control.h"

#include <exception>
#include <sstream>

#include "platform/process.h"
#include "platform/shell_words.h"
#include "protocol/errors.h"
#include "protocol/wg/offer.h"
#include "storage/text_util.h"

namespace tavro::gateway {
namespace {

// Caps how much of the helper's error output an event quotes, counted in characters.
constexpr std::size_t MAX_REPORTED_STDERR = 200;

// The first `limit` characters of UTF-8 text, never splitting a character.
std::string first_characters(std::string_view text, std::size_t limit) {
    // Characters are counted by their lead bytes (any byte but 10xxxxxx), and the text is cut just
    // before the first character past the limit. With limit 2, "aéb" returns "aé", and both bytes
    // of é stay together.
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xc0) != 0x80;
        if (starts_character && count++ == limit) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

// Uses default stream formatting, so 15.0 reads "15" and 2.5 reads "2.5".
std::string seconds_text(double seconds) {
    std::ostringstream out;
    out << seconds;
    return out.str();
}

}  // namespace

CommandPeerControl::CommandPeerControl(const std::string& command, EventCallback on_event, double timeout)
    : on_event_(std::move(on_event)), timeout_(timeout) {
    // No value means an unclosed quote or a trailing backslash. Otherwise the words become the
    // fixed front of every argv.
    auto words = platform::split_shell_words(command);
    if (!words)
        throw ValueError(
            "comando de controle do WireGuard inválido: aspas ou barra invertida sem fechamento");
    if (words->empty()) throw ValueError("comando de controle do WireGuard vazio");
    words_ = std::move(*words);
}

void CommandPeerControl::add(const std::string& key, const std::string& address) {
    // With the command "sudo -n tavrovpn-peer" this runs sudo -n tavrovpn-peer add KEY ADDRESS.
    run_command({"add", key, address});
}

void CommandPeerControl::remove(const std::string& key) {
    run_command({"remove", key});
}

void CommandPeerControl::run_command(std::vector<std::string> extra) {
    std::vector<std::string> argv = words_;
    argv.insert(argv.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
    platform::ProcessResult result;
    try {
        // Each of the three failure paths below gives the operator its detail through emit_event
        // but throws the same VpnError text, so the client learns only that the change was not
        // applied.
        result = platform::run_process(argv, {}, timeout_);
    } catch (const std::exception& e) {
        emit_event(on_event_, "vpn", std::string("controle do WireGuard falhou: ") + e.what());
        throw VpnError(std::string(wg::ERROR_NOT_APPLIED));
    }
    if (result.timed_out) {
        emit_event(on_event_, "vpn",
                   "controle do WireGuard falhou: tempo esgotado após " + seconds_text(timeout_) + " s");
        throw VpnError(std::string(wg::ERROR_NOT_APPLIED));
    }
    if (result.exit_status != 0) {
        const auto detail = first_characters(storage::strip(result.err), MAX_REPORTED_STDERR);
        emit_event(on_event_, "vpn",
                   "controle do WireGuard saiu " + std::to_string(result.exit_status) + ": " + detail);
        throw VpnError(std::string(wg::ERROR_NOT_APPLIED));
    }
}

}  // namespace tavro::gateway
