// Layout of PageHeader.
#include "app/widgets/page_header.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/widgets/styles.h"
#include "app/widgets/text.h"

namespace tavro::app {

namespace {
// Pixel width beyond which the subtitle wraps onto further lines.
constexpr int SUBTITLE_WRAP = 760;
}

PageHeader::PageHeader(QWidget* parent, const QString& title, const QString& subtitle)
    : QWidget(parent), title_(new QLabel(tq(title.toStdString()), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    style_label(title_, 22, true);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(title_);
    // Without a subtitle, subtitle_ stays null and only the title is laid out.
    if (subtitle.isEmpty()) return;
    subtitle_ = new QLabel(tq(subtitle.toStdString()), this);
    // Pixel size 0 keeps the inherited font size, so only the muted colour changes.
    style_label(subtitle_, 0, false, MUTED);
    subtitle_->setWordWrap(true);
    // Word wrap together with this maximum keeps each subtitle line at most 760 px wide.
    subtitle_->setMaximumWidth(SUBTITLE_WRAP);
    subtitle_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(subtitle_);
}

}  // namespace tavro::app
