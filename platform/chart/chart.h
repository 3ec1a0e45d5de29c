#pragma once
// A small chart: line, bar, area and pie series over the points' row order,
// with a title, a legend, four axes with titles and grid lines, and marks
// (point labels). One routine paints it onto any QPainter, so the screen,
// the printer, a bitmap and an SVG file all show the same picture.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class QPainter;
class QPrinter;
class QSize;

namespace vesk::chart {

enum class SeriesKind { line, bar, area, pie };
// How several bar series share a category: overlapping, side by side,
// stacked, stacked to 100 %.
enum class MultiBar { none, side, stacked, stacked100 };
enum class MultiArea { none, stacked, stacked100 };
enum class MarksStyle { value, percent, label, labelPercent, labelValue, percentTotal, labelPercentTotal };
enum class VerticalAxis { left, right, both };
enum class HorizontalAxis { top, bottom, both };
// Pie slices gathered into one "Other" slice: none, those below a percentage
// of the total, those below a value.
enum class OtherSlices { none, belowPercent, belowValue };

enum AxisPosition { leftAxis, rightAxis, topAxis, bottomAxis };

// The 16 colours of the point palette: red, yellow, green, blue, fuchsia, lime,
// aqua, purple, navy, maroon, teal, olive, white, silver, grey, black.
const std::array<QColor, 16>& palette();
// A colour given as a Windows colour value: red in the lowest byte, then green, then blue.
QColor fromWindowsColour(unsigned value);

struct Point {
    double value = 0;
    QString label;
    // Invalid: the series colour (a pie slice: the palette by position).
    QColor colour;
};

class Series {
public:
    explicit Series(SeriesKind kind) : kind(kind) {}

    SeriesKind kind;
    QString title;
    // Invalid: a colour from the palette by the series' place in the chart.
    QColor colour;
    bool marksVisible = false;
    MarksStyle marksStyle = MarksStyle::label;
    // Decimal places of the values in marks (two for money); -1: up to three.
    int markPlaces = -1;
    VerticalAxis verticalAxis = VerticalAxis::left;
    HorizontalAxis horizontalAxis = HorizontalAxis::bottom;
    bool showInLegend = true;
    MultiBar multiBar = MultiBar::none;
    MultiArea multiArea = MultiArea::none;
    // Pie: how far the biggest slice is pulled out, in percent of the radius.
    int explodeBiggest = 0;
    OtherSlices otherSlices = OtherSlices::none;
    double otherLimit = 0;

    std::vector<Point> points;

    void clear() { points.clear(); }
    void add(double value, const QString& label, const QColor& colour = QColor()) {
        points.push_back(Point{value, label, colour});
    }
};

// The text of a point's mark in the series' marks style, numbers with a
// decimal comma as the grids write them; total is the sum of the series' values.
QString markText(const Series& series, const Point& point, double total);

struct Axis {
    QString title;
    bool grid = true;
};

class Chart {
public:
    Chart();
    ~Chart();

    // Lines of the chart title, shown centred above the plot.
    QStringList title;
    bool titleVisible = true;
    bool legendVisible = true;
    QColor background = Qt::white;
    std::array<Axis, 4> axes;

    // Bar and pie series show their marks unless told otherwise.
    Series& addSeries(SeriesKind kind);
    void removeAllSeries() { list.clear(); }
    int seriesCount() const { return static_cast<int>(list.size()); }
    Series& series(int index) const { return *list.at(static_cast<size_t>(index)); }
    // The colour a series is drawn in.
    QColor seriesColour(int index) const;

    // Paints the whole chart into the rectangle.
    void paint(QPainter& painter, const QRectF& area) const;

    QImage toImage(const QSize& size) const;
    // Bitmap files by the format ("PNG", "BMP"); false when the file cannot be written.
    bool saveBitmap(const QString& fileName, const QSize& size, const char* format) const;
    // A scalable vector file (SVG).
    bool saveSvg(const QString& fileName, const QSize& size) const;
    // One page filled with the chart, within the printer's margins.
    // false when the printer cannot be painted on.
    bool print(QPrinter& printer) const;

private:
    std::vector<std::unique_ptr<Series>> list;
};

} // namespace vesk::chart
