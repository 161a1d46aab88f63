// A segmented choice: a row of exclusive toggle buttons, one per value, that
// reports the value the user picks. Used for filters, modes, theme and language.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QButtonGroup;
class QHBoxLayout;
class QPushButton;

namespace tavro::app {

class SegmentedChoice : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedChoice(QWidget* parent = nullptr);

    // `label` is shown as given (callers translate); `value` is what value() returns.
    QPushButton* add(const QString& value, const QString& label);
    // Checks the segment of `value`; unknown values leave the choice as it is.
    // Never emits changed().
    void set_value(const QString& value);
    QString value() const;
    QPushButton* button(const QString& value) const;

Q_SIGNALS:
    // Only for the user's clicks.
    void changed(const QString& value);

private:
    void restyle();

    struct Segment {
        QString value;
        QPushButton* button;
    };
    std::vector<Segment> segments_;
    QButtonGroup* group_;
    QHBoxLayout* row_;
};

}  // namespace tavro::app
