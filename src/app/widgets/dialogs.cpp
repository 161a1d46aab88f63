// The modal dialogs of dialogs.h, built on one small frame that places the
// dialog, runs it modally and survives the parent going away meanwhile.
#include "app/widgets/dialogs.h"

#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/widgets/formatting.h"
#include "app/widgets/palette.h"
#include "app/widgets/styles.h"
#include "app/widgets/text.h"

namespace tavro::app {

namespace {

// The shared width of the OK and Cancel buttons in the entry dialogs and of the single OK button
// in info.
constexpr int ENTRY_BUTTON_WIDTH = 100;

// tq takes a std::string, so the untranslated text is itself the lookup key.
QString translated(const QString& key) {
    return tq(key.toStdString());
}

// Rounds toward negative infinity, unlike /, when a dialog is larger than its window. For example,
// floor_div(-7, 2) is -4, while -7 / 2 is -3.
int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// A word-wrapped label no wider than `wrap` pixels and no wider than its text.
QLabel* wrapped_label(QWidget* parent, const QString& text, int wrap) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("message"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QFontMetrics metrics(label->font());
    // The width is the widest explicit line plus 2 px, capped at wrap. A short message stays
    // narrow, and a long line wraps at wrap.
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    label->setFixedWidth(std::min(wrap, widest + 2));
    return label;
}

// One dialog window on the heap: the parent's window owns it, so it dies with
// that window even while it is still running.
class DialogFrame {
public:
    // The dialog is parented to the top-level window, not to the widget, so Qt deletes it along
    // with that window. alive_ notices when that happens.
    DialogFrame(QWidget* parent, const QString& title)
        : owner_(parent != nullptr ? parent->window() : nullptr),
          dialog_(new QDialog(owner_)),
          alive_(dialog_) {
        dialog_->setWindowTitle(translated(title));
        dialog_->setWindowModality(Qt::ApplicationModal);
        layout_ = new QVBoxLayout(dialog_);
        layout_->setContentsMargins(20, 18, 20, 16);
        layout_->setSpacing(10);
        layout_->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
    }
    DialogFrame(const DialogFrame&) = delete;
    DialogFrame& operator=(const DialogFrame&) = delete;
    // Deletes the dialog only if it still exists. If the owner already destroyed it, alive_ is
    // null and deleting nullptr does nothing, so nothing is deleted twice.
    ~DialogFrame() { delete alive_.data(); }

    QDialog* dialog() const { return dialog_; }

    void add(QWidget* widget, Qt::Alignment alignment = {}) { layout_->addWidget(widget, 0, alignment); }

    QLabel* add_message(const QString& text, int wrap) {
        QLabel* label = wrapped_label(dialog_, text, wrap);
        add(label);
        return label;
    }

    QHBoxLayout* add_button_row() {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        layout_->addLayout(row);
        return row;
    }

    QPushButton* make_button(const QString& text, ButtonStyle style, const char* name) {
        auto* button = new QPushButton(text, dialog_);
        button->setObjectName(QLatin1String(name));
        // With autoDefault off, only a button explicitly made default reacts to Return.
        button->setAutoDefault(false);
        style_button(button, style);
        return button;
    }

    // True when accepted; a dialog destroyed with its parent counts as cancelled.
    bool run() {
        place();
        const int result = dialog_->exec();
        // alive_ is checked after exec returns, so a dialog whose window vanished never reports
        // acceptance.
        return !alive_.isNull() && result == QDialog::Accepted;
    }

private:
    // Centred horizontally, one third down over the parent's window; runs
    // before the event loop, so the owner is still there.
    void place() {
        // adjustSize runs first so the size reflects the content before centring. With no owner,
        // placement is left to Qt. For example, a 400×150 dialog over an 800×600 window at (100,
        // 50) lands at (300, 200). Negative results are clamped to 0.
        dialog_->adjustSize();
        if (owner_ == nullptr) return;
        const QPoint origin = owner_->mapToGlobal(QPoint(0, 0));
        const int x = origin.x() + floor_div(owner_->width() - dialog_->width(), 2);
        const int y = origin.y() + floor_div(owner_->height() - dialog_->height(), 3);
        dialog_->move(std::max(0, x), std::max(0, y));
    }

