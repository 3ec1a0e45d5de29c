// The one paint routine of the chart: title, legend, then either the axes with
// their line, bar and area series or the pies, then the marks.

#include "platform/chart/chart.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk::chart {

namespace {

// The gap kept around the whole chart, below the title and to the left of the legend.
constexpr double margin = 8;
constexpr double fontPixels = 12;
constexpr double titlePixels = 15;
// The fill colour of every mark box, on pies and on axis charts alike.
const QColor markBackground(255, 255, 225);

// Numbers as the programs' grids write them: a decimal comma and no grouping;
// places below 0: up to three, trailing zeros dropped.
QString numberText(double value, int places = -1) {
    // Examples: 2.5 with places -1 becomes "2.500", then "2.5", then "2,5". 3 becomes "3.000",
    // then "3.", then "3". With places 2, 2.5 stays "2.50" and becomes "2,50".
    QString text = QString::number(value, 'f', places < 0 ? 3 : places);
    if (places < 0 && text.contains('.')) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.')) text.chop(1);
    }
    // A tiny negative such as -0.0001 trims to "-0", which is shown as "0".
    return text == "-0" ? "0" : text.replace('.', ',');
}

// Two places, trailing zeros dropped. 12.5 becomes "12.50", then "12,5 %". 100 becomes "100.00",
// then "100". The dot stops the loop, so the integer part's zeros are never chopped.
QString percentText(double percent) {
    QString text = QString::number(percent, 'f', 2);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.')) text.chop(1);
    return text.replace('.', ',') + " %";
}

QFont chartFont(double pixels, bool bold = false) {
    // The family is only a request: Qt substitutes another font where it is missing. The pixel
    // size is truncated to an integer.
    QFont font("DejaVu Sans");
    font.setPixelSize(static_cast<int>(pixels));
    font.setBold(bold);
    return font;
}

} // namespace

// The label falls back to the value text, and a zero total gives 0 %. Example: label "A", value
// 25, total 200, style labelPercentTotal gives "A 12,5 % of 200".
QString markText(const Series& series, const Point& point, double total) {
    const QString value = numberText(point.value, series.markPlaces);
    const QString label = point.label.isEmpty() ? value : point.label;
    const QString percent = percentText(total != 0 ? point.value / total * 100 : 0);
    const QString ofTotal = percent + " of " + numberText(total);
    switch (series.marksStyle) {
    case MarksStyle::value:
        return value;
    case MarksStyle::percent:
        return percent;
    case MarksStyle::label:
        return label;
    case MarksStyle::labelPercent:
        return label + " " + percent;
    case MarksStyle::labelValue:
        return label + " " + value;
    case MarksStyle::percentTotal:
        return ofTotal;
    case MarksStyle::labelPercentTotal:
        return label + " " + ofTotal;
    }
    // Reached only for a style value outside the enumeration.
    return value;
}

namespace {

// Absolute values, so a negative point adds to the total. The pie and the mark percentages share
// this total.
double seriesTotal(const Series& series) {
    double total = 0;
    for (const Point& p : series.points)
        total += std::abs(p.value);
    return total;
}

// A step of 1, 2 or 5 times a power of ten, at least rough.
double roundStep(double rough) {
    // Example: rough 3.7 gives power 1 and step 5. Rough 0.023 gives power 0.01 and step 0.05.
    // Rough 9 passes 1, 2 and 5, so it gives 10. Callers pass a positive rough, since log10 of
    // zero or below has no finite result.
    const double power = std::pow(10, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0})
        if (power * factor >= rough) return power * factor;
    return power * 10;
}

// A pie's slices after gathering the small ones into "Other".
std::vector<Point> pieSlices(const Series& series) {
    std::vector<Point> slices;
    const double total = seriesTotal(series);
    // Gathered slices add their absolute values into one slice with a fixed palette colour. That
    // slice is appended last, and only when something was gathered.
    Point other{0, "Other", palette()[13]};
    bool gathered = false;
    for (size_t i = 0; i < series.points.size(); ++i) {
        Point p = series.points[i];
        p.value = std::abs(p.value);
        // The colour is chosen by the point's original position, so a slice keeps its colour
        // whichever other slices are gathered.
        if (!p.colour.isValid()) p.colour = palette()[i % palette().size()];
        // The percentage test uses the total of all points, gathered or not. Example: total 200
        // and limit 5 gather a slice of 9 (4,5 %). A zero total gathers nothing by percentage.
        const bool small = (series.otherSlices == OtherSlices::belowValue && p.value < series.otherLimit) ||
                           (series.otherSlices == OtherSlices::belowPercent && total > 0 &&
                            p.value / total * 100 < series.otherLimit);
        if (small) {
            other.value += p.value;
            gathered = true;
        } else {
            slices.push_back(p);
        }
    }
    if (gathered) slices.push_back(other);
    return slices;
}

