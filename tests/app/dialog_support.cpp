// DialogDriver: polls, boundedly, for the application's modal dialog.
#include "dialog_support.h"

#include <QApplication>
#include <QTest>
#include <utility>

namespace tavro::app::testing {

// The 5 ms timer fires from whichever event loop is running, including a modal dialog's exec(),
// which is how the action runs while the dialog is up.
DialogDriver::DialogDriver(std::function<void(QDialog*)> act) : act_(std::move(act)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

void DialogDriver::poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
        // 200 empty polls at 5 ms allow about a second before the test fails.
        if (--polls_left_ <= 0) {
            timer_.stop();
            QTest::qFail("no dialog opened", __FILE__, __LINE__);
        }
        return;
    }
    // Stopped before act_, so no further poll runs while the action closes the dialog.
    timer_.stop();
    acted_ = true;
    act_(dialog);
}

}  // namespace tavro::app::testing
