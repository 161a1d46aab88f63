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

// A scroll column for a list that is rebuilt: rows `spacing` px apart, no
// margins except `right_margin` (room beside the scroll bar), and a closing
// stretch, so rows are inserted before the column's last item.
ScrollColumn make_scroll_list(QWidget* parent, int spacing, int right_margin = 0);

}  // namespace tavro::app