struct LegendEntry {
    QString text;
    QColor colour;
};

class Painter {
public:
    Painter(const Chart& chart, QPainter& painter) : chart(chart), p(painter) {}

    void paint(QRectF area);

private:
    // After rangeFor, low and high are whole multiples of step. used tells whether any series drew
    // on that side.
    struct Range {
        double low = 0;
        double high = 0;
        double step = 1;
        bool used = false;

        // Example: low -10, high 40, step 10 gives 5 intervals, so six labels for k from 0 to 5.
        // lround absorbs floating error in the division.
        int steps() const { return static_cast<int>(std::lround((high - low) / step)); }
        double at(int k) const { return low + k * step; }
    };

    std::vector<LegendEntry> legendEntries() const;
    QRectF paintTitle(QRectF area);
    QRectF paintLegend(QRectF area);
    void paintPies(QRectF area);
    void paintPie(const Series& series, QRectF area);
    void paintAxes(QRectF area);

    int categoryCount() const;
    bool usesVertical(const Series& s, VerticalAxis side) const;
    bool usesHorizontal(const Series& s, HorizontalAxis side) const;
    void rangeFor(Range& range, VerticalAxis side) const;
    double stackedValue(const Series& series, int seriesIndex, int point, bool includeSelf) const;
    double shownValue(const Series& series, int seriesIndex, int point, bool top) const;
    bool stacked(const Series& s) const;
    bool stacked100(const Series& s) const;
    double categoryTotal(SeriesKind kind, int point) const;
    QString categoryLabel(int index) const;

    double yOf(const Range& range, double value) const {
        // low maps to the plot's bottom edge and high to its top. rangeFor keeps high above low.
        return plot.bottom() - (value - range.low) / (range.high - range.low) * plot.height();
    }
    // Each category sits centred in its slot. Example: left 100, slot 50, category 2 gives x 225.
    double xOf(double category) const { return plot.left() + (category + 0.5) * slot; }
    const Range& rangeOf(const Series& s) const {
        // A series on both sides is drawn against the left range.
        return s.verticalAxis == VerticalAxis::right ? right : left;
    }

    void paintVerticalAxis(const Range& range, bool atLeft, const Axis& axis);
    void paintHorizontalAxis(bool atBottom, const Axis& axis);
    void paintBars(const Series& series, int seriesIndex, int barIndex, int barCount);
    void paintArea(const Series& series, int seriesIndex);
    void paintLine(const Series& series, int seriesIndex);
    void paintMarks(const Series& series, int seriesIndex);
    int labelEvery(const QFontMetricsF& metrics) const;
    bool claim(const QRectF& box, double apart = 0);
    bool placeMark(const QString& text, QPointF anchor, bool below, const QRectF& inside);

    // A Painter is built afresh for each Chart::paint call. The layout fields and the taken boxes
    // therefore start empty every time.
    const Chart& chart;
    QPainter& p;
    QRectF plot;
    Range left, right;
    int categories = 0;
    double slot = 0;
    // The layout of every bar series follows the first bar series, and of
    // every area series the first area series, as the series share the categories.
    MultiBar multiBar = MultiBar::none;
    MultiArea multiArea = MultiArea::none;
    // Where texts may go, and the boxes of the texts drawn so far: a mark or an
    // axis label that would cover another is left out.
    QRectF bounds;
    std::vector<QRectF> taken;
};

// A single series gives one entry per point, or per slice after gathering for a pie. Several
// series give one entry each. A series not shown in the legend contributes nothing.
std::vector<LegendEntry> Painter::legendEntries() const {
    std::vector<LegendEntry> entries;
    if (chart.seriesCount() == 1) {
        const Series& only = chart.series(0);
        if (!only.showInLegend) return entries;
        if (only.kind == SeriesKind::pie) {
            for (const Point& slice : pieSlices(only))
                entries.push_back(
                    {slice.label.isEmpty() ? numberText(slice.value) : slice.label, slice.colour});
            return entries;
        }
        for (const Point& point : only.points)
            entries.push_back({point.label.isEmpty() ? numberText(point.value) : point.label,
                               point.colour.isValid() ? point.colour : chart.seriesColour(0)});
        return entries;
    }
    for (int i = 0; i < chart.seriesCount(); ++i) {
        const Series& s = chart.series(i);
        if (s.showInLegend)
            entries.push_back(
                {s.title.isEmpty() ? QString("Series %1").arg(i + 1) : s.title, chart.seriesColour(i)});
    }
    return entries;
}

