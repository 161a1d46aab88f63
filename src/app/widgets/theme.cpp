// The appearance mode and the per-widget restyling hook of theme.h.
#include "app/widgets/theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <set>
#include <utility>

namespace tavro::app {

namespace {

constexpr int DARK_LIGHTNESS = 128;

// A child of the themed widget; it dies with it.
class ThemeFollower : public QObject {
public:
    explicit ThemeFollower(QWidget* widget);
    ~ThemeFollower() override;
    void set_apply(std::function<void()> apply) { apply_ = std::move(apply); }
    void apply() const {
        if (apply_) apply_();
    }

private:
    std::function<void()> apply_;
};

// Watches the application object for palette changes and tells every follower.
// One global filter costs a type comparison per event, whatever the number of
// themed widgets.
class ThemeHub : public QObject {
public:
    // Created on first use; null without an application object.
    static ThemeHub* instance() {
        QCoreApplication* application = QCoreApplication::instance();
        if (current().isNull() && application != nullptr) {
            current() = new ThemeHub();
            current()->setParent(application);  // dies with the application
            application->installEventFilter(current());
        }
        return current();
    }
    // The hub if there is one; never creates it.
    static ThemeHub* existing() { return current(); }
    void add(ThemeFollower* follower) { followers_.insert(follower); }
    void remove(ThemeFollower* follower) { followers_.erase(follower); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()) {
            const std::set<ThemeFollower*> now = followers_;  // an apply may add or remove followers
            for (ThemeFollower* follower : now) {
                if (followers_.count(follower) != 0) follower->apply();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static QPointer<ThemeHub>& current() {
        static QPointer<ThemeHub> hub;
        return hub;
    }

    std::set<ThemeFollower*> followers_;
};

ThemeFollower::ThemeFollower(QWidget* widget) : QObject(widget) {
    if (ThemeHub* hub = ThemeHub::instance()) hub->add(this);
}

ThemeFollower::~ThemeFollower() {
    if (ThemeHub* hub = ThemeHub::existing()) hub->remove(this);
}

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
