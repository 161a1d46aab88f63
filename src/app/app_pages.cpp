// Page construction. Pages not written yet are a plain page with their title,
// so that navigation already works.
#include "app_pages.h"

#include <QLabel>
#include <QVBoxLayout>

#include "pages/page_identity.h"
#include "pages/page_logs.h"
#include "pages/page_servers.h"
#include "pages/page_settings.h"
#include "tavro_app.h"
#include "widgets/text.h"

namespace tavro::app {

namespace {

class TitledPage : public Page {
public:
    TitledPage(QWidget* parent, TavroApp& app, const QString& title) : Page(parent, app) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* heading = new QLabel(title, this);
        heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 22px;"));
        layout->addWidget(heading);
        layout->addStretch(1);
    }
};

}  // namespace

QString nav_label(const QString& key) {
    for (const NavEntry& entry : NAV) {
        if (key == QLatin1String(entry.key)) return tq(entry.label);
    }
    return key;
}

Page* make_page(const QString& key, QWidget* content, TavroApp& app) {
    if (key == QStringLiteral("servers")) return new ServersPage(content, app);
    if (key == QStringLiteral("identity")) return new IdentityPage(content, app);
    if (key == QStringLiteral("settings")) return new SettingsPage(content, app);
    if (key == QStringLiteral("logs")) return new LogsPage(content, app);
    return new TitledPage(content, app, nav_label(key));
}

}  // namespace tavro::app
