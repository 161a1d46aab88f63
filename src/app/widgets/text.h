// Translated interface texts as Qt strings: every text the widgets show goes
// through the translation table first.
#pragma once

#include <QString>
#include <initializer_list>
#include <string_view>

#include "storage/i18n.h"

namespace tavro::app {

// i18n::t for widgets: the key translated into the current language.
inline QString tq(std::string_view key, std::initializer_list<i18n::NamedArg> args = {}) {
    return QString::fromStdString(i18n::t(key, args));
}

inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tavro::app
