// nftables back-end: one table with two timed address sets and one input
// chain guarding the tunnel port; every command runs without a shell.
#include "gateway/nftables_firewall.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <iterator>
#include <utility>

#include "platform/socket.h"
#include "protocol/errors.h"

namespace tavro::gateway {
namespace {

// Underscores are ignored, and everything else must pass isalnum, with at least one such character
// left: "tavro_vpn" passes, "_" and "tavro-vpn" fail.
bool valid_table_name(const std::string& table) {
    std::string bare;
    std::copy_if(table.begin(), table.end(), std::back_inserter(bare), [](char c) { return c != '_'; });
    return !bare.empty() &&
           std::all_of(bare.begin(), bare.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// All-blank text gives an empty string.
std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

NormalizedAddress normalize_firewall_address(const std::string& ip) {
    auto text = platform::normalize_ip(ip);
    if (!text) throw ValueError("endereço IP inválido: '" + ip + "'");
    bool v6 = text->find(':') != std::string::npos;
    return {std::move(*text), v6 ? "allowed6" : "allowed4"};
}

NftablesFirewall::NftablesFirewall(int tunnel_port, std::string table, std::string nft,
                                   platform::ProcessRunner runner)
    : tunnel_port_(tunnel_port), table_(std::move(table)), nft_(std::move(nft)), runner_(std::move(runner)) {
    // Both values are checked here because both are pasted into the ruleset text and into the nft
    // arguments.
    if (tunnel_port_ < 1 || tunnel_port_ > 65535) throw ValueError("porta do túnel inválida");
    if (!valid_table_name(table_)) throw ValueError("nome de tabela inválido");
}

std::string NftablesFirewall::ruleset() const {
    const std::string port = std::to_string(tunnel_port_);
    // The add-then-delete pair lets the load succeed whether or not the table exists, and nft -f
    // applies the file as one transaction. In the chain, established traffic is accepted first so
    // that open tunnels outlive their set element. Listed sources come next, and every other
    // packet to the port is dropped; the accept policy leaves other ports alone.
    return "add table inet " + table_ + "\n" + "delete table inet " + table_ + "\n" + "table inet " + table_ +
           " {\n" +
           "    set allowed4 { type ipv4_addr; flags timeout; }\n"
           "    set allowed6 { type ipv6_addr; flags timeout; }\n"
           "    chain input {\n"
           "        type filter hook input priority -10; policy accept;\n"
           "        tcp dport " +
           port + " ct state established,related accept\n" + "        tcp dport " + port +
           " ip saddr @allowed4 accept\n" + "        tcp dport " + port + " ip6 saddr @allowed6 accept\n" +
           "        tcp dport " + port + " drop\n" +
           "    }\n"
           "}\n";
}

void NftablesFirewall::exec(const std::vector<std::string>& args, const std::string& input,
                            bool check) const {
    std::vector<std::string> argv{nft_};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::ProcessResult result;
    try {
        // A failure to run the process becomes a FirewallError, and so does a time-out, even when
        // check is false.
        result = runner_(argv, input, NFT_TIMEOUT_SECONDS);
    } catch (const std::exception& e) {
        throw FirewallError(std::string("falha ao executar nft: ") + e.what());
    }
    if (result.timed_out) throw FirewallError("falha ao executar nft: tempo esgotado após 5 s");
    if (check && result.exit_status != 0) {
        std::string head;
        // Only the first three arguments name the command, e.g. "nft add element inet falhou:
        // ...".
        for (std::size_t i = 0; i < std::min<std::size_t>(3, args.size()); ++i)
            head += (i ? " " : "") + args[i];
        throw FirewallError("nft " + head + " falhou: " + trimmed(result.err));
    }
}

void NftablesFirewall::setup() {
    // The PATH lookup applies only to the default bare name; a configured path goes straight to
    // the runner.
    if (nft_ == "nft" && !platform::program_on_path(nft_))
        throw FirewallError("nft não encontrado (instale o pacote nftables)");
    exec({"-f", "-"}, ruleset());
}

void NftablesFirewall::delete_element(const std::string& set, const std::string& address) const {
    // Unchecked, so deleting an element that is absent (a first allow, or a revoke of an address
    // never admitted) does not throw.
    exec({"delete", "element", "inet", table_, set, "{ " + address + " }"}, {}, false);
}

void NftablesFirewall::allow(const std::string& ip, int seconds) {
    auto address = normalize_firewall_address(ip);
    const int lifetime = std::max(1, seconds);
    // Deleting first makes every opening start a fresh time-out.
    delete_element(address.set, address.text);
    exec({"add", "element", "inet", table_, address.set,
          "{ " + address.text + " timeout " + std::to_string(lifetime) + "s }"});
}

void NftablesFirewall::revoke(const std::string& ip) {
    auto address = normalize_firewall_address(ip);
    delete_element(address.set, address.text);
}

void NftablesFirewall::teardown() {
    // Unchecked, so tearing down a table that is already gone succeeds.
    exec({"delete", "table", "inet", table_}, {}, false);
}

}  // namespace tavro::gateway
