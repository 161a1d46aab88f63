// SegmentedChoice: exclusive checkable buttons joined into one bar.
#include "app/pages/segmented.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

#include "app/widgets/palette.h"
#include "app/widgets/theme.h"

namespace tavro::app {

SegmentedChoice::SegmentedChoice(QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), row_(new QHBoxLayout(this)) {
    // With an exclusive group, checking one segment unchecks the previous one, so value() finds at
    // most one checked button.
    group_->setExclusive(true);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    // restyle builds its colours from current_name, so it is handed to follow_theme instead of
    // being run here; with no segments yet it would style nothing anyway.
    follow_theme(this, [this] { restyle(); });
}

QPushButton* SegmentedChoice::add(const QString& value, const QString& label) {
    auto* button = new QPushButton(label, this);
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("segment_value", value);
    group_->addButton(button);
    row_->addWidget(button);
    segments_.push_back({value, button});
    // The first segment added starts checked, so the choice has a value as soon as it has a
    // segment; later segments start unchecked.
    if (segments_.size() == 1) button->setChecked(true);
    // Only clicked is connected, so setChecked from set_value never emits changed. Each lambda
    // keeps its own copy of the segment's value.
    connect(button, &QPushButton::clicked, this, [this, value] { Q_EMIT changed(value); });
    // Restyling on every add is needed because the corners depend on position: the previous last
    // segment loses its right-hand radius.
    restyle();
    return button;
}

void SegmentedChoice::set_value(const QString& value) {
    // button() returns null for an unknown value, which leaves the current check untouched.
    if (QPushButton* found = button(value)) found->setChecked(true);
}

QString SegmentedChoice::value() const {
    // Linear scan; if nothing is checked, the result is an empty string.
    for (const Segment& segment : segments_) {
        if (segment.button->isChecked()) return segment.value;
    }
    return {};
}

QPushButton* SegmentedChoice::button(const QString& value) const {
    for (const Segment& segment : segments_) {
        if (segment.value == value) return segment.button;
    }
    return nullptr;
}

void SegmentedChoice::restyle() {
    const QString sheet =
        QStringLiteral(
            "QPushButton { background-color: %1; color: %2; border: none; padding: 5px 10px; }"
            "QPushButton:checked { background-color: %3; color: white; }"
            "QPushButton:hover:!checked { background-color: %4; }")
            .arg(current_name(SIDEBAR), current_name(TEXT), current_name(ACCENT), current_name(ROW));
    // With three segments, index 0 gets the left radii, index 2 the right radii and index 1 none;
    // a single segment gets all four.
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        QString corners;
        if (i == 0) corners += QStringLiteral("border-top-left-radius: 6px; border-bottom-left-radius: 6px;");
        if (i + 1 == segments_.size()) {
            corners += QStringLiteral("border-top-right-radius: 6px; border-bottom-right-radius: 6px;");
        }
        QPushButton* button = segments_[i].button;
        // Each button gets the shared rules plus a second QPushButton block that adds only its own
        // corner radii.
        button->setStyleSheet(sheet + QStringLiteral("QPushButton {") + corners + QStringLiteral("}"));
        // A crowded row must not cut a label short.
        button->setMinimumWidth(button->sizeHint().width());
    }
}

}  // namespace tavro::app
