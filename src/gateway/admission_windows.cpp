// Window bookkeeping with lazy expiry: nothing runs on a timer.
#include "gateway/admission_windows.h"

namespace tavro::gateway {

AdmissionWindows::AdmissionWindows(bool bind_source_ip, MonotonicClock clock)
    : bind_source_ip_(bind_source_ip), clock_(std::move(clock)) {}

AdmissionWindows::Key AdmissionWindows::key_for(ByteView identity, const std::string& address) const {
    return {Bytes(identity.begin(), identity.end()), bind_source_ip_ ? address : std::string()};
}

// Callers hold lock_. An entry whose deadline equals `now` counts as expired, which matches the
// strict `>` in is_open.
void AdmissionWindows::drop_expired(double now) {
    std::erase_if(open_until_, [now](const auto& entry) { return entry.second <= now; });
}

void AdmissionWindows::open(ByteView identity, const std::string& address, double seconds) {
    // The key is built before taking the lock, so copying the identity stays outside the critical
    // section.
    auto key = key_for(identity, address);
    std::lock_guard guard(lock_);
    const double now = clock_();
    drop_expired(now);
    // Assignment overwrites any earlier deadline. Opening at now=100 for 300 gives 400; reopening
    // at 350 gives 650.
    open_until_[std::move(key)] = now + seconds;
}

bool AdmissionWindows::is_open(ByteView identity, const std::string& address) {
    const auto key = key_for(identity, address);
    std::lock_guard guard(lock_);
    const double now = clock_();
    drop_expired(now);
    auto found = open_until_.find(key);
    return found != open_until_.end() && found->second > now;
}

bool AdmissionWindows::address_has_window(const std::string& address) {
    if (!bind_source_ip_) return true;
    std::lock_guard guard(lock_);
    drop_expired(clock_());
    // This is a linear scan over every open window, since the map is ordered by identity first.
    for (const auto& [key, until] : open_until_) {
        if (key.second == address) return true;
    }
    return false;
}

// No drop_expired runs here, so windows past their deadline but not yet dropped still count as
// lost or still open.
std::vector<std::string> AdmissionWindows::close_identities(const IdentitySet& identities) {
    std::set<std::string> lost;
    std::set<std::string> still_open;
    {
        std::lock_guard guard(lock_);
        for (auto it = open_until_.begin(); it != open_until_.end();) {
            if (identities.contains(it->first.first)) {
                lost.insert(it->first.second);
                it = open_until_.erase(it);
            } else {
                still_open.insert(it->first.second);
                ++it;
            }
        }
    }
    std::vector<std::string> closed;
    for (const auto& address : lost) {
        if (!address.empty() && !still_open.contains(address)) closed.push_back(address);
    }
    return closed;
}

}  // namespace tavro::gateway
