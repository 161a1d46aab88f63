// "tavrovpn-gateway run": builds a Gateway from the configuration, follows
// the authorization file and runs until SIGINT or SIGTERM.
#include <csignal>
#include <iostream>
#include <memory>

#include "cli/event_printer.h"
#include "cli/gateway_commands.h"
#include "cli/signals.h"
#include "gateway/authorization_follower.h"
#include "gateway/gateway.h"
#include "gateway/nftables_firewall.h"
#include "gateway/peer_control.h"
#include "gateway/server_config.h"
#include "gateway/vpn_server.h"
#include "protocol/errors.h"
#include "storage/fingerprint.h"
#include "storage/identity_keys.h"

namespace tavro::cli {

namespace {

// apply_setting runs once per option in command-line order, after the file, and "config" itself is
// never applied as a setting.
gateway::ServerConfig read_config(const Args& args) {
    gateway::ServerConfig config;
    if (auto path = args.get("config")) gateway::load_config_file(config, *path);
    // Command-line options override the file, except "target", which adds.
    for (const auto& [name, value] : args.ordered()) {
        if (name != "config") gateway::apply_setting(config, name, value);
    }
    // Run takes options only; the first stray word is named in the error.
    if (!args.positional().empty())
        throw UsageError{"run não aceita argumentos: " + args.positional().front()};
    gateway::check_config(config);
    // The nftables firewall is built from config.tunnel_port before the gateway starts, so a
    // tunnel port of 0 is refused here.
    if (config.firewall == "nftables" && config.tunnel_port == 0) {
        throw ValueError("firewall nftables exige tunnel_port fixo");
    }
    return config;
}

std::shared_ptr<gateway::VpnService> make_vpn(const gateway::ServerConfig& config,
                                              const gateway::EventCallback& on_event) {
    // Null when the VPN is off, which leaves options.vpn empty and skips the resync below.
    if (!config.vpn_enabled()) return nullptr;
    gateway::VpnServiceOptions options;
    options.host = config.vpn_endpoint_host;
    // Only non-empty settings replace the defaults of VpnServiceOptions; the same callback reaches
    // both the service and its peer control.
    if (!config.vpn_dns_filter.empty()) options.dns_filter = config.vpn_dns_filter;
    if (!config.vpn_store.empty()) options.store = std::make_shared<gateway::PeerStore>(config.vpn_store);
    options.on_event = on_event;
    auto control = std::make_shared<gateway::CommandPeerControl>(config.vpn_peer_command, on_event);
    return std::make_shared<gateway::VpnService>(config.vpn_subnet, config.vpn_wg_public_key,
                                                 config.vpn_wg_port, control, options);
}

}  // namespace

int gateway_run(const Args& args) {
    const auto config = read_config(args);
    // After the configuration is read but before the gateway, follower or VPN service can start a
    // thread, so every thread inherits the blocked mask and only wait_for_stop_signal receives the
    // signals.
    block_stop_signals();
    EventPrinter printer(std::cout);
    gateway::EventCallback on_event = [&printer](const std::string& scope, const std::string& text) {
        printer(scope, text);
    };

    const auto identity = storage::ensure_identity("server");
    gateway::TargetMap targets;
    for (const auto& t : config.targets) targets[t.name] = {t.host, t.port};

    gateway::GatewayOptions options;
    options.host = config.host;
    options.spa_port = config.spa_port;
    options.tunnel_port = config.tunnel_port;
    options.open_window = config.open_window;
    options.time_skew = config.time_skew;
    options.on_event = on_event;
    options.respond_to_denied_spa = config.respond_to_denied_spa;
    options.max_tunnels = config.max_tunnels;
    options.max_tunnels_per_ip = config.max_tunnels_per_ip;
    options.bind_source_ip = config.bind_source_ip;
    options.spa_rate = config.spa_rate;
    options.spa_burst = config.spa_burst;
    options.allow_legacy_v2 = config.allow_legacy_v2;
    if (config.firewall == "nftables") {
        options.firewall = std::make_shared<gateway::NftablesFirewall>(config.tunnel_port, config.nft_table,
                                                                       config.nft_command);
    }
    options.vpn = make_vpn(config, on_event);

    std::unique_ptr<gateway::Gateway> gw;
    // The callback dereferences gw, which stays null until it is built below; the follower is
    // started only after that, and a failing update is reported as an "auth" event instead of
    // escaping the follower.
    gateway::AuthorizationFollower follower(
        [&gw, &on_event](std::set<Bytes> identities) {
            try {
                gw->set_authorized(std::move(identities));
            } catch (const std::exception& e) {
                gateway::emit_event(on_event, "auth",
                                    std::string("falha ao aplicar autorizações: ") + e.what());
            }
        },
        on_event);
    const auto authorized = follower.load();
    gw = std::make_unique<gateway::Gateway>(identity.priv, identity.pub, authorized, targets, options);
    if (options.vpn) {
        // VPN peers are reapplied for the initial authorized set before gw->start(), and the count
        // is reported.
        const auto applied = options.vpn->resync(authorized);
        gateway::emit_event(on_event, "vpn", "vagas reaplicadas: " + std::to_string(applied));
    }
    gw->start();
    follower.start();
    // Ports are read from the gateway after start, not from the configuration.
    printer("gateway", "gateway " + storage::fingerprint(identity.pub) + " ouvindo em " + config.host +
                           " (SPA udp/" + std::to_string(gw->spa_port()) + ", túnel tcp/" +
                           std::to_string(gw->tunnel_port()) + "), " + std::to_string(authorized.size()) +
                           " identidade(s) autorizada(s)");

    // The main thread sleeps here until SIGINT or SIGTERM; any other number would print as
    // SIGTERM, but only those two are waited for.
    const int sig = wait_for_stop_signal();
    printer("gateway", std::string("parando (") + (sig == SIGINT ? "SIGINT" : "SIGTERM") + ")");
    // The follower stops first, so no authorization update reaches a gateway that is stopping.
    follower.stop();
    gw->stop();
    return 0;
}

}  // namespace tavro::cli
