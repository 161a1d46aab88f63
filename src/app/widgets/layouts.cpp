// remove_items.
#include "app/widgets/layouts.h"

#include <QBoxLayout>
#include <QWidget>

namespace tavro::app {

// Items are taken from the front, so the last `keep_last` items stay. With 0, the layout is
// emptied.
void remove_items(QBoxLayout* layout, int keep_last) {
    while (layout->count() > keep_last) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // Deleting the layout item does not delete its widget.
        delete item;
    }
}

}  // namespace tavro::app
