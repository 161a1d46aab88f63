// A rounded panel painted in the card colour of the current mode; the base of
// tiles, list rows and the pages' sections.
#pragma once

#include <QFrame>

#include "app/widgets/palette.h"

namespace tavro::app {

class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr, ColorPair background = CARD, int radius = 12);

    void set_background(ColorPair background);
    void set_radius(int radius);
    // Width 0 removes the border.
    void set_border(int width, ColorPair color = ACCENT);

    ColorPair background() const { return background_; }
    int border_width() const { return border_width_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorPair background_;
    int radius_;
    int border_width_ = 0;
    ColorPair border_color_ = ACCENT;
};

}  // namespace tavro::app
