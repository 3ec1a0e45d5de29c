/*
 * Repaints call the owner's painting callback; without one, nothing is drawn.
 */
#include "platform/ui/paintbox.h"

#include <QPainter>

namespace vesk::ui {

void PaintBox::paintEvent(QPaintEvent*) {
    if (!onPaint) return;
    QPainter painter(this);
    onPaint(painter);
}

} // namespace vesk::ui
