// Loading a profiles file of 1000 profiles (goal: under 50 ms), and the share
// link encoding and decoding of one profile.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "storage/profiles.h"
#include "storage/share_link.h"

namespace {

using tavro::storage::Profile;

// Builds a profile with two forwards that vary with i: the target cycles over 7 names, the local
// port is 10000 + i, and web alternates. For i = 8, the target is "service1" and the port is
// 10008.
Profile make_profile(int i) {
    Profile forward = Profile::object();
    forward["target"] = "service" + std::to_string(i % 7);
    forward["local_port"] = 10000 + i;
    // The non-ASCII label makes loading handle UTF-8 text.
    forward["label"] = "Serviço número " + std::to_string(i);
    forward["web"] = i % 2 == 0;

    Profile profile = Profile::object();
    profile["id"] = "p" + std::to_string(i);
    profile["name"] = "Servidor " + std::to_string(i);
    profile["host"] = "gw" + std::to_string(i) + ".example.org";
    profile["spa_port"] = 51820;
    profile["tunnel_port"] = 51821;
    profile["server_pub"] = std::string(64, 'a');
    profile["mode"] = "servicos";
    // The array holds two copies of forward, so setting [1]'s local_port to 0 leaves [0] at 10000
    // + i.
    profile["forwards"] = Profile::array({forward, forward});
    profile["forwards"][1]["local_port"] = 0;
    return profile;
}

// A data folder of its own, removed again when the benchmark ends.
class TemporaryHome {
public:
    // The folder name includes the process id, so concurrent runs do not share it. Setting
    // TAVROVPN_HOME for the whole process makes storage calls use this folder.
    TemporaryHome()
        : path_(std::filesystem::temp_directory_path() /
                ("tavro-profiles-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
        ::setenv("TAVROVPN_HOME", path_.c_str(), 1);
    }
    // Removal errors are ignored so the destructor never throws.
    ~TemporaryHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

private:
    std::filesystem::path path_;
};

void BM_LoadThousandProfiles(benchmark::State& state) {
    const TemporaryHome home;
    std::vector<Profile> profiles;
    for (int i = 0; i < 1000; ++i) profiles.push_back(make_profile(i));
    // The profiles are saved once, outside the timed loop.
    tavro::storage::save_profiles(profiles);
    for (auto _ : state) benchmark::DoNotOptimize(tavro::storage::load_profiles());
    state.SetLabel("goal: < 50 ms per load");
}
BENCHMARK(BM_LoadThousandProfiles)->Unit(benchmark::kMillisecond);

void BM_ShareLinkRoundTrip(benchmark::State& state) {
    const Profile profile = make_profile(1);
    for (auto _ : state) {
        // Encoding and decoding happen in one expression, so the time covers both directions.
        benchmark::DoNotOptimize(
            tavro::storage::profile_from_share_link(tavro::storage::profile_share_link(profile)));
    }
}
BENCHMARK(BM_ShareLinkRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
