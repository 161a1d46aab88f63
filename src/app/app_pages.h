// The sidebar's table of pages and the construction of each page.
#pragma once

#include <QString>
#include <array>

class QWidget;

namespace tavro::app {

class Page;
class TavroApp;

struct NavEntry {
    const char* key;
    const char* label;  // translation key
};

// Sidebar order.
inline constexpr std::array<NavEntry, 7> NAV = {{
    {"home", "Início"},
    {"servers", "Servidores"},
    {"identity", "Identidade"},
    {"settings", "Configurações"},
    {"logs", "Registros"},
    {"gateway", "Gateway local"},
    {"about", "Sobre"},
}};

// Construction order; "gateway" only with an embedded gateway.
inline constexpr std::array<const char*, 7> PAGE_ORDER = {"home", "servers", "identity", "settings",
                                                          "logs", "about",   "gateway"};

// The translated sidebar label of a page (the key itself when unknown).
QString nav_label(const QString& key);

// The page for `key`, constructed in `content` (the stacked content area);
// null for an unknown key or "gateway" without a gateway.
Page* make_page(const QString& key, QWidget* content, TavroApp& app);

}  // namespace tavro::app
