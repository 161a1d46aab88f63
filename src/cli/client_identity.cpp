// "tavrovpn-cli identity": shows the computer's identity "client" and carries
// it to or from a passphrase-encrypted backup file.
#include <iostream>

#include "cli/client_commands.h"
#include "cli/client_files.h"
#include "cli/client_output.h"
#include "cli/client_passphrase.h"
#include "storage/data_dir.h"
#include "storage/fingerprint.h"
#include "storage/i18n.h"
#include "storage/identity_backup.h"
#include "storage/identity_keys.h"
#include "storage/text_util.h"

namespace tavro::cli {

namespace {

// Every action of this command reads or replaces this one key, the identity the desktop
// application also uses.
constexpr std::string_view IDENTITY = "client";

// One row of the title table: a stored scheme name and the title shown for it.
struct SchemeText {
    std::string_view scheme;
    std::string_view title;
};

// Titles as the identity page shows them; other schemes show their own name.
constexpr SchemeText SCHEME_TITLES[] = {
    {"dpapi", "Protegida pelo Windows (DPAPI)"},
    {"scrypt", "Protegida por senha (scrypt + ChaCha20-Poly1305)"},
    {"plain", "Arquivo com permissão restrita (0600)"},
    {"legacy-hex", "Formato antigo, sem proteção"},
};

// A linear search of the table. A scheme not listed, for example "foo", comes back as its own
// name, untranslated.
std::string scheme_title(std::string_view scheme) {
    for (const auto& row : SCHEME_TITLES) {
        if (row.scheme == scheme) return i18n::t(row.title);
    }
    return std::string(scheme);
}

// Without --passphrase-fd, the fd stays empty and the reader prompts on the terminal. A given
// value must be a whole number from 0 to 1048576 (1 << 20); anything else is a UsageError.
PassphraseSource passphrase_source(const Args& args) {
    const auto fd = args.get("passphrase-fd");
    if (!fd) return {};
    return {static_cast<int>(parse_number(*fd, "passphrase-fd", 0, 1 << 20))};
}

int show(const Args& args) {
    // ensure_identity runs first, so the key exists before its scheme and path are looked up. A
    // key with no recorded scheme is shown as "plain".
    const auto identity = storage::ensure_identity(IDENTITY);
    const std::string scheme = storage::key_scheme(IDENTITY).value_or("plain");
    const std::string key_file = storage::path_text(storage::identity_key_path(IDENTITY));
    // --json prints the same four facts as the plain lines, as one JSON object.
    if (args.has("json")) {
        nlohmann::ordered_json out;
        out["public_key"] = to_hex(identity.pub);
        out["fingerprint"] = storage::fingerprint(identity.pub);
        out["scheme"] = scheme;
        out["key_file"] = key_file;
        print_json_line(std::cout, out);
        return 0;
    }
    std::cout << i18n::t("Chave pública") << ": " << to_hex(identity.pub) << "\n"
              << i18n::t("Impressão digital: {fp}", {{"fp", storage::fingerprint(identity.pub)}}) << "\n"
              << i18n::t("Proteção da chave privada") << ": " << scheme << " — " << scheme_title(scheme)
              << "\n"
              << i18n::t("Arquivo: {path}", {{"path", key_file}}) << "\n";
    return 0;
}

int export_backup(const std::string& file, const Args& args) {
    // --force makes both the early check and the final write accept an existing file.
    const bool overwrite = args.has("force");
    // Refuse an existing file before the passphrase is typed.
    if (!overwrite) refuse_existing(file);
    const auto passphrase = read_new_passphrase(passphrase_source(args));
    // The passphrase is read before the export runs, so a rejected passphrase (too short, or
    // mismatched on the terminal) stops the command before any backup text is produced.
    const std::string text =
        storage::export_identity(IDENTITY, storage::passphrase_view(passphrase).value_or(""));
    // The backup is written as a private file, and the existence check is repeated here because
    // the file may have appeared while the passphrase was typed.
    write_output_file(file, text, overwrite, /*private_file=*/true);
    std::cout << i18n::t("Backup exportado (cifrado).") << " " << file << "\n";
    return 0;
}

int import_backup(const std::string& file, const Args& args) {
    // The file is read and size-checked before the prompt, so a missing or oversized backup fails
    // without asking for the passphrase.
    const std::string text = read_input_file(file);
    const auto passphrase = read_passphrase(passphrase_source(args), i18n::t("Senha do backup:") + " ");
    // import_identity returns the restored public key, which is then used for both the key and the
    // fingerprint lines.
    const Bytes pub =
        storage::import_identity(IDENTITY, text, storage::passphrase_view(passphrase).value_or(""));
    std::cout << i18n::t("Identidade restaurada. A anterior ficou guardada como .bak.") << "\n"
              << i18n::t("Chave pública") << ": " << to_hex(pub) << "\n"
              << i18n::t("Impressão digital: {fp}", {{"fp", storage::fingerprint(pub)}}) << "\n";
    return 0;
}

}  // namespace

// With no words, only --json is accepted and the identity is shown. "export" and "import" each
// need exactly one file argument and allow their own options, while home and help pass everywhere.
// Any other action ends in a UsageError.
int client_identity(const Words& words, const Args& args) {
    if (words.empty()) {
        allow_only(args, {"json"});
        return show(args);
    }
    const std::string& action = words.front();
    if (action == "export") {
        allow_only(args, {"passphrase-fd", "force"});
        expect_words(words, 2, 2, "identity export ARQUIVO");
        return export_backup(words[1], args);
    }
    if (action == "import") {
        allow_only(args, {"passphrase-fd"});
        expect_words(words, 2, 2, "identity import ARQUIVO");
        return import_backup(words[1], args);
    }
    throw UsageError{"ação desconhecida: identity " + action};
}

}  // namespace tavro::cli
