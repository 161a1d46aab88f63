// Passphrases for identity backups: typed on the terminal without echo, or
// read from a file descriptor that a script hands over (--passphrase-fd N).
#pragma once

#include <optional>
#include <string_view>

#include "storage/keystore.h"

namespace tavro::cli {

// Where the passphrase comes from: the descriptor when given, else the terminal.
struct PassphraseSource {
    std::optional<int> fd;
};

// One line from the descriptor (without its line end), or one line typed
// after `prompt` on the controlling terminal with echo turned off.
// ValueError when neither can be read.
storage::Passphrase read_passphrase(const PassphraseSource& source, std::string_view prompt);

// A new backup passphrase: from the descriptor once; on the terminal typed
// twice, refused when shorter than 8 characters or when the two differ.
storage::Passphrase read_new_passphrase(const PassphraseSource& source);

}  // namespace tavro::cli
