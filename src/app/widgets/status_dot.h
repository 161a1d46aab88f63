// The round status disc of the home page: a ring and a disc in the state's
// colour with a white padlock, redrawn in the current mode on every update.
#pragma once

#include <QRectF>
#include <QWidget>

#include "client/connection_state.h"

namespace tavro::app {

// Where each part of the disc goes on a square canvas of a given size.
struct StatusDotGeometry {
    QRectF ring;     // bounding box of the ring's ellipse
    int ring_width;  // line width of the ring
    QRectF disc;     // bounding box of the filled disc
    QRectF body;     // the padlock's body
    QRectF shackle;  // ellipse whose upper half is the shackle
    int shackle_width;
};

StatusDotGeometry status_dot_geometry(int size);

class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(QWidget* parent = nullptr, int size = 120);

    // Takes the colours of the current mode and redraws.
    void set_state(client::State state);
    client::State state() const { return state_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
    client::State state_ = client::State::DISCONNECTED;
    bool dark_ = false;
};

}  // namespace tavro::app
