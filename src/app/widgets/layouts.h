// Emptying a list layout whose rows may be running one of their own signals.
#pragma once

class QBoxLayout;

namespace tavro::app {

// Removes every item but the last `keep_last` (a closing stretch). Widgets are
// detached at once and destroyed later, since the click that triggered the
// rebuild may still be on a button of one of them.
void remove_items(QBoxLayout* layout, int keep_last = 1);

}  // namespace tavro::app
