// Driving modal dialogs from a test: the action runs inside the dialog's own
// event loop once the dialog is up. The driver is disarmed when it goes out of
// scope, so code that opens no dialog leaves nothing pending behind.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <functional>

namespace tavro::app::testing {

class DialogDriver {
public:
    // Arms `act` for the next modal dialog; then run the code that opens it.
    explicit DialogDriver(std::function<void(QDialog*)> act);
    bool acted() const { return acted_; }

private:
    void poll();

    std::function<void(QDialog*)> act_;
    QTimer timer_;
    int polls_left_ = 200;
    bool acted_ = false;
};

// A named part of a dialog, such as "ok", "cancel", "message" or "error".
template <class T>
T* dialog_part(QDialog* dialog, const char* name) {
    return dialog->findChild<T*>(QLatin1String(name));
}

}  // namespace tavro::app::testing
