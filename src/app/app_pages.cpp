// Page construction, by sidebar key.
#include "app_pages.h"

#include "pages/page_about.h"
#include "pages/page_gateway.h"
#include "pages/page_home.h"
#include "pages/page_identity.h"
#include "pages/page_logs.h"
#include "pages/page_servers.h"
#include "pages/page_settings.h"
#include "tavro_app.h"
#include "widgets/text.h"

namespace tavro::app {

// Searches NAV linearly by key; an unknown key comes back unchanged, so a missing table entry
// shows its raw key instead of failing.
QString nav_label(const QString& key) {
    for (const NavEntry& entry : NAV) {
        if (key == QLatin1String(entry.key)) return tq(entry.label);
    }
    return key;
}

Page* make_page(const QString& key, QWidget* content, TavroApp& app) {
    if (key == QLatin1String("home")) return new HomePage(content, app);
    if (key == QLatin1String("servers")) return new ServersPage(content, app);
    if (key == QLatin1String("identity")) return new IdentityPage(content, app);
    if (key == QLatin1String("settings")) return new SettingsPage(content, app);
    if (key == QLatin1String("logs")) return new LogsPage(content, app);
    if (key == QLatin1String("about")) return new AboutPage(content, app);
    // The gateway page needs the embedded gateway, so without one this returns null just as for an
    // unknown key, and callers must check for null.
    if (key == QLatin1String("gateway") && app.gateway() != nullptr) {
        return new GatewayPage(content, app, *app.gateway());
    }
    return nullptr;
}

}  // namespace tavro::app
