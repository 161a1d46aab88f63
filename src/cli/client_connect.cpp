// "tavrovpn-cli test" and "tavrovpn-cli connect": a knock round trip to a
// profile's gateway, and a services connection run in the foreground until
// SIGINT/SIGTERM, both through the desktop application's connection manager.
#include <chrono>
#include <cmath>
#include <csignal>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "cli/client_commands.h"
#include "cli/client_connection_printer.h"
#include "cli/client_output.h"
#include "cli/client_profile_list.h"
#include "cli/client_signal_watcher.h"
#include "cli/event_printer.h"
#include "cli/signals.h"
#include "client/connection_manager.h"
#include "protocol/errors.h"
#include "storage/i18n.h"
#include "storage/identity_keys.h"

namespace tavro::cli {

namespace {

// Longest knock wait a user may ask for.
constexpr double MAX_TEST_TIMEOUT = 60.0;

std::string field(const storage::Profile& p, const char* name) {
    return p.value(name, std::string{});
}

double wall_clock_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string milliseconds_text(double ms) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(ms < 10 ? 2 : 1) << ms << " ms";
    return out.str();
}

// Services mode only: a full VPN needs the WireGuard service of Windows.
void require_services_mode(const storage::Profile& profile) {
    if (field(profile, "mode") == storage::MODE_VPN) {
        throw ValueError("perfil “" + field(profile, "name") +
                         "” é de VPN completa, que só funciona no aplicativo para Windows");
    }
}

// Follows the connection until it fails, is lost, or a stop signal arrives;
// returns the exit status.
int follow(ConnectionEvents& events, ConnectionPrinter& printer, client::ConnectionManager& manager) {
    bool connected_once = false;
    for (;;) {
        const auto event = events.pop();
        if (const auto* stop = std::get_if<StopSignal>(&event)) {
            manager.disconnect(stop->number == SIGINT ? "SIGINT" : "SIGTERM");
            return 0;
        }
        printer.print(event);
        const auto* snapshot = std::get_if<client::Snapshot>(&event);
        if (snapshot == nullptr) continue;
        if (snapshot->state == client::State::CONNECTED) connected_once = true;
        if (snapshot->state == client::State::ERROR) return 1;
        // Only the health check disconnects by itself (auto-reconnect off).
        if (snapshot->state == client::State::DISCONNECTED && connected_once) return 1;
    }
}

}  // namespace

int client_test(const Words& words, const Args& args) {
    allow_only(args, {"json", "timeout"});
    expect_words(words, 0, 1, "test [PERFIL]");
    const auto settings = storage::load_settings();
    const double timeout = args.get("timeout")
                               ? parse_seconds(*args.get("timeout"), "timeout", MAX_TEST_TIMEOUT)
                               : settings.knock_timeout;
    const auto profiles = storage::load_profiles();
    const auto& profile =
        choose_profile(profiles, words.empty() ? std::nullopt : std::optional(words[0]), settings);
    const auto identity = storage::ensure_identity("client");

    // Knock events go to the error output; the standard output carries only the result.
    EventPrinter log(std::cerr);
    client::ManagerHooks hooks;
    hooks.on_log = [&log](const std::string& scope, const std::string& text) { log(scope, text); };
    client::ConnectionManager manager(
        identity, [settings] { return settings; }, hooks);
    const auto rtt = manager.test_profile(profile, timeout);

    if (args.has("json")) {
        nlohmann::ordered_json out;
        out["profile_id"] = field(profile, "id");
        out["profile_name"] = field(profile, "name");
        out["rtt_ms"] = rtt ? nlohmann::ordered_json(*rtt) : nlohmann::ordered_json();
        print_json_line(std::cout, out);
    } else {
        std::cout << field(profile, "name") << '\t'
                  << (rtt ? milliseconds_text(*rtt) : i18n::t("✗ sem resposta / recusado")) << "\n";
    }
    return rtt ? 0 : 1;
}

int client_connect(const Words& words, const Args& args) {
    allow_only(args, {"json"});
    expect_words(words, 0, 1, "connect [PERFIL]");
    const auto settings = storage::load_settings();
    const auto profiles = storage::load_profiles();
    const auto& profile =
        choose_profile(profiles, words.empty() ? std::nullopt : std::optional(words[0]), settings);
    require_services_mode(profile);
    const auto identity = storage::ensure_identity("client");

    // Before any thread exists, so that only the watcher receives the signals.
    block_stop_signals();
    ConnectionEvents events;
    ConnectionPrinter printer(std::cout, args.has("json"));
    int status = 0;
    {
        client::ManagerHooks hooks;
        hooks.on_change = [&events](const client::Snapshot& s) { events.push(s); };
        hooks.on_log = [&events](const std::string& scope, const std::string& text) {
            events.push(LogLine{wall_clock_now(), scope, text});
        };
        client::ConnectionManager manager(
            identity, [settings] { return settings; }, hooks);
        StopSignalWatcher watcher(events);
        manager.connect(profile);
        status = follow(events, printer, manager);
    }
    // The manager has joined its threads: print what they reported last.
    for (const auto& event : events.take_all()) printer.print(event);
    return status;
}

}  // namespace tavro::cli
