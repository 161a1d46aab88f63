// Layout of the Metric tile.
#include "app/widgets/metric.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/widgets/styles.h"
#include "app/widgets/text.h"

namespace tavro::app {

// The value shows a dash until the first set().
Metric::Metric(QWidget* parent, const QString& title)
    : Card(parent),
      value_(new QLabel(QStringLiteral("—"), this)),
      sub_(new QLabel(QStringLiteral(" "), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(0);
    // The title is translated once, here.
    auto* title_label = new QLabel(tq(title.toStdString()), this);
    style_label(title_label, 12, false, MUTED);
    style_label(value_, 20, true);
    style_label(sub_, 11, false, MUTED);
    // The three labels stack left-aligned with no spacing between them.
    for (QLabel* label : {title_label, value_, sub_}) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(label);
    }
}

// Leaving out `sub` resets the sub-line to a single space rather than clearing it.
void Metric::set(const QString& value, const QString& sub) {
    value_->setText(value);
    sub_->setText(sub);
}

QString Metric::value() const {
    return value_->text();
}

QString Metric::sub() const {
    return sub_->text();
}

}  // namespace tavro::app
