// The main window's contents: sidebar, stacked pages, status chip and toast;
// page switching, theme and language changes.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app_notifications.h"
#include "app_pages.h"
#include "app_theme.h"
#include "main_window.h"
#include "storage/i18n.h"
#include "tavro_app.h"
#include "widgets/palette.h"
#include "widgets/text.h"
#include "widgets/theme.h"

namespace tavro::app {

namespace {

constexpr int SIDEBAR_WIDTH = 220;
// Each toast stays 3.2 s; a new toast restarts the single-shot timer, so the latest one gets the
// full time.
constexpr int TOAST_MS = 3200;

// Chooses between two literal colour strings by the current mode, for shades given inline rather
// than taken from the shared palette.
QString mode(const char* light, const char* dark) {
    return QString::fromLatin1(dark_mode() ? dark : light);
}

}  // namespace

void TavroApp::build_ui() {
    // On a rebuild the window keeps its earlier horizontal layout, since a widget holds only one
    // layout; only the first call creates it.
    auto* layout = qobject_cast<QHBoxLayout*>(window_->layout());
    if (!layout) {
        layout = new QHBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    build_sidebar();
    content_area_ = new QWidget(window_);
    auto* padding = new QVBoxLayout(content_area_);
    padding->setContentsMargins(24, 20, 24, 20);
    content_ = new QStackedWidget(content_area_);
    padding->addWidget(content_);
    layout->addWidget(sidebar_);
    // Sidebar first, so it sits on the left; stretch factor 1 gives all spare width to the content
    // area.
    layout->addWidget(content_area_, 1);
    // Must come after content_ exists, because every page is added to that stack.
    build_pages();
    if (Page* home = page(QStringLiteral("home"))) home->refresh_profiles();
    // The toast label is an older sibling than the widgets just created, so it is raised again to
    // stay on top.
    if (toast_label_) toast_label_->raise();
}

void TavroApp::build_sidebar() {
    sidebar_ = new QFrame(window_);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setFixedWidth(SIDEBAR_WIDTH);
    auto* column = new QVBoxLayout(sidebar_);
    column->setContentsMargins(16, 22, 16, 18);
    column->setSpacing(4);

    auto* title = new QLabel(QStringLiteral("TavroVPN"), sidebar_);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 22px;"));
    auto* subtitle = new QLabel(tq("acesso por identidade"), sidebar_);
    follow_theme(subtitle, [subtitle] {
        subtitle->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(current_name(MUTED)));
    });
    column->addWidget(title);
    column->addWidget(subtitle);
    column->addSpacing(18);

    for (const NavEntry& entry : NAV) {
        const QString key = QString::fromLatin1(entry.key);
        // The gateway entry appears only when an embedded gateway exists; build_pages skips the
        // same key, so buttons and pages stay in step.
        if (key == QStringLiteral("gateway") && !gateway_) continue;
        auto* button = new QPushButton(tq(entry.label), sidebar_);
        button->setObjectName(QStringLiteral("nav-") + key);
        button->setFixedHeight(38);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, key] { show(key); });
        // Keyed like pages_, so paint_nav can compare each key with current_.
        nav_buttons_[key] = button;
        column->addWidget(button);
    }
    column->addStretch(1);

    auto* chip = new QFrame(sidebar_);
    chip->setObjectName(QStringLiteral("statusChip"));
    follow_theme(chip, [chip] {
        chip->setStyleSheet(QStringLiteral("#statusChip { background-color: %1; border-radius: 10px; }")
                                .arg(mode("#d3dbe2", "#1b2127")));
    });
    auto* chip_row = new QHBoxLayout(chip);
    chip_row->setContentsMargins(12, 6, 12, 6);
    status_dot_ = new QLabel(QStringLiteral("●"), chip);
    // status_text_ is still null here, so only the dot is painted; the text label is created with
    // the state name on the next line.
    paint_status_chip(client::State::DISCONNECTED);
    status_text_ = new QLabel(state_name(client::State::DISCONNECTED), chip);
    status_text_->setStyleSheet(QStringLiteral("background: transparent;"));
    chip_row->addWidget(status_dot_);
    chip_row->addWidget(status_text_, 1);
    column->addWidget(chip);
    // Re-paints the selected entry in the new mode's colours.
    follow_theme(sidebar_, [this, sidebar = sidebar_.data()] {
        sidebar->setStyleSheet(
            QStringLiteral("#sidebar { background-color: %1; }").arg(current_name(SIDEBAR)));
        paint_nav();
    });
}

// Each label is checked on its own, because either may be missing: before it is created, or after
// destroy_ui.
void TavroApp::paint_status_chip(client::State state) {
    if (status_dot_) {
        status_dot_->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; background: transparent;")
                                       .arg(current_name(state_color(state))));
    }
    if (status_text_) status_text_->setText(state_name(state));
}

void TavroApp::build_pages() {
    // PAGE_ORDER sets the stack order; a key for which make_page returns null gets no page and no
    // pages_ entry, so show() ignores it.
    for (const char* raw_key : PAGE_ORDER) {
        const QString key = QString::fromLatin1(raw_key);
        if (key == QStringLiteral("gateway") && !gateway_) continue;
        Page* built = make_page(key, content_, *this);
        if (built == nullptr) continue;
        pages_[key] = built;
        content_->addWidget(built);
    }
}