void Painter::paint(QRectF area) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The device coordinates are not yet scaled here, so the fill covers the caller's whole
    // rectangle.
    p.fillRect(area, chart.background);
    // A printer has many more dots per inch than a screen: the chart is drawn
    // at screen size and scaled up, so that lines and texts keep their proportions.
    const double scale = std::max(1.0, p.device()->logicalDpiX() / 96.0);
    p.translate(area.topLeft());
    p.scale(scale, scale);
    area = QRectF(0, 0, area.width() / scale, area.height() / scale);
    p.setFont(chartFont(fontPixels));

    area = area.adjusted(margin, margin, -margin, -margin);
    area = paintTitle(area);
    area = paintLegend(area);
    // Texts are confined to the space left after the title and the legend, plus one pixel of slack
    // so outlines on the edge still fit.
    bounds = area.adjusted(-1, -1, 1, 1);
    bool pies = false;
    bool others = false;
    for (int i = 0; i < chart.seriesCount(); ++i)
        (chart.series(i).kind == SeriesKind::pie ? pies : others) = true;
    if (others) paintAxes(area);
    if (pies) paintPies(area);
    p.restore();
}

QRectF Painter::paintTitle(QRectF area) {
    if (!chart.titleVisible || chart.title.isEmpty()) return area;
    p.save();
    p.setFont(chartFont(titlePixels, true));
    const QFontMetricsF metrics(p.font());
    // Height is one font line per title line. The remaining area shrinks by that height plus the
    // margin.
    const double height = metrics.height() * chart.title.size();
    p.setPen(Qt::black);
    p.drawText(QRectF(area.left(), area.top(), area.width(), height), Qt::AlignHCenter | Qt::AlignTop,
               chart.title.join('\n'));
    p.restore();
    return area.adjusted(0, height + margin, 0, 0);
}

QRectF Painter::paintLegend(QRectF area) {
    if (!chart.legendVisible) return area;
    const std::vector<LegendEntry> entries = legendEntries();
    if (entries.empty()) return area;
    const QFontMetricsF metrics(p.font());
    const double line = metrics.height() + 4;
    const size_t shown =
        std::min(entries.size(), static_cast<size_t>(std::max(1.0, (area.height() - 8) / line)));
    double textWidth = 0;
    for (size_t i = 0; i < shown; ++i)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(entries[i].text));
    // Width is the colour swatch, the gaps and the widest shown text, but at most a third of the
    // area. Longer texts are elided.
    const double width = std::min(textWidth + 34, area.width() / 3);
    const double height = static_cast<double>(shown) * line + 8;
    // The box sits at the right edge, centred vertically.
    QRectF box(area.right() - width, area.top() + (area.height() - height) / 2, width, height);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(box);
    for (size_t i = 0; i < shown; ++i) {
        const double y = box.top() + 4 + static_cast<double>(i) * line;
        p.setBrush(entries[i].colour);
        p.drawRect(QRectF(box.left() + 6, y + (line - 10) / 2, 16, 10));
        const QRectF text(box.left() + 28, y, box.width() - 32, line);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(entries[i].text, Qt::ElideRight, text.width()));
    }
    return area.adjusted(0, 0, -width - margin, 0);
}

void Painter::paintPies(QRectF area) {
    std::vector<const Series*> pies;
    for (int i = 0; i < chart.seriesCount(); ++i)
        if (chart.series(i).kind == SeriesKind::pie) pies.push_back(&chart.series(i));
    // Pies share the width in equal columns. This is called only when a pie exists, so the divisor
    // is never zero.
    const double width = area.width() / static_cast<double>(pies.size());
    for (size_t i = 0; i < pies.size(); ++i)
        paintPie(*pies[i],
                 QRectF(area.left() + width * static_cast<double>(i), area.top(), width, area.height()));
}

