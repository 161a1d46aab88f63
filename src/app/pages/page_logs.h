// The logs page: the entries of this run's log store with a filter by kind,
// a text search, optional following of new entries and export to a file.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/log_store.h"
#include "tavro_app.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace tavro::app {

class SegmentedChoice;

class LogsPage : public Page {
    Q_OBJECT
public:
    LogsPage(QWidget* parent, TavroApp& app);

    // Redraws when the store changed since the last draw, or always when forced.
    void render(bool force) override;
    // The entries the current filter and search let through, oldest first.
    std::vector<const LogEntry*> visible() const;

    // Writes the visible entries to `path`, one per line and a final line
    // break; no value on success, else the error text (also toasted).
    std::optional<QString> export_to(const QString& path);
    // Empties the store and redraws.
    void clear_logs();

    // The filter key (a FILTERS label) in use.
    QString filter() const;

private:
    void build_toolbar(QVBoxLayout* page);
    void choose_export_file();
    QString visible_text(std::string_view line_break) const;

    SegmentedChoice* filters_ = nullptr;
    QLineEdit* search_ = nullptr;
    QCheckBox* follow_ = nullptr;
    QPlainTextEdit* view_ = nullptr;
    std::int64_t shown_version_ = -1;
};

}  // namespace tavro::app
