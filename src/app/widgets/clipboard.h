// Copying a text to the system clipboard from the GUI thread.
#pragma once

#include <QString>

class QWidget;

namespace tavro::app {

// Replaces the clipboard's content and lets pending window events run, so the
// clipboard is ours before the caller goes on.
void copy_to_clipboard(QWidget* widget, const QString& text);

}  // namespace tavro::app
