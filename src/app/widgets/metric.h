// A metric tile: muted title, large value and a muted sub-line that keeps the
// tile's height when it is empty.
#pragma once

#include <QString>

#include "app/widgets/card.h"

class QLabel;

namespace tavro::app {

class Metric : public Card {
    Q_OBJECT
public:
    // The title is a translation key; values are shown as given.
    Metric(QWidget* parent, const QString& title);

    void set(const QString& value, const QString& sub = QStringLiteral(" "));

    QString value() const;
    QString sub() const;

private:
    QLabel* value_;
    QLabel* sub_;
};

}  // namespace tavro::app
