// copy_to_clipboard.
#include "app/widgets/clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

namespace tavro::app {

// The widget argument is unused. Clearing first and then running the event loop lets the platform
// register the new owner before the caller continues.
void copy_to_clipboard(QWidget* /*widget*/, const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    QCoreApplication::processEvents();
}

}  // namespace tavro::app
