/*
 * Paints the held chart across the whole widget rectangle on each paint event, with no background
 * erased beforehand.
 */
#include "platform/chart/chartview.h"

#include <QPainter>

namespace vesk::chart {

ChartView::ChartView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    content.paint(painter, rect());
}

} // namespace vesk::chart
