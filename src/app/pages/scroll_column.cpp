// make_scroll_column.
#include "app/pages/scroll_column.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tavro::app {

// The area holds one body widget whose vertical layout is returned as the column. The transparent
// sheet applies to the area and to the body, which it matches by the object name set below.
ScrollColumn make_scroll_column(QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // Resizable content makes the body follow the viewport's width, so rows fill the visible
    // width.
    area->setWidgetResizable(true);
    area->setStyleSheet(QStringLiteral("QScrollArea, QWidget#scroll_body { background: transparent; }"));
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("scroll_body"));
    auto* column = new QVBoxLayout(body);
    area->setWidget(body);
    area->viewport()->setAutoFillBackground(false);
    return {area, column};
}

ScrollColumn make_scroll_list(QWidget* parent, int spacing, int right_margin) {
    ScrollColumn scroll = make_scroll_column(parent);
    scroll.column->setContentsMargins(0, 0, right_margin, 0);
    scroll.column->setSpacing(spacing);
    // The closing stretch keeps rows packed at the top, so callers insert new rows before this
    // last item.
    scroll.column->addStretch(1);
    return scroll;
}

}  // namespace tavro::app
