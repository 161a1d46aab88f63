// The two directions of a relay and the kill step that ends both at once.
#include "protocol/net/relay.h"

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

#include "protocol/errors.h"
#include "protocol/net/framing.h"

namespace tavro::net {

namespace {

class Relay {
public:
    Relay(platform::Socket& plain, platform::Socket& tunnel, crypto::SecureChannel& chan,
          const KeepRunning& keep_running, const OnTransfer& on_transfer)
        : plain_(plain),
          tunnel_(tunnel),
          chan_(chan),
          keep_running_(keep_running),
          on_transfer_(on_transfer) {}

    void run() {
        std::exception_ptr background_failure;
        std::thread background(
            [this, &background_failure] { background_failure = guarded([this] { tunnel_to_plain(); }); });
        const std::exception_ptr foreground_failure = guarded([this] { plain_to_tunnel(); });
        background.join();
        if (foreground_failure) std::rethrow_exception(foreground_failure);
        if (background_failure) std::rethrow_exception(background_failure);
    }

private:
    // Runs one direction. The errors a relay expects end it through kill; any
    // other error also kills (so the other direction cannot hang) and is
    // handed back to be rethrown once both threads are done.
    template <typename Direction>
    std::exception_ptr guarded(Direction direction) noexcept {
        try {
            direction();
        } catch (const OsError&) {
            kill();
        } catch (const ValueError&) {
            kill();
        } catch (const AuthenticationError&) {
            kill();
        } catch (const OverflowError&) {
            kill();
        } catch (...) {
            kill();
            return std::current_exception();
        }
        return nullptr;
    }

    bool running() const { return !aborted_.load() && (!keep_running_ || keep_running_()); }

    void count(std::string_view direction, std::size_t bytes) const noexcept {
        if (!on_transfer_) return;
        try {
            on_transfer_(direction, bytes);
        } catch (...) {
            // A faulty counter must not take the connection down.
        }
    }

    void kill() noexcept {
        aborted_.store(true);
        plain_.hard_close();
        tunnel_.hard_close();
    }

    void plain_to_tunnel() {
        // Left uninitialised: zeroing would make all 64 KiB resident for
        // every idle session.
        const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(RELAY_CHUNK);
        Bytes frame;
        while (running()) {
            const std::size_t n = plain_.recv(chunk.get(), RELAY_CHUNK);
            if (n == 0) {
                send_frame(tunnel_, chan_, {}, frame);
                return;
            }
            send_frame(tunnel_, chan_, ByteView(chunk.get(), n), frame);
            count("out", n);
        }
    }

    void tunnel_to_plain() {
        Bytes sealed;
        sealed.reserve(RELAY_CHUNK + AEAD_TAG_SIZE);
        while (running()) {
            const Bytes payload = recv_frame(tunnel_, chan_, sealed);
            if (payload.empty()) {
                plain_.shutdown_write();
                return;
            }
            plain_.send_all(payload);
            count("in", payload.size());
        }
    }

    platform::Socket& plain_;
    platform::Socket& tunnel_;
    crypto::SecureChannel& chan_;
    const KeepRunning& keep_running_;
    const OnTransfer& on_transfer_;
    std::atomic<bool> aborted_{false};
};

}  // namespace

void relay(platform::Socket& plain, platform::Socket& tunnel, crypto::SecureChannel& chan,
           const KeepRunning& keep_running, const OnTransfer& on_transfer) {
    Relay(plain, tunnel, chan, keep_running, on_transfer).run();
}

}  // namespace tavro::net
