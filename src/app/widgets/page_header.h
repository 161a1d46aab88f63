// The title block at the top of every page: a large bold title and an
// optional muted subtitle.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace tavro::app {

class PageHeader : public QWidget {
    Q_OBJECT
public:
    // Both texts are translation keys.
    PageHeader(QWidget* parent, const QString& title, const QString& subtitle = {});

    QLabel* title_label() const { return title_; }
    QLabel* subtitle_label() const { return subtitle_; }  // null without a subtitle

private:
    QLabel* title_;
    QLabel* subtitle_ = nullptr;
};

}  // namespace tavro::app
