// Writes what happens during "tavrovpn-cli connect": one line per state
// change ("CONNECTED  Conectado"), the local endpoints once they exist
// ("  label  127.0.0.1:PORT -> target") and log lines with their scope;
// or, with --json, each of them as one JSON line.
#pragma once

#include <ostream>
#include <vector>

#include "cli/client_connection_events.h"
#include "cli/event_printer.h"

namespace tavro::cli {

// "DISCONNECTED", "CONNECTING", "CONNECTED", "RECONNECTING", "ERROR".
std::string_view state_name(client::State state);

class ConnectionPrinter {
public:
    ConnectionPrinter(std::ostream& out, bool json) : out_(out), json_(json), events_(out) {}

    void print(const ConnectionEvent& event);

private:
    void print_state(const client::Snapshot& snapshot);
    void print_log(const LogLine& line);

    std::ostream& out_;
    bool json_;
    EventPrinter events_;
    std::vector<client::Endpoint> shown_endpoints_;
};

}  // namespace tavro::cli
