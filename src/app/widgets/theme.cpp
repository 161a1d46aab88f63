// The appearance mode and the per-widget restyling hook of theme.h.
#include "app/widgets/theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>
#include <utility>

namespace tavro::app {

namespace {

constexpr int DARK_LIGHTNESS = 128;

// A child of the themed widget that watches it; it dies with the widget.
class ThemeFollower : public QObject {
public:
    explicit ThemeFollower(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    void set_apply(std::function<void()> apply) { apply_ = std::move(apply); }
    void apply() const {
        if (apply_) apply_();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange) apply();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> apply_;
};

}  // namespace

bool dark_mode() {
    if (QGuiApplication::instance() == nullptr) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < DARK_LIGHTNESS;
}

QColor current(ColorPair pair) {
    return pair.color(dark_mode());
}

QString current_name(ColorPair pair) {
    return QString::fromLatin1(pair.name(dark_mode()));
}

void follow_theme(QWidget* widget, std::function<void()> apply) {
    ThemeFollower* follower = nullptr;
    for (QObject* child : widget->children()) {
        if ((follower = dynamic_cast<ThemeFollower*>(child)) != nullptr) break;
    }
    if (follower == nullptr) follower = new ThemeFollower(widget);
    follower->set_apply(std::move(apply));
    follower->apply();
}

}  // namespace tavro::app
