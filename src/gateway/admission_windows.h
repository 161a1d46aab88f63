// Admission windows: an admitted knock lets its identity open tunnels (from
// its source address, unless source binding is off) until the window closes.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gateway/monotonic_clock.h"
#include "protocol/bytes.h"

namespace tavro::gateway {

using IdentitySet = std::set<Bytes>;

class AdmissionWindows {
public:
    AdmissionWindows(bool bind_source_ip, MonotonicClock clock = steady_seconds);

    // Opens or renews the window of (identity, address) for `seconds`.
    void open(ByteView identity, const std::string& address, double seconds);
    bool is_open(ByteView identity, const std::string& address);
    // Always true without source binding.
    bool address_has_window(const std::string& address);
    // Removes every window of the given identities and returns the addresses
    // that lost a window and have none left.
    std::vector<std::string> close_identities(const IdentitySet& identities);

private:
    using Key = std::pair<Bytes, std::string>;

    Key key_for(ByteView identity, const std::string& address) const;
    void drop_expired(double now);

    const bool bind_source_ip_;
    const MonotonicClock clock_;
    std::mutex lock_;
    std::map<Key, double> open_until_;
};

}  // namespace tavro::gateway
