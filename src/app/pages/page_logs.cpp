// Layout, drawing and export of the logs page.
#include "app/pages/page_logs.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/pages/log_filter.h"
#include "app/pages/segmented.h"
#include "app/pages/user_files.h"
#include "app/widgets/page_header.h"
#include "app/widgets/palette.h"
#include "app/widgets/styles.h"
#include "app/widgets/text.h"

namespace tavro::app {

// The text view gets stretch 1 and fills the height left below the header and the toolbar.
LogsPage::LogsPage(QWidget* parent, TavroApp& app) : Page(parent, app) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageHeader(this, QStringLiteral("Registros"),
                                   QStringLiteral("Eventos desta sessão do aplicativo.")));
    page->addSpacing(12);
    build_toolbar(page);
    page->addSpacing(8);

    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("log_view"));
    view_->setReadOnly(true);
    view_->setFont(mono_font());
    view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaking anywhere when a word does not fit keeps long unbroken tokens from overflowing the
    // width.
    view_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    page->addWidget(view_, 1);
}

void LogsPage::build_toolbar(QVBoxLayout* page) {
    auto* bar = new QHBoxLayout();
    bar->setSpacing(8);
    filters_ = new SegmentedChoice(this);
    filters_->setObjectName(QStringLiteral("filters"));
    // Each filter uses its untranslated label as the key and its translation as the visible text,
    // so filter() returns a FILTERS label whatever the display language.
    for (const LogFilter& filter : FILTERS) filters_->add(qs(filter.label), tq(filter.label));
    // Filter and search changes force a redraw because they do not bump the store's version, which
    // alone would make render skip.
    connect(filters_, &SegmentedChoice::changed, this, [this] { render(true); });

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setFixedWidth(180);
    search_->setPlaceholderText(tq("Buscar…"));
    connect(search_, &QLineEdit::textChanged, this, [this] { render(true); });

    follow_ = new QCheckBox(tq("Acompanhar"), this);
    follow_->setObjectName(QStringLiteral("follow"));
    // Checked from the start, so each redraw scrolls to the newest entry until the user unchecks
    // it.
    follow_->setChecked(true);

    auto* clear = new QPushButton(tq("Limpar"), this);
    clear->setObjectName(QStringLiteral("clear"));
    clear->setFixedWidth(80);
    style_button(clear, ButtonStyle::outline);
    connect(clear, &QPushButton::clicked, this, &LogsPage::clear_logs);

    auto* save = new QPushButton(tq("Exportar"), this);
    save->setObjectName(QStringLiteral("export"));
    save->setFixedWidth(90);
    connect(save, &QPushButton::clicked, this, &LogsPage::choose_export_file);

    bar->addWidget(filters_);
    bar->addWidget(search_);
    bar->addStretch(1);
    bar->addWidget(follow_);
    bar->addWidget(clear);
    bar->addWidget(save);
    page->addLayout(bar);
}

QString LogsPage::filter() const {
    return filters_->value();
}

std::vector<const LogEntry*> LogsPage::visible() const {
    // The search text is trimmed before matching, so leading or trailing spaces in the box do not
    // narrow the results.
    const std::string chosen = filter().toStdString();
    const QString search = search_->text().trimmed();
    std::vector<const LogEntry*> shown;
    for (const LogEntry& entry : app_.logs().entries()) {
        if (matches(entry, chosen, search)) shown.push_back(&entry);
    }
    return shown;
}

// The separator goes only between entries: three entries joined with "\n" give two breaks and none
// at the end. No entries give an empty string.
QString LogsPage::visible_text(std::string_view line_break) const {
    QString text;
    const QString separator = qs(line_break);
    for (const LogEntry* entry : visible()) {
        if (!text.isEmpty()) text += separator;
        text += format_entry(*entry);
    }
    return text;
}

void LogsPage::render(bool force) {
    // shown_version_ starts at -1, so the first unforced call draws whenever the store's version
    // differs from that.
    const auto version = static_cast<std::int64_t>(app_.logs().version());
    if (!force && version == shown_version_) return;
    shown_version_ = version;
    QScrollBar* scroll = view_->verticalScrollBar();
    // The position is read before setPlainText, because replacing the text resets the scroll bar.
    const int kept_position = scroll->value();
    const QString text = visible_text("\n");
    view_->setPlainText(text.isEmpty() ? tq("Nenhum registro.") : text);
    // Not following: stay where the reader was instead of jumping to the top.
    scroll->setValue(follow_->isChecked() ? scroll->maximum() : kept_position);
}

void LogsPage::clear_logs() {
    app_.logs().clear();
    render(true);
}

// Uses the platform's line break and adds one after the last entry, which visible_text leaves off.
// The toast shows either the success text or the same error that is returned.
std::optional<QString> LogsPage::export_to(const QString& path) {
    const std::string_view line_break = native_line_break();
    QString text = visible_text(line_break);
    text += qs(line_break);
    auto failure = write_user_file(path, text.toStdString());
    app_.toast(failure ? *failure : QStringLiteral("Registros exportados."));
    return failure;
}

void LogsPage::choose_export_file() {
    // The quoted parts are literal, so the proposed name is "tavrovpn-", the local date and time,
    // then ".log".
    const QString proposed =
        QDateTime::currentDateTime().toString(QStringLiteral("'tavrovpn-'yyyyMMdd-HHmmss'.log'"));
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("log"));
    dialog.setNameFilters({QStringLiteral("Log (*.log)"), QStringLiteral("Texto (*.txt)")});
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    export_to(dialog.selectedFiles().constFirst());
}

}  // namespace tavro::app
