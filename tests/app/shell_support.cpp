// Temporary data folder for the shell's suites.
#include "shell_support.h"

#include "storage/i18n.h"
#include "storage/settings.h"

namespace tavro::app::testing {

// The current values of both variables are read before the constructor body changes them, so the
// destructor can put them back. The settings are saved only after TAVROVPN_HOME names the new
// folder, and the Portuguese language is also applied to the running process through set_language.
TempHome::TempHome()
    : saved_home_(qgetenv("TAVROVPN_HOME")), saved_passphrase_(qgetenv("TAVROVPN_KEY_PASSPHRASE")) {
    qputenv("TAVROVPN_HOME", dir_.path().toUtf8());
    qunsetenv("TAVROVPN_KEY_PASSPHRASE");
    storage::AppSettings settings;
    settings.language = "pt";
    settings.theme = "light";
    storage::save_settings(settings);
    i18n::set_language("pt");
}

// An empty saved value counts as unset, so a variable that held an empty string comes back unset.
// The passphrase is put back only if it held a value; otherwise it stays unset, as the constructor
// left it.
TempHome::~TempHome() {
    if (saved_home_.isEmpty()) {
        qunsetenv("TAVROVPN_HOME");
    } else {
        qputenv("TAVROVPN_HOME", saved_home_);
    }
    if (!saved_passphrase_.isEmpty()) qputenv("TAVROVPN_KEY_PASSPHRASE", saved_passphrase_);
}

std::filesystem::path TempHome::path() const {
    return dir_.path().toStdString();
}

}  // namespace tavro::app::testing
