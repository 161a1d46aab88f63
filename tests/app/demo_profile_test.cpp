// Where the demonstration puts its profile in the stored list.
#include "demo/demo_profile.h"

#include <QtTest>
#include <filesystem>
#include <fstream>

#include "shell_support.h"
#include "storage/data_dir.h"
#include "storage/profiles.h"

namespace storage = tavro::storage;
namespace fs = std::filesystem;
using tavro::Bytes;
using tavro::app::ensure_demo_profile;

namespace {

// Two distinct 32-byte keys; only the fact that they differ matters.
const Bytes GATEWAY_KEY(32, 0x11);
const Bytes OTHER_KEY(32, 0x22);

// Built through validate_profile so that it is stored like a real profile; the profiles differ
// only in id, key and spa_port.
storage::Profile user_profile(const std::string& id, const Bytes& key, int spa_port) {
    storage::Profile raw = {{"id", id},
                            {"name", id},
                            {"host", "127.0.0.1"},
                            {"spa_port", spa_port},
                            {"tunnel_port", 51821},
                            {"server_pub", tavro::to_hex(key)},
                            {"mode", "servicos"},
                            {"forwards", {{{"target", "db"}, {"local_port", 0}, {"label", "DB"}}}}};
    return storage::validate_profile(raw);
}

// The ids in stored order, which the checks below compare as whole lists.
std::vector<std::string> stored_ids() {
    std::vector<std::string> ids;
    for (const auto& profile : storage::load_profiles()) ids.push_back(profile["id"]);
    return ids;
}

}  // namespace

class DemoProfileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void demo_profile_goes_first_and_replaces_only_the_same_gateway() {
        tavro::app::testing::TempHome home;
        storage::save_profiles({
            user_profile("casa", OTHER_KEY, 51820),         // same address, other gateway key: stays
            user_profile("copia", GATEWAY_KEY, 51820),      // same key, host and port: replaced
            user_profile("outraporta", GATEWAY_KEY, 6000),  // other knock port: stays
        });
        ensure_demo_profile(GATEWAY_KEY);
        ensure_demo_profile(GATEWAY_KEY);  // twice: still one "local"
        // "local" goes first, "copia" is gone, and the second call adds no duplicate.
        QCOMPARE(stored_ids(), (std::vector<std::string>{"local", "casa", "outraporta"}));
        const auto demo = storage::load_profiles().front();
        QCOMPARE(storage::profile_server_pub(demo), GATEWAY_KEY);
        // The demo's own local port replaces the 0 of the "copia" profile it displaced.
        QCOMPARE(demo["forwards"][0]["local_port"].get<int>(), 9000);
    }

    void a_new_gateway_key_replaces_the_old_demo_profile() {
        tavro::app::testing::TempHome home;
        ensure_demo_profile(GATEWAY_KEY);
        // A new gateway key replaces the old "local" instead of adding a second one.
        ensure_demo_profile(OTHER_KEY);
        QCOMPARE(stored_ids(), (std::vector<std::string>{"local"}));
        QCOMPARE(storage::profile_server_pub(storage::load_profiles().front()), OTHER_KEY);
    }

    void an_unreadable_list_is_kept_aside() {
        tavro::app::testing::TempHome home;
        const fs::path file = storage::data_dir() / "profiles.json";
        // A file that is not JSON at all.
        std::ofstream(file, std::ios::binary) << "não é JSON";
        ensure_demo_profile(GATEWAY_KEY);
        QCOMPARE(stored_ids(), (std::vector<std::string>{"local"}));
        int kept = 0;
        // rfind(prefix, 0) == 0 is a prefix test over the files in the data folder.
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            kept += entry.path().filename().string().rfind("profiles.json.rejected-", 0) == 0 ? 1 : 0;
        }
        // Exactly one rejected copy is kept aside, and the list is rebuilt with only "local".
        QCOMPARE(kept, 1);
    }
};

QTEST_GUILESS_MAIN(DemoProfileTest)
#include "demo_profile_test.moc"
