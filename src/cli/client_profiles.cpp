// "tavrovpn-cli profiles": lists, adds, exports and removes the server
// profiles the desktop application keeps in "profiles.json".
#include <iostream>

#include "cli/client_commands.h"
#include "cli/client_files.h"
#include "cli/client_output.h"
#include "cli/client_profile_list.h"
#include "protocol/errors.h"
#include "protocol/json_text.h"
#include "storage/i18n.h"
#include "storage/settings.h"
#include "storage/share_link.h"

namespace tavro::cli {

namespace {

// Missing members read as an empty string, so a profile without "mode" still lists with an empty
// column instead of failing.
std::string field(const storage::Profile& p, const char* name) {
    return p.value(name, std::string{});
}

int list(const Args& args) {
    const auto profiles = storage::load_profiles();
    // With --json the whole list goes out as a single JSON array line, each profile in its stored
    // form, instead of one tab-separated line per profile.
    if (args.has("json")) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& p : profiles) out.push_back(storage::serializable(p));
        print_json_line(std::cout, out);
        return 0;
    }
    // One tab-separated line per profile: id, name, host, mode, services.
    for (const auto& p : profiles) {
        std::cout << field(p, "id") << '\t' << field(p, "name") << '\t' << field(p, "host") << '\t'
                  << field(p, "mode") << '\t' << describe_services(p) << "\n";
    }
    return 0;
}

// Adds each item in order, as the desktop application's import does: the
// ones before a failing item stay added, and the last one added becomes current.
int add(const std::string& source) {
    // A starts-with test: text beginning with "tavrovpn:" is parsed as a share link itself, and
    // any other word is taken as a file path whose contents are parsed.
    const bool is_link = source.rfind("tavrovpn:", 0) == 0;
    const auto items = import_items(is_link ? source : read_input_file(source));
    auto profiles = storage::load_profiles();
    std::string failure;
    std::size_t added = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        try {
            // Validated before renaming so unique_name sees the checked name, and again on the
            // renamed profile, the form that is stored. Names are compared against `profiles`,
            // which already holds the items added earlier in this loop, so two imported items
            // named "A" become "A" and "A (2)".
            auto profile = storage::validate_profile(items[i], 0);
            profile["name"] = unique_name(profiles, field(profile, "name"));
            profiles.push_back(storage::validate_profile(profile, 0));
            ++added;
        } catch (const ValueError& e) {
            // The 1-based item number is named only for multi-item imports; the loop stops at the
            // first failing item.
            failure = items.size() > 1 ? "item " + std::to_string(i + 1) + ": " + e.what() : e.what();
            break;
        }
    }
    // Saved only when something was added; the last pushed profile becomes the settings' current
    // one.
    if (added > 0) {
        storage::save_profiles(profiles);
        auto settings = storage::load_settings();
        settings.last_profile_id = field(profiles.back(), "id");
        storage::save_settings(settings);
        // The new profiles are the last `added` entries: with 3 stored and 2 added, indices 3 and
        // 4 are announced.
        for (std::size_t i = profiles.size() - added; i < profiles.size(); ++i) {
            std::cout << i18n::t("Servidor “{nome}” adicionado.", {{"nome", field(profiles[i], "name")}})
                      << "\t" << field(profiles[i], "id") << "\n";
        }
    }
    // Thrown only after saving, so the items before the failure stay stored while the command
    // still fails.
    if (!failure.empty()) throw ValueError(failure);
    return 0;
}

// The export file: the stored form without "id", two-space indentation,
// UTF-8 as it is, no line feed after the closing brace.
std::string export_text(const storage::Profile& profile) {
    auto out = storage::serializable(profile);
    out.erase("id");
    return json_text::dumps(out, json_text::indented(2, /*ensure_ascii=*/false));
}

int export_profile(const Words& words, const Args& args) {
    const auto profiles = storage::load_profiles();
    const std::string text = export_text(find_profile(profiles, words[1]));
    // No file word: the text goes to standard output, with the line feed export_text leaves out.
    if (words.size() == 2) {
        std::cout << text << "\n";
        return 0;
    }
    write_output_file(words[2], text, args.has("force"), /*private_file=*/false);
    std::cout << i18n::t("Perfil exportado.") << " " << words[2] << "\n";
    return 0;
}

int remove(const std::string& key) {
    auto profiles = storage::load_profiles();
    const std::string id = field(find_profile(profiles, key), "id");
    // Removes every entry carrying the found id, not only the first match.
    std::erase_if(profiles, [&](const storage::Profile& p) { return field(p, "id") == id; });
    storage::save_profiles(profiles);
    std::cout << "removido: " << id << "\n";
    return 0;
}

int link(const std::string& key) {
    const auto profiles = storage::load_profiles();
    std::cout << storage::profile_share_link(find_profile(profiles, key)) << "\n";
    return 0;
}

}  // namespace

// No action word lists profiles; each action limits its options with allow_only and its word count
// with expect_words, which counts the action word itself.
int client_profiles(const Words& words, const Args& args) {
    if (words.empty()) {
        allow_only(args, {"json"});
        return list(args);
    }
    const std::string& action = words.front();
    if (action == "add") {
        allow_only(args, {});
        expect_words(words, 2, 2, "profiles add LINK|ARQUIVO");
        return add(words[1]);
    }
    if (action == "export") {
        allow_only(args, {"force"});
        expect_words(words, 2, 3, "profiles export PERFIL [ARQUIVO]");
        return export_profile(words, args);
    }
    if (action == "remove") {
        allow_only(args, {});
        expect_words(words, 2, 2, "profiles remove PERFIL");
        return remove(words[1]);
    }
    if (action == "link") {
        allow_only(args, {});
        expect_words(words, 2, 2, "profiles link PERFIL");
        return link(words[1]);
    }
    throw UsageError{"ação desconhecida: profiles " + action};
}

}  // namespace tavro::cli
