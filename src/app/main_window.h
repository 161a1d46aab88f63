// The top-level window of the desktop application. Its close button is routed
// to the shell, which decides between hiding to the tray and quitting.
#pragma once

#include <QCloseEvent>
#include <QWidget>
#include <functional>
#include <utility>

namespace tavro::app {

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(std::function<void()> on_close_request)
        : on_close_request_(std::move(on_close_request)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (on_close_request_) on_close_request_();
    }

private:
    std::function<void()> on_close_request_;
};

}  // namespace tavro::app
