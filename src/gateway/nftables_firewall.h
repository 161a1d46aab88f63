// nftables back-end of the gateway firewall: the kernel drops, without any
// answer, new connections to the tunnel port from addresses that have no
// admitted knock. Admitted addresses sit in a set whose elements time out by
// themselves, so an opening ends on time even if the gateway has died.
#pragma once

#include <string>
#include <vector>

#include "gateway/firewall.h"
#include "platform/process.h"

namespace tavro::gateway {

inline constexpr double NFT_TIMEOUT_SECONDS = 5.0;

class NftablesFirewall final : public Firewall {
public:
    // ValueError "porta do túnel inválida" / "nome de tabela inválido".
    explicit NftablesFirewall(int tunnel_port, std::string table = "tavrovpn", std::string nft = "nft",
                              platform::ProcessRunner runner = platform::run_process);

    void setup() override;
    void allow(const std::string& ip, int seconds) override;
    void revoke(const std::string& ip) override;
    void teardown() override;

    // The whole table as loaded by setup (replaces an existing one).
    std::string ruleset() const;

    const std::string& table() const { return table_; }
    int tunnel_port() const { return tunnel_port_; }

private:
    void exec(const std::vector<std::string>& args, const std::string& input = {}, bool check = true) const;
    void delete_element(const std::string& set, const std::string& address) const;

    int tunnel_port_;
    std::string table_;
    std::string nft_;
    platform::ProcessRunner runner_;
};

// Canonical address text (zone suffix dropped, IPv4-mapped given as IPv4,
// RFC 5952 for IPv6) and the set it belongs to. ValueError when not an address.
struct NormalizedAddress {
    std::string text;
    std::string set;  // "allowed4" or "allowed6"
};
NormalizedAddress normalize_firewall_address(const std::string& ip);

}  // namespace tavro::gateway