void TavroApp::destroy_ui() {
    // Both parts are hidden and taken out of the layout at once, so the window shows nothing stale
    // while deletion waits.
    for (QWidget* part : {static_cast<QWidget*>(sidebar_), static_cast<QWidget*>(content_area_)}) {
        if (!part) continue;
        part->hide();
        if (window_ && window_->layout()) window_->layout()->removeWidget(part);
        // Later, not now: the caller may be a handler of one of these pages.
        part->deleteLater();
    }
    pages_.clear();
    nav_buttons_.clear();
    // Cleared so that paint_status_chip, page() and paint_nav find nothing until build_ui fills
    // them again.
    sidebar_ = nullptr;
    content_area_ = nullptr;
    content_ = nullptr;
    status_dot_ = nullptr;
    status_text_ = nullptr;
}

void TavroApp::rebuild_ui() {
    if (!window_) return;
    // The visible page is remembered across the rebuild, with home as the default when nothing was
    // shown.
    const QString shown = current_.isEmpty() ? QStringLiteral("home") : current_;
    destroy_ui();
    build_ui();
    // Cleared first so that, if the remembered page no longer exists, show() returns early and
    // current_ is left empty rather than naming a page that is gone.
    current_.clear();
    show(shown);
    tick();
}

// Unknown keys change nothing; a known page is refreshed before it becomes visible, and the logs
// page additionally gets render(true).
void TavroApp::show(const QString& key) {
    Page* target = page(key);
    if (target == nullptr) return;
    current_ = key;
    target->refresh();
    if (key == QStringLiteral("logs")) target->render(true);
    content_->setCurrentWidget(target);
    paint_nav();
}

void TavroApp::paint_nav() {
    // %1 is the background, %2 the text and %3 the hover colour; the chosen button passes the
    // accent as both %1 and %3, so hovering it shows no change.
    const QString base = QStringLiteral(
        "QPushButton { text-align: left; padding-left: 12px; border: none; border-radius: 8px; "
        "font-size: 14px; background-color: %1; color: %2; } QPushButton:hover { background-color: %3; }");
    const QString text = current_name(TEXT);
    const QString hover = mode("#d3dbe2", "#1f272e");
    const QString accent = current_name(ACCENT);
    for (const auto& [key, button] : nav_buttons_) {
        if (!button) continue;
        const bool chosen = key == current_;
        button->setStyleSheet(chosen ? base.arg(accent, QStringLiteral("white"), accent)
                                     : base.arg(QStringLiteral("transparent"), text, hover));
    }
}

Page* TavroApp::page(const QString& key) const {
    const auto found = pages_.find(key);
    return found == pages_.end() ? nullptr : found->second.data();
}

// The label belongs to window_, not to the sidebar or the content area, so destroy_ui leaves it
// and its timer alive across rebuilds.
void TavroApp::create_toast() {
    toast_label_ = new QLabel(window_);
    toast_label_->setObjectName(QStringLiteral("toast"));
    toast_label_->hide();
    toast_timer_ = new QTimer(this);
    toast_timer_->setSingleShot(true);
    connect(toast_timer_, &QTimer::timeout, this, [this] {
        if (toast_label_) toast_label_->hide();
    });
}

void TavroApp::toast(const QString& text) {
    QLabel* label = toast_label_.data();
    QWidget* host = window_.data();
    if (label == nullptr || host == nullptr) return;
    // Restyled on every call, so a change of mode shows on the next toast.
    label->setStyleSheet(
        QStringLiteral("#toast { background-color: %1; color: %2; border-radius: 8px; padding: 8px 4px; }")
            .arg(mode("#2b333b", "#e9eef2"), mode("white", "#111")));
    const QString blanks(3, QLatin1Char(' '));
    // The text is translated at show time; three spaces pad each side.
    label->setText(blanks + tq(text.toStdString()) + blanks);
    label->adjustSize();
    // The label is centred horizontally, with its bottom at 97% of the window height: for example,
    // a window of 800×600 and a label of 200×40 give x = 300 and y = 582 − 40 = 542; std::max
    // keeps a label larger than the window at the edge.
    const int x = (host->width() - label->width()) / 2;
    const int y = static_cast<int>(host->height() * 0.97) - label->height();
    label->move(std::max(0, x), std::max(0, y));
    label->show();
    label->raise();
    if (toast_timer_) toast_timer_->start(TOAST_MS);
}

void TavroApp::apply_theme() {
    dark_ = theme_is_dark(settings_.theme);
    apply_palette(dark_);  // widgets that follow the theme restyle themselves
}

void TavroApp::apply_language() {
    // The UI is rebuilt so that texts translated with tq while building pick up the new language;
    // the toast comes after the rebuild and is translated too.
    i18n::set_language(i18n::resolve(settings_.language));
    rebuild_ui();
    toast(QStringLiteral("Idioma alterado."));
}

}  // namespace tavro::app