    QWidget* owner_;
    QDialog* dialog_;          // for building; may be gone once run() starts
    QPointer<QDialog> alive_;  // null once the owner took the dialog with it
    QVBoxLayout* layout_;
};

// "Cancelar" left of "OK", right-aligned; Return presses "OK".
QPushButton* add_entry_buttons(DialogFrame& frame) {
    QHBoxLayout* row = frame.add_button_row();
    row->addStretch(1);
    QPushButton* cancel = frame.make_button(tq("Cancelar"), ButtonStyle::outline, "cancel");
    QPushButton* ok = frame.make_button(QStringLiteral("OK"), ButtonStyle::plain, "ok");
    for (QPushButton* button : {cancel, ok}) {
        button->setFixedWidth(ENTRY_BUTTON_WIDTH);
        row->addWidget(button);
    }
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, frame.dialog(), &QDialog::reject);
    return ok;
}

QLineEdit* password_entry(QWidget* parent, const char* name, const char* placeholder) {
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(QLatin1String(name));
    entry->setEchoMode(QLineEdit::Password);
    // Code point 8226 is the bullet "•".
    entry->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));  // "•"
    entry->setPlaceholderText(tq(placeholder));
    entry->setFixedWidth(340);
    return entry;
}

}  // namespace

// Wraps the message at 380 px. The OK button uses the danger style when asked. OK accepts and
// Cancel rejects, and neither button is made default.
bool confirm(QWidget* parent, const QString& title, const QString& message, const QString& ok_text,
             bool danger) {
    DialogFrame frame(parent, title);
    frame.add_message(translated(message), 380);
    QHBoxLayout* row = frame.add_button_row();
    row->addStretch(1);
    QPushButton* cancel = frame.make_button(tq("Cancelar"), ButtonStyle::outline, "cancel");
    QPushButton* ok =
        frame.make_button(translated(ok_text), danger ? ButtonStyle::danger : ButtonStyle::plain, "ok");
    row->addWidget(cancel);
    row->addWidget(ok);
    QObject::connect(cancel, &QPushButton::clicked, frame.dialog(), &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, frame.dialog(), &QDialog::accept);
    return frame.run();
}

// Returns the untrimmed first entry, or nullopt on cancel or when the window died with the dialog
// open.
std::optional<QString> ask_password(QWidget* parent, const QString& title, const QString& message,
                                    bool confirm_twice) {
    DialogFrame frame(parent, title);
    QDialog* dialog = frame.dialog();
    frame.add_message(translated(message), 360);
    QLineEdit* first = password_entry(dialog, "password", "Senha (mín. 8 caracteres)");
    frame.add(first);
    QLineEdit* second = nullptr;
    if (confirm_twice) {
        second = password_entry(dialog, "password_repeat", "Repita a senha");
        frame.add(second);
    }
    auto* error = new QLabel(dialog);
    error->setObjectName(QStringLiteral("error"));
    style_label(error, 0, false, RED);
    frame.add(error);
    QPushButton* ok = add_entry_buttons(frame);
    QObject::connect(ok, &QPushButton::clicked, dialog, [=] {
        // The 8-character minimum applies only in the two-entry form and counts code points, so a
        // password with one emoji among eight characters counts as 8. A failed check keeps the
        // dialog open with the error shown.
        if (confirm_twice && first->text().toUcs4().size() < 8) {
            error->setText(tq("Use ao menos 8 caracteres."));
        } else if (second != nullptr && second->text() != first->text()) {
            error->setText(tq("As senhas não conferem."));
        } else {
            dialog->accept();
        }
    });
    first->setFocus();
    if (!frame.run()) return std::nullopt;
    // The entry is read only after a true run(), which proves the dialog and its children still
    // exist.
    return first->text();
}

std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& message,
                                const QString& initial) {
    DialogFrame frame(parent, title);
    frame.add_message(translated(message), 460);
    auto* entry = new QLineEdit(initial, frame.dialog());
    entry->setObjectName(QStringLiteral("text"));
    entry->setFixedWidth(460);
    frame.add(entry);
    QPushButton* ok = add_entry_buttons(frame);
    QObject::connect(ok, &QPushButton::clicked, frame.dialog(), &QDialog::accept);
    entry->setFocus();
    if (!frame.run()) return std::nullopt;
    // Trimmed text is returned. A cleared entry gives an empty string, not nullopt.
    return entry->text().trimmed();
}

void info(QWidget* parent, const QString& title, const QString& message) {
    DialogFrame frame(parent, title);
    // The message goes through translate_error rather than translated, and the result of run() is
    // ignored.
    frame.add_message(translate_error(message), 400);
    QPushButton* ok = frame.make_button(QStringLiteral("OK"), ButtonStyle::plain, "ok");
    ok->setFixedWidth(ENTRY_BUTTON_WIDTH);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, frame.dialog(), &QDialog::accept);
    frame.add(ok, Qt::AlignHCenter);
    frame.run();
}

}  // namespace tavro::app
