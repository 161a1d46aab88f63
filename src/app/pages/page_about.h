// The "Sobre" page: program name and version, the cryptography it uses, the
// open-source components of this build with their licences, and where it runs.
#pragma once

#include <QString>
#include <vector>

#include "tavro_app.h"

class QVBoxLayout;

namespace tavro::app {

struct AboutRow {
    QString label;  // translation key
    QString value;  // translation key or literal text
};

// The open-source components this program is built with, "{version} · {licence}".
std::vector<AboutRow> open_source_rows();

// The toolkit it runs on and the operating system.
std::vector<AboutRow> environment_rows();

class AboutPage : public Page {
    Q_OBJECT
public:
    AboutPage(QWidget* parent, TavroApp& app);

private:
    void add_card(QVBoxLayout* page, const QString& title, const std::vector<AboutRow>& rows);
};

}  // namespace tavro::app
