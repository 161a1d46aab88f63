// The demonstration without a window: the gateway side and one services
// connection, reported on the terminal.
#include <chrono>
#include <condition_variable>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "client/connection_manager.h"
#include "demo/http_fetch.h"
#include "demo/run_demo.h"
#include "protocol/errors.h"
#include "storage/i18n.h"
#include "storage/identity_keys.h"
#include "storage/profiles.h"
#include "storage/settings.h"

namespace tavro::app {

namespace {

// How long wait_settled waits for the connection to reach CONNECTED or ERROR.
constexpr auto CONNECT_WAIT = std::chrono::seconds(30);

// Lines from several threads, one at a time.
class Console {
public:
    explicit Console(std::ostream& out) : out_(out) {}
    void line(const std::string& text) {
        // One lock per line keeps lines from different threads from interleaving; each line is
        // flushed at once.
        std::lock_guard lock(mutex_);
        out_ << text << '\n' << std::flush;
    }

private:
    std::mutex mutex_;
    std::ostream& out_;
};

// The latest snapshot the manager published, waited on by the main thread.
class SnapshotWaiter {
public:
    void publish(const client::Snapshot& snapshot) {
        {
            std::lock_guard lock(mutex_);
            // Only the latest snapshot is kept, so intermediate states published between wake-ups
            // are overwritten.
            latest_ = snapshot;
        }
        changed_.notify_all();
    }

    // The first snapshot in CONNECTED or ERROR, or the latest one at the deadline.
    client::Snapshot wait_settled() {
        std::unique_lock lock(mutex_);
        // The predicate is checked under the lock before waiting, so a snapshot published before
        // the wait began is still seen; on timeout the latest snapshot is returned whatever its
        // state.
        changed_.wait_for(lock, CONNECT_WAIT, [this] {
            return latest_.state == client::State::CONNECTED || latest_.state == client::State::ERROR;
        });
        return latest_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    client::Snapshot latest_;
};

// Finds the profile with id "local", which DemoStack's construction has just written through
// ensure_demo_profile.
std::optional<storage::Profile> demo_profile() {
    for (auto& profile : storage::load_profiles()) {
        if (profile.value("id", std::string()) == "local") return profile;
    }
    return std::nullopt;
}

}  // namespace

int run_headless_demo(std::istream& in, std::ostream& out, std::ostream& err) {
    try {
        const storage::AppSettings settings = storage::load_settings();
        // The language is set before DemoStack, which creates the demonstration profile.
        i18n::set_language(i18n::resolve(settings.language));
        Console console(out);
        // Declared after console and before waiter and manager, so it is destroyed after the
        // manager and before the console its sink writes to.
        DemoStack stack;
        stack.events().attach([&console](const std::string& scope, const std::string& text) {
            console.line(scope + "  " + text);
        });
        const auto profile = demo_profile();
        if (!profile) throw RuntimeError("perfil de demonstração ausente");

        SnapshotWaiter waiter;
        client::ManagerHooks hooks;
        hooks.on_change = [&waiter](const client::Snapshot& snapshot) { waiter.publish(snapshot); };
        hooks.on_log = [&console](const std::string& scope, const std::string& text) {
            console.line(scope + "  " + text);
        };
        storage::SharedSettings shared(settings);
        client::ConnectionManager manager(
            storage::ensure_identity("client"), [&shared] { return shared.get(); }, std::move(hooks));
        manager.connect(*profile);
        const client::Snapshot settled = waiter.wait_settled();
        // Anything other than CONNECTED, including a wait that timed out, counts as failure: the
        // connection is dropped and the exit status is 1.
        if (settled.state != client::State::CONNECTED) {
            err << i18n::t("Falha ao conectar") << ": " << settled.message << '\n';
            manager.disconnect();
            return 1;
        }
        for (const client::Endpoint& endpoint : settled.endpoints) {
            const std::string url = "http://127.0.0.1:" + std::to_string(endpoint.local_port) + "/";
            console.line(endpoint.label + ": " + url);
            // A failed GET prints nothing, and the other endpoints are still tried.
            if (const auto answer =
                    http_get("127.0.0.1", static_cast<std::uint16_t>(endpoint.local_port), "/")) {
                console.line("GET " + url + " -> " + std::to_string(answer->status) + " " + answer->body);
            }
        }
        console.line(i18n::t("Demonstração ativa; Enter encerra."));
        std::string ignored;
        // Returns on Enter or at end of input, whichever comes first.
        std::getline(in, ignored);
        manager.disconnect();
        stack.events().detach();
        return 0;
    } catch (const std::exception& error) {
        // Any std::exception, including one from DemoStack's construction, ends the demonstration
        // with status 1.
        err << error.what() << '\n';
        return 1;
    }
}

}  // namespace tavro::app
