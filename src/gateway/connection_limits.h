// The two limits on simultaneous tunnel connections: all sources together
// and per source address. Both are taken at accept time, before any byte is
// read, so a flood of connections costs no handshake work.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tavro::gateway {

class ConnectionLimits {
public:
    enum class Refusal { none, per_address, total };

    ConnectionLimits(int max_total, int max_per_address);

    // Takes the address's count first, then a global slot; on a global refusal
    // the address's count is given back.
    Refusal acquire(const std::string& address);
    // Gives the global slot back, then the address's count.
    void release(const std::string& address);

    int in_use() const { return in_use_.load(); }
    int count_for(const std::string& address) const;

private:
    bool acquire_address(const std::string& address);
    void release_address(const std::string& address);

    const int max_total_;
    const int max_per_address_;
    std::atomic<int> in_use_{0};
    mutable std::mutex lock_;
    std::unordered_map<std::string, int> per_address_;
};

}  // namespace tavro::gateway