void Painter::paintPie(const Series& series, QRectF area) {
    const std::vector<Point> slices = pieSlices(series);
    double total = 0;
    for (const Point& slice : slices)
        total += slice.value;
    // A pie whose values are all zero draws nothing, its marks included.
    if (total <= 0) return;
    const QFontMetricsF metrics(p.font());
    // With marks on, two text lines plus 8 are kept around the pie for the labels.
    const double room = series.marksVisible ? metrics.height() * 2 + 8 : 4;
    const double explode = std::max(0, series.explodeBiggest) / 100.0;
    // Example: a 400×300 area, marks off, explode 20 gives (150 - 4) / 1,2 ≈ 121,7. The exploded
    // slice then still fits, and the radius never drops below 4.
    const double radius = std::max(4.0, (std::min(area.width(), area.height()) / 2 - room) / (1 + explode));
    const QPointF centre = area.center();
    size_t biggest = 0;
    // On a tie the earlier slice counts as biggest.
    for (size_t i = 1; i < slices.size(); ++i)
        if (slices[i].value > slices[biggest].value) biggest = i;

    // Angles in degrees, counter-clockwise from three o'clock as QPainter counts them.
    double start = 90;
    std::vector<std::pair<double, double>> angles;
    for (const Point& slice : slices) {
        // A negative span runs clockwise from twelve o'clock. Example: values 1 and 3 give spans
        // (90, -90) and (0, -270).
        const double span = -slice.value / total * 360;
        angles.emplace_back(start, span);
        start += span;
    }
    auto offsetOf = [&](size_t i, double distance) {
        // Takes the slice's middle angle. y is negated because screen y grows downward.
        const double middle = (angles[i].first + angles[i].second / 2) * M_PI / 180;
        return QPointF(std::cos(middle) * distance, -std::sin(middle) * distance);
    };
    p.setPen(QPen(Qt::black, 1));
    for (size_t i = 0; i < slices.size(); ++i) {
        const QPointF shift = i == biggest ? offsetOf(i, explode * radius) : QPointF();
        const QRectF box(centre + shift - QPointF(radius, radius), QSizeF(radius * 2, radius * 2));
        p.setBrush(slices[i].colour);
        // drawPie takes angles in sixteenths of a degree.
        p.drawPie(box, static_cast<int>(std::lround(angles[i].first * 16)),
                  static_cast<int>(std::lround(angles[i].second * 16)));
    }
    if (!series.marksVisible) return;
    // A slice's mark that meets another, or the edge, moves further out step
    // by step, and at last onto the slice itself, above or below its anchor:
    // every slice keeps its mark where the picture has room for it.
    const int outward = 8;
    const double inward[] = {0.75, 0.5, 0.25};
    for (size_t i = 0; i < slices.size(); ++i) {
        const QString text = markText(series, slices[i], total);
        const double pulled = i == biggest ? explode * radius : 0;
        bool placed = false;
        // Each step moves the anchor one text line further out. The leader line from the pie edge
        // is drawn only for the step that placed the mark. The box goes below the anchor when the
        // anchor lies below the centre.
        for (int step = 0; step < outward && !placed; ++step) {
            const QPointF anchor = centre + offsetOf(i, radius + pulled + 12 + step * metrics.height());
            placed = placeMark(text, anchor, anchor.y() > centre.y(), bounds);
            if (placed) {
                p.setPen(QPen(Qt::black, 1));
                p.drawLine(centre + offsetOf(i, radius + pulled), anchor);
            }
        }
        // If no outer spot fits, the mark tries 75, 50 and 25 % of the radius inside the slice,
        // above and then below the anchor. If all are taken, the mark is left out.
        for (const double share : inward)
            for (const bool below : {false, true})
                if (!placed)
                    placed = placeMark(text, centre + offsetOf(i, pulled + radius * share), below, bounds);
    }
}

bool Painter::usesVertical(const Series& s, VerticalAxis side) const {
    return s.verticalAxis == side || s.verticalAxis == VerticalAxis::both;
}

bool Painter::usesHorizontal(const Series& s, HorizontalAxis side) const {
    return s.horizontalAxis == side || s.horizontalAxis == HorizontalAxis::both;
}

int Painter::categoryCount() const {
    size_t count = 0;
    for (int i = 0; i < chart.seriesCount(); ++i)
        if (chart.series(i).kind != SeriesKind::pie) count = std::max(count, chart.series(i).points.size());
    return static_cast<int>(count);
}

bool Painter::stacked(const Series& s) const {
    // This reads the chart-wide layouts chosen in paintAxes, not the series' own fields.
    return (s.kind == SeriesKind::bar &&
            (multiBar == MultiBar::stacked || multiBar == MultiBar::stacked100)) ||
           (s.kind == SeriesKind::area &&
            (multiArea == MultiArea::stacked || multiArea == MultiArea::stacked100));
}

bool Painter::stacked100(const Series& s) const {
    return (s.kind == SeriesKind::bar && multiBar == MultiBar::stacked100) ||
           (s.kind == SeriesKind::area && multiArea == MultiArea::stacked100);
}

// Absolute values, which stacked100 divides by.
double Painter::categoryTotal(SeriesKind kind, int point) const {
    double total = 0;
    for (int i = 0; i < chart.seriesCount(); ++i) {
        const Series& s = chart.series(i);
        if (s.kind == kind && point < static_cast<int>(s.points.size()))
            total += std::abs(s.points[static_cast<size_t>(point)].value);
    }
    return total;
}

