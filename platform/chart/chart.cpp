/*
 * Renders a chart model into raster images, SVG files and printer pages, and supplies the shared
 * palette and the conversion from packed colour values. Each output opens a QPainter on its device
 * and passes it to Chart::paint with a rectangle at the origin, so all of them go through one
 * paint routine. The chart owns its series through unique pointers. A series without its own
 * colour takes a palette entry chosen by its index.
 */
#include "platform/chart/chart.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QSvgGenerator>

namespace vesk::chart {

const std::array<QColor, 16>& palette() {
    // The immediately invoked lambda runs once, on the first call. The function-local static then
    // hands the same array to every later caller.
    static const std::array<QColor, 16> colours = [] {
        const unsigned windows[16] = {0x0000FF, 0x00FFFF, 0x008000, 0xFF0000, 0xFF00FF, 0x00FF00,
                                      0xFFFF00, 0x800080, 0x800000, 0x000080, 0x808000, 0x008080,
                                      0xFFFFFF, 0xC0C0C0, 0x808080, 0x000000};
        std::array<QColor, 16> result;
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = fromWindowsColour(windows[i]);
        return result;
    }();
    return colours;
}

QColor fromWindowsColour(unsigned value) {
    // Example: 0x336699 gives red 0x99, green 0x66, blue 0x33.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

Chart::Chart() = default;
Chart::~Chart() = default;

Series& Chart::addSeries(SeriesKind kind) {
    auto series = std::make_unique<Series>(kind);
    // This is only a default at creation; callers may switch the marks off afterwards.
    series->marksVisible = kind == SeriesKind::bar || kind == SeriesKind::pie;
    list.push_back(std::move(series));
    return *list.back();
}

QColor Chart::seriesColour(int index) const {
    const QColor& own = series(index).colour;
    // Example: series 17 with no colour of its own gets palette entry 1. series() uses at(), so an
    // index out of range throws instead of reading past the list.
    return own.isValid() ? own : palette()[static_cast<size_t>(index) % palette().size()];
}

QImage Chart::toImage(const QSize& size) const {
    QImage image(size, QImage::Format_RGB32);
    // Painter::paint fills the same rectangle with the background again, so the two fills agree.
    image.fill(background);
    QPainter painter(&image);
    paint(painter, QRectF(QPointF(0, 0), size));
    return image;
}

bool Chart::saveBitmap(const QString& fileName, const QSize& size, const char* format) const {
    return toImage(size).save(fileName, format);
}

bool Chart::saveSvg(const QString& fileName, const QSize& size) const {
    QSvgGenerator svg;
    svg.setFileName(fileName);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(title.join(' '));
    QPainter painter;
    // If the generator cannot be started, nothing is painted and the caller gets false.
    if (!painter.begin(&svg)) return false;
    paint(painter, QRectF(QPointF(0, 0), size));
    return painter.end();
}

bool Chart::print(QPrinter& printer) const {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    // The size is the printable area in device pixels at the printer's resolution. Painter::paint
    // later divides it by the dots-per-inch scale.
    paint(painter, QRectF(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size()));
    return painter.end();
}

} // namespace vesk::chart
