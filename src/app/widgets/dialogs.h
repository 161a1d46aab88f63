// The modal dialogs every page uses. They block the caller while the event
// loop keeps running, sit one third down over the parent's window, and treat
// closing the window as cancelling. Titles and messages are translation keys.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace tavro::app {

// True only when the ok button was pressed. No keyboard shortcut confirms.
bool confirm(QWidget* parent, const QString& title, const QString& message,
             const QString& ok_text = QStringLiteral("Confirmar"), bool danger = false);

// The password exactly as typed (possibly empty), or none when cancelled.
// With `confirm_twice` it asks twice and insists on 8 characters and a match.
std::optional<QString> ask_password(QWidget* parent, const QString& title, const QString& message,
                                    bool confirm_twice = false);

// The entry's text without surrounding white space, or none when cancelled.
std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& message,
                                const QString& initial = {});

// A message (passed through translate_error) with one OK button.
void info(QWidget* parent, const QString& title, const QString& message);

}  // namespace tavro::app
