// A frameless, transparent scroll area around one column of content, so the
// cards inside sit directly on the page background.
#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace tavro::app {

struct ScrollColumn {
    QScrollArea* area;
    QVBoxLayout* column;  // lay the content out here
};

ScrollColumn make_scroll_column(QWidget* parent);

}  // namespace tavro::app
