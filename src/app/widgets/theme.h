// Light or dark appearance for our own widgets. The mode follows the
// application palette (dark when its window colour is dark), so widgets that
// draw pair colours restyle whenever the shell installs a new palette.
#pragma once

#include <QColor>
#include <QString>
#include <functional>

#include "app/widgets/palette.h"

class QWidget;

namespace tavro::app {

// GUI thread only; light when there is no application object.
bool dark_mode();

// The colour of a pair in the current mode.
QColor current(ColorPair pair);
QString current_name(ColorPair pair);

// Runs `apply` now and again after every change of the application palette,
// for as long as `widget` lives. A second call on the same widget replaces
// the first one's function.
void follow_theme(QWidget* widget, std::function<void()> apply);

}  // namespace tavro::app