// The sum of the values of this kind's series up to this one (itself included or not) at the point.
double Painter::stackedValue(const Series& series, int seriesIndex, int point, bool includeSelf) const {
    double sum = 0;
    // Only earlier series of the same kind count. Example: bars with 2, 3 and 5 at a point; for
    // the third series, includeSelf gives 10 and otherwise 5. Under stacked100 these become 100
    // and 50.
    const int last = includeSelf ? seriesIndex : seriesIndex - 1;
    for (int i = 0; i <= last; ++i) {
        const Series& s = chart.series(i);
        if (s.kind == series.kind && point < static_cast<int>(s.points.size()))
            sum += s.points[static_cast<size_t>(point)].value;
    }
    if (!stacked100(series)) return sum;
    const double total = categoryTotal(series.kind, point);
    return total != 0 ? sum / total * 100 : 0;
}

// The top (or the base) of the series at the point on its axis.
double Painter::shownValue(const Series& series, int seriesIndex, int point, bool top) const {
    if (stacked(series)) return stackedValue(series, seriesIndex, point, top);
    // An unstacked series stands on zero.
    return top ? series.points[static_cast<size_t>(point)].value : 0;
}

void Painter::rangeFor(Range& range, VerticalAxis side) const {
    // The bounds start inverted, so the first value sets both. A used side whose series have no
    // points ends with low above high, which is reset to 0.
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    bool fromZero = false;
    bool marks = false;
    for (int i = 0; i < chart.seriesCount(); ++i) {
        const Series& s = chart.series(i);
        if (s.kind == SeriesKind::pie || !usesVertical(s, side)) continue;
        range.used = true;
        // Any bar or area series on this side pulls zero into the range, so bars and bands rise
        // from the axis.
        fromZero = fromZero || s.kind != SeriesKind::line;
        marks = marks || s.marksVisible;
        for (int point = 0; point < static_cast<int>(s.points.size()); ++point) {
            const double v = shownValue(s, i, point, true);
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    if (!range.used) return;
    if (low > high) low = high = 0;
    if (fromZero) {
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    // Room above the highest point for its mark.
    if (marks) high += (high - low) * 0.1;
    // A flat range is widened by 1 each way. Example: line values all 5 give 4 to 6.
    if (high - low < 1e-12) {
        low -= 1;
        high += 1;
    }
    // A step of 1, 2 or 5 times a power of ten, about 40 pixels apart.
    const double step = roundStep((high - low) / std::max(2.0, plot.height() / 40));
    range.step = step;
    range.low = std::floor(low / step) * step;
    range.high = std::ceil(high / step) * step;
}

QString Painter::categoryLabel(int index) const {
    // The label comes from the first non-pie series with a non-empty label at that index. If there
    // is none, the label is empty.
    for (int i = 0; i < chart.seriesCount(); ++i) {
        const Series& s = chart.series(i);
        if (s.kind != SeriesKind::pie && index < static_cast<int>(s.points.size()) &&
            !s.points[static_cast<size_t>(index)].label.isEmpty())
            return s.points[static_cast<size_t>(index)].label;
    }
    return QString();
}

void Painter::paintAxes(QRectF area) {
    bool barSeen = false, areaSeen = false;
    for (int i = 0; i < chart.seriesCount(); ++i) {
        const Series& s = chart.series(i);
        // The first bar series fixes the layout of every bar series, and the first area series
        // fixes it for every area series.
        if (s.kind == SeriesKind::bar && !barSeen) multiBar = s.multiBar;
        if (s.kind == SeriesKind::area && !areaSeen) multiArea = s.multiArea;
        barSeen = barSeen || s.kind == SeriesKind::bar;
        areaSeen = areaSeen || s.kind == SeriesKind::area;
    }
    bool top = false, bottom = false;
    for (int i = 0; i < chart.seriesCount(); ++i) {
        const Series& s = chart.series(i);
        if (s.kind == SeriesKind::pie) continue;
        top = top || usesHorizontal(s, HorizontalAxis::top);
        bottom = bottom || usesHorizontal(s, HorizontalAxis::bottom);
    }
    categories = categoryCount();

    const QFontMetricsF metrics(p.font());
    const double line = metrics.height();
    // First a plot of the whole area to find the ranges, then the room the labels need.
    plot = area;
    rangeFor(left, VerticalAxis::left);
    rangeFor(right, VerticalAxis::right);
    auto labelWidth = [&](const Range& r) {
        double width = 0;
        for (int k = 0; k <= r.steps(); ++k)
            width = std::max(width, metrics.horizontalAdvance(numberText(r.at(k))));
        return width + 6;
    };
    auto titleRoom = [&](AxisPosition position) {
        return chart.axes[position].title.isEmpty() ? 0 : line + 4;
    };
    const double leftRoom = left.used ? labelWidth(left) + titleRoom(leftAxis) : 0;
    const double rightRoom = right.used ? labelWidth(right) + titleRoom(rightAxis) : 0;
    const double bottomRoom = bottom ? line + 6 + titleRoom(bottomAxis) : 0;
    const double topRoom = top ? line + 6 + titleRoom(topAxis) : 0;
    // Half a line is kept at the top, and at the bottom when there is no bottom axis. Vertical
    // labels centred on the end values then stay inside the bounds.
    plot = area.adjusted(leftRoom, topRoom + line / 2, -rightRoom, -bottomRoom - (bottom ? 0 : line / 2));
    // A plot under 10 units draws no axes, series, marks or frame.
    if (plot.width() < 10 || plot.height() < 10) return;
    rangeFor(left, VerticalAxis::left);
    rangeFor(right, VerticalAxis::right);
    slot = categories > 0 ? plot.width() / categories : plot.width();

    if (left.used) paintVerticalAxis(left, true, chart.axes[leftAxis]);
    if (right.used) paintVerticalAxis(right, false, chart.axes[rightAxis]);
    if (bottom) paintHorizontalAxis(true, chart.axes[bottomAxis]);
    if (top) paintHorizontalAxis(false, chart.axes[topAxis]);

    int barCount = 0;
    for (int i = 0; i < chart.seriesCount(); ++i)
        barCount += chart.series(i).kind == SeriesKind::bar;
    p.save();
    // The clip keeps bars and lines that go past the range inside the frame. Marks come after the
    // restore, so they are unclipped.
    p.setClipRect(plot.adjusted(-1, -1, 1, 1));
    int barIndex = 0;
    for (int i = 0; i < chart.seriesCount(); ++i) {
        const Series& s = chart.series(i);
        if (s.kind == SeriesKind::bar) paintBars(s, i, barIndex++, barCount);
        if (s.kind == SeriesKind::area) paintArea(s, i);
        if (s.kind == SeriesKind::line) paintLine(s, i);
    }
    p.restore();
    for (int i = 0; i < chart.seriesCount(); ++i)
        if (chart.series(i).kind != SeriesKind::pie && chart.series(i).marksVisible)
            paintMarks(chart.series(i), i);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);
}

void Painter::paintVerticalAxis(const Range& range, bool atLeft, const Axis& axis) {
    const QFontMetricsF metrics(p.font());
    const double line = metrics.height();
    double widest = 0;
    for (int k = 0; k <= range.steps(); ++k) {
        const double v = range.at(k);
        const double y = yOf(range, v);
        // Multiples of a fractional step can land on a tiny non-zero value, such as at(3) with low
        // -0.3 and step 0.1. Such a value is shown as 0.
        const QString text = numberText(std::abs(v) < range.step / 1e6 ? 0 : v);
        const double width = metrics.horizontalAdvance(text);
        const QRectF box(atLeft ? plot.left() - 6 - width : plot.right() + 6, y - line / 2, width, line);
        // A label that does not fit also loses its grid line.
        if (!claim(box)) continue;
        widest = std::max(widest, width);
        if (axis.grid) {
            p.setPen(QPen(QColor(192, 192, 192), 1, Qt::DotLine));
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
        p.setPen(Qt::black);
        p.drawText(box, (atLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text);
    }
    if (axis.title.isEmpty()) return;
    p.save();
    // The title sits just beyond the widest label that was drawn. On the left it is rotated to
    // read bottom to top.
    const double x =
        atLeft ? plot.left() - widest - 10 - line / 2 + 2 : plot.right() + widest + 10 + line / 2 - 2;
    p.translate(x, plot.center().y());
    p.rotate(atLeft ? -90 : 90);
    p.setPen(Qt::black);
    p.drawText(QRectF(-plot.height() / 2, -line / 2, plot.height(), line), Qt::AlignCenter, axis.title);
    p.restore();
}

// Every n-th category gets a label and a grid line, so that the labels stand
// apart: n up to 5, else 1, 2 or 5 times a power of ten. Only the labels that
// would be drawn are measured, so many points cost little more than a few.
int Painter::labelEvery(const QFontMetricsF& metrics) const {
    constexpr double gap = 8;
    auto stepFor = [&](double width) {
        // Example: slot 12 and width 40 give rough 3,33, so every 4th category. Width 100 gives
        // 8,33, which roundStep makes 10. The step never exceeds the number of categories.
        const double rough = std::max(1.0, width / slot);
        const double every = rough <= 5 ? std::ceil(rough) : roundStep(rough);
        return static_cast<int>(std::min(every, std::max(1.0, double(categories))));
    };
    int every = stepFor(gap);
    // Labels are measured only at the current spacing. If the widest needs wider spacing, the loop
    // retries. every only grows and is capped by the number of categories, so the loop ends.
    for (;;) {
        double widest = 0;
        for (int i = 0; i < categories; i += every)
            widest = std::max(widest, metrics.horizontalAdvance(categoryLabel(i)));
        const int needed = stepFor(widest + gap);
        if (needed <= every) return every;
        every = needed;
    }
}

void Painter::paintHorizontalAxis(bool atBottom, const Axis& axis) {
    const QFontMetricsF metrics(p.font());
    const double line = metrics.height();
    const double y = atBottom ? plot.bottom() + 3 : plot.top() - 3 - line;
    const int every = labelEvery(metrics);
    for (int i = 0; i < categories; i += every) {
        const double x = xOf(i);
        const QString text = metrics.elidedText(categoryLabel(i), Qt::ElideRight, plot.width());
        const double width = metrics.horizontalAdvance(text);
        // The labels at the ends stay within the plot's width, clear of the other axes' labels.
        const QRectF box(std::clamp(x - width / 2, plot.left(), plot.right() - width), y, width, line);
        // Labels must stand 3 units apart sideways. A refused label also skips its grid line.
        if (!claim(box, 3)) continue;
        if (axis.grid) {
            p.setPen(QPen(QColor(192, 192, 192), 1, Qt::DotLine));
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
        p.setPen(Qt::black);
        p.drawText(box, Qt::AlignCenter, text);
    }
    if (axis.title.isEmpty()) return;
    p.setPen(Qt::black);
    // The title goes beyond the label row: below it at the bottom, above it at the top.
    const double titleY = atBottom ? plot.bottom() + line + 7 : plot.top() - 2 * line - 7;
    p.drawText(QRectF(plot.left(), titleY, plot.width(), line), Qt::AlignCenter, axis.title);
}

// Bars, area bands and line segments of one colour go to the painter in one
// call: a chart of many points paints about as fast as its shapes alone.
void Painter::paintBars(const Series& series, int seriesIndex, int barIndex, int barCount) {
    const Range& range = rangeOf(series);
    // Bars fill 70 % of a slot. Side by side, the series share that width. Example: slot 50 gives
    // a group of 35. With 3 bar series each bar is 11,67 wide, and bar 1 starts 17,5 left of the
    // centre plus 11,67.
    const double group = slot * 0.7;
    const bool side = multiBar == MultiBar::side;
    const double width = side ? group / barCount : group;
    const QColor own = chart.seriesColour(seriesIndex);
    // Bars of unstacked series rise from zero, clamped into the range.
    const double zero = std::clamp(0.0, range.low, range.high);
    p.setPen(QPen(Qt::black, 1));
    std::vector<QRectF> run;
    QColor runColour;
    auto flush = [&] {
        if (run.empty()) return;
        p.setBrush(runColour);
        p.drawRects(run.data(), static_cast<int>(run.size()));
        run.clear();
    };
    for (int i = 0; i < static_cast<int>(series.points.size()); ++i) {
        const Point& point = series.points[static_cast<size_t>(i)];
        const QColor& colour = point.colour.isValid() ? point.colour : own;
        // runColour starts invalid and the series colour is always a valid palette or own colour,
        // so the first point opens a run.
        if (colour != runColour) {
            flush();
            runColour = colour;
        }
        const double left = xOf(i) - group / 2 + (side ? width * barIndex : 0);
        const double base = stacked(series) ? shownValue(series, seriesIndex, i, false) : zero;
        const double y1 = yOf(range, base);
        const double y2 = yOf(range, shownValue(series, seriesIndex, i, true));
        // min and max give a bar below zero a positive height.
        run.emplace_back(QPointF(left, std::min(y1, y2)), QPointF(left + width, std::max(y1, y2)));
    }
    flush();
}

void Painter::paintArea(const Series& series, int seriesIndex) {
    const Range& range = rangeOf(series);
    const QColor own = chart.seriesColour(seriesIndex);
    const double zero = std::clamp(0.0, range.low, range.high);
    const int count = static_cast<int>(series.points.size());
    auto colourOf = [&](int i) -> const QColor& {
        const QColor& c = series.points[static_cast<size_t>(i)].colour;
        return c.isValid() ? c : own;
    };
    auto topAt = [&](int i) { return QPointF(xOf(i), yOf(range, shownValue(series, seriesIndex, i, true))); };
    auto baseAt = [&](int i) {
        return QPointF(xOf(i),
                       yOf(range, stacked(series) ? shownValue(series, seriesIndex, i, false) : zero));
    };
    p.setPen(QPen(own.darker(150), 1));
    // A single point has no band to the next one. It is drawn as a rectangle one slot wide.
    if (count == 1) {
        p.setBrush(colourOf(0));
        p.drawRect(
            QRectF(QPointF(xOf(0) - slot / 2, topAt(0).y()), QPointF(xOf(0) + slot / 2, baseAt(0).y())));
        return;
    }
    // The band from a point to the next has the colour of the point it ends at;
    // bands of one colour in a row make one polygon.
    int first = 0;
    for (int i = 1; i < count; ++i) {
        // Example: point colours A A B B. At i 1 the next colour differs, so points 0 to 1 become
        // one polygon in A. At i 3 points 1 to 3 become one polygon in B.
        if (i + 1 < count && colourOf(i + 1) == colourOf(i)) continue;
        QPolygonF shape;
        for (int k = first; k <= i; ++k)
            shape << topAt(k);
        // A stacked band sits on the series below it point by point. An unstacked band closes
        // along the zero line.
        if (stacked(series))
            for (int k = i; k >= first; --k)
                shape << baseAt(k);
        else
            shape << baseAt(i) << baseAt(first);
        p.setBrush(colourOf(i));
        p.drawPolygon(shape);
        first = i;
    }
}

void Painter::paintLine(const Series& series, int seriesIndex) {
    const Range& range = rangeOf(series);
    const QColor own = chart.seriesColour(seriesIndex);
    const int count = static_cast<int>(series.points.size());
    auto at = [&](int i) { return QPointF(xOf(i), yOf(range, series.points[static_cast<size_t>(i)].value)); };
    auto colourOf = [&](int i) -> const QColor& {
        const QColor& c = series.points[static_cast<size_t>(i)].colour;
        return c.isValid() ? c : own;
    };
    if (count == 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(colourOf(0));
        // A single point is drawn as a dot of radius 3 instead of a segment.
        p.drawEllipse(at(0), 3, 3);
        return;
    }
    // A segment has the colour of the point it ends at.
    std::vector<QLineF> run;
    QPointF previous = at(0);
    for (int i = 1; i < count; ++i) {
        const QPointF next = at(i);
        run.emplace_back(previous, next);
        previous = next;
        if (i + 1 < count && colourOf(i + 1) == colourOf(i)) continue;
        p.setPen(QPen(colourOf(i), 2));
        p.drawLines(run.data(), static_cast<int>(run.size()));
        run.clear();
    }
}

void Painter::paintMarks(const Series& series, int seriesIndex) {
    const Range& range = rangeOf(series);
    const double total = seriesTotal(series);
    const double group = slot * 0.7;
    // barIndex counts the bar series before this one, the same order paintAxes hands out bar
    // indexes in.
    int barCount = 0, barIndex = 0;
    for (int i = 0; i < chart.seriesCount(); ++i)
        if (chart.series(i).kind == SeriesKind::bar) {
            if (i < seriesIndex) ++barIndex;
            ++barCount;
        }
    const bool side = series.kind == SeriesKind::bar && multiBar == MultiBar::side;
    for (int i = 0; i < static_cast<int>(series.points.size()); ++i) {
        // On side-by-side bars the mark sits over the centre of this series' own bar.
        const double x = side ? xOf(i) - group / 2 + group / barCount * (barIndex + 0.5) : xOf(i);
        const double value = shownValue(series, seriesIndex, i, true);
        // An unstacked negative value gets its mark below the point. Stacked marks always go above
        // the top.
        const bool below = value < 0 && !stacked(series);
        // The mark stays within the plot's width. When it would cover another text it is left out.
        placeMark(markText(series, series.points[static_cast<size_t>(i)], total),
                  QPointF(x, yOf(range, value)), below, plot);
    }
}

bool Painter::claim(const QRectF& box, double apart) {
    // The spacing applies sideways only. The stored box is the unspaced one.
    if (!bounds.contains(box)) return false;
    const QRectF spaced = box.adjusted(-apart, 0, apart, 0);
    // The latest boxes lie nearest to the next one: looked at first.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        if (it->intersects(spaced)) return false;
    taken.push_back(box);
    return true;
}

// A mark: the text in a small box whose bottom centre (or top centre, below)
// is at anchor, moved sideways to stay within the width of inside where it can.
// Left out when the box would cover another text.
bool Painter::placeMark(const QString& text, QPointF anchor, bool below, const QRectF& inside) {
    const QFontMetricsF metrics(p.font());
    const QSizeF size(metrics.horizontalAdvance(text) + 6, metrics.height() + 2);
    // The box is shifted to stay within inside. Example: inside 0 to 300, width 60, anchor x 290
    // gives left 240.
    const double left =
        std::max(inside.left(), std::min(anchor.x() - size.width() / 2, inside.right() - size.width()));
    const QRectF box(QPointF(left, below ? anchor.y() + 3 : anchor.y() - 3 - size.height()), size);
    // The outline reaches half a pixel beyond the box.
    if (!claim(box.adjusted(-1, -1, 1, 1))) return false;
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(markBackground);
    p.drawRect(box);
    p.drawText(box, Qt::AlignCenter, text);
    return true;
}

} // namespace

// Each call builds a fresh Painter, so no layout or placed text carries over between paints.
void Chart::paint(QPainter& painter, const QRectF& area) const {
    Painter(*this, painter).paint(area);
}

} // namespace vesk::chart
