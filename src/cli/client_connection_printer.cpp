// Plain and JSON lines for the states, endpoints and events of a connection.
#include "cli/client_connection_printer.h"

#include "cli/client_output.h"
#include "storage/i18n.h"

namespace tavro::cli {

namespace {

constexpr std::string_view LOCAL_HOST = "127.0.0.1";

std::string address_of(const client::Endpoint& e) {
    return std::string(LOCAL_HOST) + ":" + std::to_string(e.local_port);
}

// One JSON object per snapshot, tagged "type":"state". "state" carries the fixed English name from
// state_name for scripts to match on, while "display" carries the translated label. "since"
// becomes JSON null when the snapshot has no value.
nlohmann::ordered_json state_json(const client::Snapshot& s) {
    nlohmann::ordered_json out;
    out["type"] = "state";
    out["state"] = state_name(s.state);
    out["display"] = i18n::t(client::state_value(s.state));
    out["profile_id"] = s.profile_id;
    out["profile_name"] = s.profile_name;
    out["gateway"] = s.gateway;
    out["message"] = s.message;
    out["failures"] = s.failures;
    out["since"] = s.since ? nlohmann::ordered_json(*s.since) : nlohmann::ordered_json();
    // Always an array, so a snapshot without endpoints yields [] rather than a missing key.
    auto endpoints = nlohmann::ordered_json::array();
    for (const auto& e : s.endpoints) {
        nlohmann::ordered_json item;
        item["label"] = e.label;
        item["target"] = e.target;
        item["local_port"] = e.local_port;
        item["address"] = address_of(e);
        item["web"] = e.web;
        endpoints.push_back(std::move(item));
    }
    out["endpoints"] = std::move(endpoints);
    return out;
}

}  // namespace

// Every enumerator has its own case. The return after the switch only catches a value outside the
// enumeration, which is then reported as "ERROR".
std::string_view state_name(client::State state) {
    switch (state) {
        case client::State::DISCONNECTED:
            return "DISCONNECTED";
        case client::State::CONNECTING:
            return "CONNECTING";
        case client::State::CONNECTED:
            return "CONNECTED";
        case client::State::RECONNECTING:
            return "RECONNECTING";
        case client::State::ERROR:
            return "ERROR";
    }
    return "ERROR";
}

// A StopSignal matches neither branch and prints nothing; follow handles it before printing.
void ConnectionPrinter::print(const ConnectionEvent& event) {
    if (const auto* snapshot = std::get_if<client::Snapshot>(&event)) print_state(*snapshot);
    if (const auto* line = std::get_if<LogLine>(&event)) print_log(*line);
}

void ConnectionPrinter::print_state(const client::Snapshot& s) {
    if (json_) {
        print_json_line(out_, state_json(s));
        return;
    }
    out_ << state_name(s.state) << "  " << i18n::t(client::state_value(s.state));
    if (!s.message.empty()) out_ << " — " << s.message;
    out_ << "\n";
    // The endpoints stay the same through reconnections; show them once.
    if (s.state == client::State::CONNECTED && s.endpoints != shown_endpoints_) {
        for (const auto& e : s.endpoints) {
            out_ << "  " << e.label << "  " << address_of(e) << " -> " << e.target << "\n";
        }
        shown_endpoints_ = s.endpoints;
    }
    // Flushed at once so that each state line reaches a pipe or terminal when it happens, not when
    // the buffer fills.
    out_.flush();
}

void ConnectionPrinter::print_log(const LogLine& line) {
    if (json_) {
        nlohmann::ordered_json out;
        out["type"] = "log";
        out["time"] = line.time;
        out["scope"] = line.scope;
        out["text"] = line.text;
        print_json_line(out_, out);
        return;
    }
    // In plain mode the line goes to the EventPrinter, and the cast drops the fraction of a second
    // from the wall-clock time.
    events_(static_cast<std::time_t>(line.time), line.scope, line.text);
}

}  // namespace tavro::cli
