// tavrovpn-cli: the headless client for Linux users, servers and scripts. It
// works on the same data folder as the desktop application: the identity
// "client", "profiles.json" and "settings.json".

#include <cstdlib>
#include <iostream>

#include "cli/args.h"
#include "cli/client_commands.h"
#include "cli/client_usage.h"
#include "client/vpn_client.h"
#include "storage/i18n.h"
#include "storage/settings.h"

namespace {

using namespace tavro::cli;

using Group = int (*)(const Words&, const Args&);

struct GroupEntry {
    std::string_view name;
    Group run;
};

constexpr GroupEntry GROUPS[] = {
    {"identity", client_identity},
    {"profiles", client_profiles},
    {"test", client_test},
    {"connect", client_connect},
};

Group find_group(std::string_view name) {
    for (const auto& g : GROUPS) {
        if (g.name == name) return g.run;
    }
    return nullptr;
}

int run(int argc, char** argv, std::string& group) {
    const Args args(argc, argv, 1, CLIENT_FLAGS);
    const auto& words = args.positional();
    if (!words.empty()) group = words.front();
    if (args.has("help") || group == "help") {
        std::cout << client_usage(group == "help" && words.size() > 1 ? words[1] : group);
        return 0;
    }
    if (words.empty()) throw UsageError{"nenhum comando"};
    const Group command = find_group(group);
    if (command == nullptr) throw UsageError{"comando desconhecido: " + group};
    if (auto home = args.get("home")) {
        if (home->empty()) throw UsageError{"a opção --home precisa de um valor"};
        setenv("TAVROVPN_HOME", home->c_str(), 1);
    }
    // Core messages follow the language chosen in the desktop application.
    tavro::i18n::set_language(tavro::i18n::resolve(tavro::storage::load_settings().language));
    return command(Words(words.begin() + 1, words.end()), args);
}

}  // namespace

int main(int argc, char** argv) {
    tavro::client::keep_crypto_state_at_exit();
    std::string group;
    try {
        return run(argc, argv, group);
    } catch (const UsageError& e) {
        std::cerr << "tavrovpn-cli: " << e.message << "\n\n" << client_usage(group);
        return 2;
    } catch (const std::exception& e) {
        // Stored-data and protocol errors are Portuguese; show the translation when there is one.
        std::cerr << "tavrovpn-cli: " << tavro::i18n::t(e.what()) << "\n";
        return 1;
    }
}
