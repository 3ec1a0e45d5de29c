// The chart painting 10,000 points onto a 1280 x 800 bitmap, title, legend and
// axes included, against the same QPainter drawing just the same shapes
// directly, antialiased and with the pens the chart uses:
//   chart_line  a line series against its segments in one drawLines call;
//   chart_bar   a bar series (marks hidden) against its rectangles in one drawRects call;
//   chart_area  an area series against one polygon down to the base line.

#include "platform/chart/chart.h"

#include "compare.h"

#include <QApplication>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace vesk;
using namespace vesk::bench;

constexpr int pointCount = 10000;
constexpr int rounds = 20;
const QSize size(1280, 800);

double valueAt(int i) {
    return 50 + 40 * std::sin(i / 300.0) + (i * 7919 % 97) / 10.0;
}

void fill(chart::Chart& target, chart::SeriesKind kind) {
    target.title = {"10.000 Punkte"};
    chart::Series& series = target.addSeries(kind);
    series.title = "Umsatz";
    series.marksVisible = false;
    for (int i = 0; i < pointCount; ++i)
        series.add(valueAt(i), QString::number(i));
}

// The plot of the direct drawing: about where the chart puts its plot.
QRectF plotRect() {
    return QRectF(60, 40, size.width() - 200, size.height() - 100);
}

QPointF pointAt(const QRectF& plot, int i) {
    return QPointF(plot.left() + plot.width() * (i + 0.5) / pointCount,
                   plot.bottom() - plot.height() * valueAt(i) / 100);
}

// A fresh antialiased painter on a white image, handed to draw.
template <typename Draw> void onImage(QImage& image, Draw draw) {
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    draw(p);
}

void directLine(QPainter& p) {
    const QRectF plot = plotRect();
    std::vector<QLineF> segments;
    for (int i = 1; i < pointCount; ++i)
        segments.emplace_back(pointAt(plot, i - 1), pointAt(plot, i));
    p.setPen(QPen(Qt::red, 2));
    p.drawLines(segments.data(), static_cast<int>(segments.size()));
}

void directBars(QPainter& p) {
    const QRectF plot = plotRect();
    const double width = plot.width() / pointCount * 0.7;
    std::vector<QRectF> bars;
    for (int i = 0; i < pointCount; ++i) {
        const QPointF top = pointAt(plot, i);
        bars.emplace_back(QPointF(top.x() - width / 2, top.y()), QPointF(top.x() + width / 2, plot.bottom()));
    }
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::red);
    p.drawRects(bars.data(), static_cast<int>(bars.size()));
}

void directArea(QPainter& p) {
    const QRectF plot = plotRect();
    QPolygonF area;
    area << QPointF(pointAt(plot, 0).x(), plot.bottom());
    for (int i = 0; i < pointCount; ++i)
        area << pointAt(plot, i);
    area << QPointF(pointAt(plot, pointCount - 1).x(), plot.bottom());
    p.setPen(QPen(Qt::darkRed, 1));
    p.setBrush(Qt::red);
    p.drawPolygon(area);
}

void compareKind(const char* what, chart::SeriesKind kind, void (*direct)(QPainter&)) {
    chart::Chart target;
    fill(target, kind);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const Timing t = compare(
        1, rounds,
        [&] { onImage(image, [&](QPainter& p) { target.paint(p, QRectF(QPointF(0, 0), size)); }); },
        [&] { onImage(image, direct); });
    std::printf("%-10s chart %8.1f ms   direct QPainter %8.1f ms\n", what, t.ours * 1e3, t.theirs * 1e3);
    ratio(what, t);
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    std::printf("%d points on %d x %d pixels, fastest of %d rounds\n", pointCount, size.width(),
                size.height(), rounds);
    compareKind("chart_line", chart::SeriesKind::line, directLine);
    compareKind("chart_bar", chart::SeriesKind::bar, directBars);
    compareKind("chart_area", chart::SeriesKind::area, directArea);
    return 0;
}
