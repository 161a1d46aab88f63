// Changes the server's WireGuard peers on behalf of the slot registry.
// CommandPeerControl runs the privileged helper program (never a shell).
#pragma once

#include <string>
#include <vector>

#include "gateway/event_sink.h"
#include "gateway/vpn_error.h"

namespace tavro::gateway {

// Keys and addresses arrive already validated. Failures are VpnError only.
class PeerControl {
public:
    virtual ~PeerControl() = default;
    // Makes WireGuard accept `key` from `address`; repeating an identical add succeeds.
    virtual void add(const std::string& key, const std::string& address) = 0;
    virtual void remove(const std::string& key) = 0;
};

class CommandPeerControl : public PeerControl {
public:
    // `command` is split like a POSIX shell command line (quotes and
    // backslashes honoured, nothing expanded). Empty: ValueError.
    explicit CommandPeerControl(const std::string& command, EventCallback on_event = {},
                                double timeout = 15.0);

    void add(const std::string& key, const std::string& address) override;
    void remove(const std::string& key) override;

    const std::vector<std::string>& words() const { return words_; }

private:
    void run_command(std::vector<std::string> extra);

    std::vector<std::string> words_;
    EventCallback on_event_;
    double timeout_;
};

}  // namespace tavro::gateway
