// Inside of ConnectionManager, shared by its three source files: the
// bookkeeping (connection_manager.cpp), the services mode with its health
// loop (manager_services.cpp) and the full-VPN mode with its watchdog
// (manager_vpn.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "client/connection_manager.h"
#include "client/manager_profile.h"
#include "client/manager_threads.h"

namespace tavro::client {

// The owner's log callback, shared with tunnel clients whose connection
// threads may still report after the manager is gone; closed from then on.
class LogSink {
public:
    explicit LogSink(LogCallback on_log) : on_log_(std::move(on_log)) {}
    void log(const std::string& scope, const std::string& text) const;
    // Waits for calls in progress; later calls do nothing.
    void close();

private:
    mutable std::shared_mutex mutex_;
    bool open_ = true;
    LogCallback on_log_;
};

class ConnectionManager::Impl {
public:
    Impl(Identity identity, SettingsGetter settings, ManagerHooks hooks);

    Snapshot snapshot() const;
    State state() const;
    void set_identity(Identity identity);
    void connect(const storage::Profile& profile);
    void disconnect(const std::string& message);
    std::optional<double> test_profile(const storage::Profile& profile, double timeout);
    VpnTunnel& tunnel();
    bool release_leftover();
    void set_vpn_timing(double grace, double interval);
    // Ends the connection without publishing and joins every thread.
    void shutdown();

private:
    using Hold = std::lock_guard<std::recursive_mutex>;
    using Change = std::function<void(Snapshot&)>;

    // Bookkeeping (connection_manager.cpp).
    void publish(Snapshot snapshot);
    // Publishes a changed copy of the current snapshot while `generation` is current.
    bool update(std::uint64_t generation, const Change& change);
    bool update_message(std::uint64_t generation, const std::string& message);
    bool is_current(std::uint64_t generation) const;
    void log(const std::string& scope, const std::string& text) const;
    std::unique_ptr<VpnClient> new_client(const ProfileTarget& profile, std::optional<int> attempts);
    // Disconnect proper. With `expected`, only while that generation is
    // current (a health thread ending its own connection); false when it was not.
    bool end_connection(std::optional<std::uint64_t> expected, const std::string& message, bool announce);
    void publish_failure(std::uint64_t generation, const ProfileTarget& profile, const std::string& text);

    // Services mode (manager_services.cpp).
    void do_connect(const ProfileTarget& profile, std::uint64_t generation);
    void health(std::uint64_t generation, const std::shared_ptr<StopEvent>& stop);

    // Full-VPN mode (manager_vpn.cpp).
    void do_connect_vpn(const ProfileTarget& profile, std::uint64_t generation);
    void vpn_health(std::uint64_t generation, const std::shared_ptr<StopEvent>& stop,
                    const std::string& server_address);
    void turn_tunnel_off_logged();

    const SettingsGetter settings_;
    const ChangeCallback on_change_;
    const std::shared_ptr<LogSink> log_sink_;
    const ClientFactory client_factory_;
    const TunnelFactory tunnel_factory_;
    const WgKeyGetter wg_key_;
    const Pinger pinger_;

    // The manager lock: short bookkeeping and publication only.
    mutable std::recursive_mutex lock_;
    Identity identity_;
    Snapshot current_;
    std::shared_ptr<VpnClient> client_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<StopEvent> health_stop_;
    bool vpn_on_ = false;
    std::optional<double> vpn_rtt_;
    double vpn_grace_ = VPN_GRACE;
    double vpn_interval_ = VPN_PROBE_INTERVAL;

    std::mutex tunnel_create_lock_;  // guards only the creation of tunnel_
    std::unique_ptr<VpnTunnel> tunnel_;
    // One full-VPN worker drives the tunnel at a time, so that a cancelled
    // attempt turning its tunnel off again cannot hit a newer attempt's.
    std::mutex vpn_worker_lock_;

    ThreadSet threads_;
};

// Thrown inside a worker once its attempt has been cancelled or superseded:
// it then stops what it built and ends without publishing.
struct Superseded {};

// A snapshot in `state` carrying the profile's id, name and gateway.
Snapshot profile_snapshot(State state, const ProfileTarget& profile);

// Wall-clock seconds since the epoch, with fraction.
double wall_seconds();

// Pause before the next health check: the interval after a success, then 2, 4,
// 8, 16, 16… seconds after consecutive failures, never longer than the
// interval; an interval below one second counts as one.
double health_pause(int failures, int health_interval);

}  // namespace tavro::client
