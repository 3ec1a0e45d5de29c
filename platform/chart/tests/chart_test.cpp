/*
 * Checks the chart's colour conversion, series defaults, painting, file export, widget and layout.
 * Rendered pictures are compared with stored golden PNGs by the share of pixels that differ
 * clearly. Layout checks paint into a recording device instead: its engine draws nothing but
 * keeps, in device pixels, the boxes of texts, pale-yellow mark rects and dotted grid lines, which
 * are then searched for overlaps or counted. Every case that paints first calls application(),
 * which creates the one offscreen QApplication all cases share. Layout cases combine hand-built
 * charts with the shared samples, each drawn at several sizes.
 */
#include "platform/chart/chart.h"
#include "platform/chart/chartview.h"
#include "platform/chart/tests/samples.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

using namespace vesk::chart;

namespace {

// Built once on first call and never destroyed. setenv with overwrite 0 keeps a platform already
// set in the environment, otherwise offscreen, so no display is needed. argc and argv are static
// because QApplication needs them to stay valid after its constructor returns.
QApplication& application() {
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "charttest";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Golden PNGs must have been saved at this size, since differingShare counts any size mismatch as
// wholly different.
const QSize pictureSize(480, 320);

// The share of pixels whose colour differs clearly; text drawn by another
// font version moves a few pixels only.
double differingShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1;
    // Converting both to RGB32 lets images stored in different formats be compared channel by
    // channel.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QColor p = x.pixelColor(column, row), q = y.pixelColor(column, row);
            // A pixel differs when any channel moves by more than 48 of 255: red 200 against 240
            // still matches, 200 against 250 does not.
            if (std::abs(p.red() - q.red()) > 48 || std::abs(p.green() - q.green()) > 48 ||
                std::abs(p.blue() - q.blue()) > 48)
                ++differing;
        }
    // For example, 4800 differing pixels of 480×320 = 153600 give 0.03125, above the 1 % the
    // callers allow.
    return static_cast<double>(differing) / (x.width() * x.height());
}

// The picture name is joined to the VESK_TEST_DATA folder and given a .png ending.
QString goldenPath(const char* name) {
    return QString(VESK_TEST_DATA) + "/" + name + ".png";
}

// Counts only exact matches, so antialiased edges of a fill are left out; callers compare against
// generous thresholds rather than exact areas.
int colourCount(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int row = 0; row < image.height(); ++row)
        for (int column = 0; column < image.width(); ++column)
            count += image.pixelColor(column, row) == colour;
    return count;
}

// A device that records where the chart puts its texts, its mark boxes and
// its dotted grid lines, in device pixels.
struct Drawn {
    // One drawn text run and its box, already mapped into device pixels.
    struct Text {
        QString text;
        QRectF box;
    };
    // Each list grows in paint order, so firstCollision reports the earlier drawn item first.
    std::vector<Text> texts;
    std::vector<QRectF> markBoxes;
    std::vector<QLineF> gridLines;
};

// A paint engine that records instead of drawing. Claiming every feature means QPainter passes
// transforms, pens and brushes through updateState rather than emulating them.
class Recorder : public QPaintEngine {
public:
    Recorder() : QPaintEngine(QPaintEngine::AllFeatures) {}

    Drawn drawn;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // Only the latest transform, pen and brush are kept; the draw calls below use them to map
    // shapes into device pixels and to tell marks and grid lines from other drawing.
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & DirtyTransform) transform = state.transform();
        if (state.state() & DirtyPen) pen = state.pen();
        if (state.state() & DirtyBrush) brush = state.brush();
    }
    // The box starts at the baseline point raised by the ascent and spans the item's width and the
    // font's full height, then goes through the current transform; at (10, 50) with ascent 12 and
    // height 16 the box before mapping is (10, 38, width, 16).
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        const QFontMetricsF metrics(item.font());
        drawn.texts.push_back({item.text(), transform.mapRect(QRectF(at.x(), at.y() - metrics.ascent(),
                                                                     item.width(), metrics.height()))});
    }
    void drawRects(const QRectF* rects, int count) override {
        // Marks are the only boxes filled in this pale yellow.
        if (brush.style() != Qt::SolidPattern || brush.color() != QColor(255, 255, 225)) return;
        // Rects arrive in the painter's current coordinates; mapping each through the transform
        // makes boxes drawn under different painter states comparable.
        for (int i = 0; i < count; ++i)
            drawn.markBoxes.push_back(transform.mapRect(rects[i]));
    }
    void drawLines(const QLineF* lines, int count) override {
        // Lines drawn with any other pen style are dropped, so only dotted lines are kept as grid
        // lines.
        if (pen.style() != Qt::DotLine) return;
        for (int i = 0; i < count; ++i)
            drawn.gridLines.push_back(transform.map(lines[i]));
    }
    // Paths, polygons and pixmaps are accepted and discarded; the layout checks look only at
    // texts, mark rects and dotted lines.
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

private:
    QTransform transform;
    QPen pen;
    QBrush brush;
};

// A device of a given size at 96 dpi and pixel ratio 1, so logical and device pixels coincide and
// layout sees the same metrics on every machine.
class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : size(size) {}
    // The engine is mutable because paintEngine() is const yet must hand out a writable engine;
    // record() reads its results after painting.
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable Recorder engine;

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return size.width();
        case PdmHeight:
            return size.height();
        case PdmWidthMM:
            // Millimetres follow from 96 dpi as pixels × 25.4 / 96, written as ×254/960 to stay in
            // integers: 480 pixels give 127 mm.
            return size.width() * 254 / 960;
        case PdmHeightMM:
            return size.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // The scaled ratio is the ratio 1 times Qt's fixed scale factor.
            return static_cast<int>(devicePixelRatioFScale());
        }
        // Any metric not listed is reported as zero.
        return 0;
    }

private:
    QSize size;
};

// Paints the chart over the device's whole area and returns a copy of what the engine kept; the
// painter is ended before reading so painting has finished.
Drawn record(const Chart& chart, QSize size) {
    RecordingDevice device(size);
    QPainter painter(&device);
    chart.paint(painter, QRectF(QPointF(0, 0), size));
    painter.end();
    return device.engine.drawn;
}

bool overlap(const QRectF& a, const QRectF& b) {
    const QRectF common = a.intersected(b);
    // Only a shared part wider and taller than half a pixel counts, so boxes that merely touch or
    // meet through rounding pass; boxes sharing a 0.4-pixel strip do not overlap.
    return common.width() > 0.5 && common.height() > 0.5;
}

// The first two texts or mark boxes that cover each other, empty when none do.
// A mark's box holds its own text.
std::string firstCollision(const Drawn& drawn) {
    const auto& texts = drawn.texts;
    const auto& boxes = drawn.markBoxes;
    // Texts are checked pairwise first, then mark boxes pairwise, then each box against each text;
    // the first hit in that order is reported.
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            if (overlap(texts[i].box, texts[j].box))
                return "text " + texts[i].text.toStdString() + " / text " + texts[j].text.toStdString();
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j)
            if (overlap(boxes[i], boxes[j]))
                return "mark " + std::to_string(i) + " / mark " + std::to_string(j);
    for (size_t i = 0; i < boxes.size(); ++i)
        for (const auto& text : texts)
            if (overlap(boxes[i], text.box) && !boxes[i].adjusted(-1, -1, 1, 1).contains(text.box))
                return "mark " + std::to_string(i) + " / text " + text.text.toStdString();
    // An empty result means no collision, which is what the layout checks expect.
    return "";
}

} // namespace

// Windows colour values keep red in the lowest byte, so 0xFF is red and 0xFF0000 blue; the
// palette's 16 entries are then checked in order.
TEST(ChartColours, WindowsValuesKeepRedInTheLowestByte) {
    EXPECT_EQ(fromWindowsColour(0xFF), QColor(255, 0, 0));
    EXPECT_EQ(fromWindowsColour(0x0000FF), QColor(Qt::red));
    EXPECT_EQ(fromWindowsColour(0xFF0000), QColor(Qt::blue));
    EXPECT_EQ(fromWindowsColour(0x008000), QColor(0, 128, 0));
    const QColor expected[16] = {Qt::red,
                                 Qt::yellow,
                                 QColor(0, 128, 0),
                                 Qt::blue,
                                 Qt::magenta,
                                 Qt::green,
                                 Qt::cyan,
                                 QColor(128, 0, 128),
                                 QColor(0, 0, 128),
                                 QColor(128, 0, 0),
                                 QColor(0, 128, 128),
                                 QColor(128, 128, 0),
                                 Qt::white,
                                 QColor(192, 192, 192),
                                 QColor(128, 128, 128),
                                 Qt::black};
    // Streaming i names the failing index in the message.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(palette()[static_cast<size_t>(i)], expected[i]) << i;
}

// Bars and pies show marks by default, lines and areas do not; an area starts on the left and
// bottom axes.
TEST(ChartSeries, DefaultsByKind) {
    Chart chart;
    EXPECT_TRUE(chart.addSeries(SeriesKind::bar).marksVisible);
    EXPECT_TRUE(chart.addSeries(SeriesKind::pie).marksVisible);
    EXPECT_FALSE(chart.addSeries(SeriesKind::line).marksVisible);
    Series& area = chart.addSeries(SeriesKind::area);
    EXPECT_FALSE(area.marksVisible);
    EXPECT_EQ(area.verticalAxis, VerticalAxis::left);
    EXPECT_EQ(area.horizontalAxis, HorizontalAxis::bottom);
    // Without its own colour, the fourth series (index 3) takes palette()[3]; setting its colour
    // overrides that.
    EXPECT_EQ(chart.seriesColour(3), palette()[3]);
    area.colour = Qt::darkCyan;
    EXPECT_EQ(chart.seriesColour(3), QColor(Qt::darkCyan));
    chart.removeAllSeries();
    EXPECT_EQ(chart.seriesCount(), 0);
}

// Each kind and stacking mode against its picture.
class GoldenChart : public ::testing::TestWithParam<samples::Sample> {};

// Each sample is rendered at pictureSize and compared with its stored PNG, with up to 1 % of
// pixels allowed to differ clearly. With VESK_UPDATE_GOLDEN set, the PNG is rewritten first, so
// the comparison then passes by construction.
TEST_P(GoldenChart, MatchesItsPicture) {
    // A QApplication must exist before the chart can paint text.
    application();
    Chart chart;
    GetParam().build(chart);
    const QImage actual = chart.toImage(pictureSize);
    if (std::getenv("VESK_UPDATE_GOLDEN")) {
        ASSERT_TRUE(actual.save(goldenPath(GetParam().name)));
    }
    const QImage golden(goldenPath(GetParam().name));
    ASSERT_FALSE(golden.isNull()) << goldenPath(GetParam().name).toStdString();
    const double share = differingShare(actual, golden);
    QString kept;
    // On failure the rendered image is saved so it can be inspected, and its path goes into the
    // failure message.
    if (share > 0.01) {
        // Kept for a look: a folder of its own, never a fixed name in the shared one.
        QTemporaryDir folder(QDir::temp().filePath("vesk-chart-XXXXXX"));
        // With auto-remove off, the folder and the image outlive the QTemporaryDir at the end of
        // this block.
        folder.setAutoRemove(false);
        kept = folder.filePath(QString(GetParam().name) + "-actual.png");
        actual.save(kept);
    }
    EXPECT_LE(share, 0.01) << GetParam().name << " " << kept.toStdString();
}

// Each sample becomes one case named after it, so sample names must be unique and valid as gtest
// names.
INSTANTIATE_TEST_SUITE_P(Kinds, GoldenChart, ::testing::ValuesIn(samples::all()),
                         [](const auto& info) { return std::string(info.param.name); });

// Marks and legend are off so the bars are the only large fills; the first bar's own red must
// replace the series blue while the second keeps blue, each covering more than 1000 pixels.
TEST(ChartPaint, PointColoursWinOverTheSeriesColour) {
    application();
    Chart chart;
    chart.legendVisible = false;
    Series& bars = chart.addSeries(SeriesKind::bar);
    bars.marksVisible = false;
    bars.colour = Qt::blue;
    bars.add(5, "a", Qt::red);
    bars.add(5, "b");
    const QImage image = chart.toImage(pictureSize);
    EXPECT_GT(colourCount(image, Qt::red), 1000);
    EXPECT_GT(colourCount(image, Qt::blue), 1000);
}

// Hiding title and legend must let the plot, and with it the single green bar, grow; the green
// pixel count must rise.
TEST(ChartPaint, HiddenTitleAndLegendLeaveMoreRoomForThePlot) {
    application();
    Chart chart;
    Series& bars = chart.addSeries(SeriesKind::bar);
    bars.marksVisible = false;
    bars.colour = Qt::green;
    bars.add(5, "a");
    chart.title = {"Title"};
    const int withBoth = colourCount(chart.toImage(pictureSize), Qt::green);
    chart.titleVisible = false;
    chart.legendVisible = false;
    EXPECT_GT(colourCount(chart.toImage(pictureSize), Qt::green), withBoth);
}

TEST(ChartPaint, OtherSliceGathersBelowAValueOrAPercentage) {
    application();
    // Two small slices of 1 and 2 in 100: below the value 3 or below 5 % they
    // become one silver slice.
    for (OtherSlices style : {OtherSlices::belowValue, OtherSlices::belowPercent}) {
        Chart chart;
        chart.legendVisible = false;
        Series& pie = chart.addSeries(SeriesKind::pie);
        pie.marksVisible = false;
        // The total is 100, so 1 and 2 are also 1 % and 2 %: both fall under value limit 3 and
        // percent limit 5, while 97 falls under neither.
        pie.add(97, "big", Qt::blue);
        pie.add(1, "x", Qt::red);
        pie.add(2, "y", Qt::green);
        const QImage before = chart.toImage(pictureSize);
        EXPECT_GT(colourCount(before, Qt::red), 50);
        pie.otherSlices = style;
        pie.otherLimit = style == OtherSlices::belowValue ? 3 : 5;
        const QImage after = chart.toImage(pictureSize);
        EXPECT_EQ(colourCount(after, Qt::red), 0);
        EXPECT_EQ(colourCount(after, Qt::green), 0);
        // Palette entry 13 is silver, 192 in each channel.
        EXPECT_GT(colourCount(after, palette()[13]), 100);
    }
}

// Sample 1 is saved as SVG and as BMP. The SVG rendered on white must match the BMP within 1 %,
// and the BMP must match toImage with no clearly differing pixel. Saving into a folder that does
// not exist must report failure.
TEST(ChartPaint, SvgAndBitmapShowTheSamePicture) {
    application();
    Chart chart;
    samples::all()[1].build(chart);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString svg = folder.filePath("chart.svg");
    const QString bmp = folder.filePath("chart.bmp");
    ASSERT_TRUE(chart.saveSvg(svg, pictureSize));
    ASSERT_TRUE(chart.saveBitmap(bmp, pictureSize, "BMP"));
    QImage fromSvg(pictureSize, QImage::Format_RGB32);
    fromSvg.fill(Qt::white);
    QPainter painter(&fromSvg);
    QSvgRenderer(svg).render(&painter);
    painter.end();
    EXPECT_LE(differingShare(fromSvg, QImage(bmp)), 0.01);
    EXPECT_LE(differingShare(QImage(bmp), chart.toImage(pictureSize)), 0.0);
    EXPECT_FALSE(chart.saveBitmap("/nonexistent-folder/x.png", pictureSize, "PNG"));
}

// grab() renders the widget through its paintEvent; more than 1000 magenta pixels show the chart
// was painted into the widget.
TEST(ChartView, PaintsItsChart) {
    application();
    ChartView view;
    view.resize(pictureSize);
    Series& s = view.chart().addSeries(SeriesKind::bar);
    s.colour = Qt::magenta;
    s.add(3, "a");
    const QImage shown = view.grab().toImage();
    // Converting to RGB32 keeps an alpha channel in the grabbed image from spoiling exact colour
    // matches.
    EXPECT_GT(colourCount(shown.convertToFormat(QImage::Format_RGB32), Qt::magenta), 1000);
}

namespace {

// Sixteen bars with long labels, each in its own palette colour, crowd both the category axis and
// the marks.
void sixteenArticles(Chart& chart) {
    chart.title = {"Verkauf pro Artikel"};
    Series& s = chart.addSeries(SeriesKind::bar);
    const char* names[] = {"Pils 0,3 l", "Pils 0,5 l",         "Weizenbier 0,5 l", "Radler 0,5 l",
                           "Cola 0,3 l", "Apfelschorle 0,4 l", "Wasser 0,25 l",    "Kaffee",
                           "Tee",        "Bockwurst",          "Brezel",           "Kuchen",
                           "Sekt 0,1 l", "Rotwein 0,2 l",      "Weisswein 0,2 l",  "Orangensaft 0,2 l"};
    const double values[] = {120, 118, 64, 60, 75, 77, 30, 31, 12, 44, 45, 20, 8, 9, 10, 70};
    for (int i = 0; i < 16; ++i)
        s.add(values[i], names[i], palette()[static_cast<size_t>(i)]);
}

// Values wander between 10 and 96: a slow sine swing of ±40 around 50 plus i mod 7. Labels P0, P1
// and on let the axis check find category labels by their leading P.
void manyPoints(Chart& chart, int count, bool marks) {
    Series& s = chart.addSeries(SeriesKind::line);
    s.marksVisible = marks;
    s.marksStyle = MarksStyle::value;
    for (int i = 0; i < count; ++i)
        s.add(50 + 40 * std::sin(i / 300.0) + i % 7, "P" + QString::number(i));
}

// Two side-by-side bar series from the samples, each with its second point at -20, label-and-value
// marks and HorizontalAxis::both.
void negativeSideBars(Chart& chart) {
    samples::twoSeries(chart, SeriesKind::bar, MultiBar::side, MultiArea::none);
    for (int i = 0; i < chart.seriesCount(); ++i) {
        chart.series(i).marksStyle = MarksStyle::labelValue;
        chart.series(i).points[1].value = -20;
        chart.series(i).horizontalAxis = HorizontalAxis::both;
    }
}

// One slice of 400 and forty of 1, 2 or 3 in turn, 79 together, so Pils holds about 83.5 % and
// many tiny slices need labelled marks.
void manySlices(Chart& chart) {
    Series& s = chart.addSeries(SeriesKind::pie);
    s.marksStyle = MarksStyle::labelPercent;
    s.add(400, "Pils");
    for (int i = 0; i < 40; ++i)
        s.add(1 + i % 3, "Artikel " + QString::number(i));
}

struct LayoutCase {
    const char* name;
    std::function<void(Chart&)> build;
};

// The five hand-built cases come first, followed by every sample under its own name.
std::vector<LayoutCase> layoutCases() {
    std::vector<LayoutCase> cases = {
        {"sixteen_articles", sixteenArticles},
        {"line_100000_points", [](Chart& c) { manyPoints(c, 100000, false); }},
        {"line_2000_marks", [](Chart& c) { manyPoints(c, 2000, true); }},
        {"negative_side_bars", negativeSideBars},
        {"many_slices", manySlices},
    };
    for (const samples::Sample& sample : samples::all())
        cases.push_back({sample.name, sample.build});
    return cases;
}

// From full HD down to a flat 400×110 strip, where room is scarcest.
const QSize layoutSizes[] = {{1920, 1080}, {1024, 768}, {480, 320}, {400, 110}};

} // namespace

// No text covers another: axis labels, marks, titles and legend all stand apart,
// and a mark box holds only its own text.
TEST(ChartLayout, NoTextCoversAnother) {
    // Each case is built anew for each size, so no layout state carries over; SCOPED_TRACE names
    // case and size in any failure.
    application();
    for (const LayoutCase& c : layoutCases())
        for (const QSize& size : layoutSizes) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            Chart chart;
            c.build(chart);
            EXPECT_EQ(firstCollision(record(chart, size)), "");
        }
}

// Marks are left out only where they would collide: with room, every point has its mark.
TEST(ChartLayout, MarksShowWhereThereIsRoom) {
    // With enough room, each expected count equals the number of points; "pie with other slice" is
    // the last sample.
    application();
    const struct {
        const char* name;
        std::function<void(Chart&)> build;
        QSize size;
        size_t marks;
    } cases[] = {
        {"five bars", samples::all()[1].build, {480, 320}, 5},
        {"two series of five side by side", negativeSideBars, {1920, 1080}, 10},
        {"sixteen articles, wide", sixteenArticles, {1920, 1080}, 16},
        // Four slices and "Other".
        {"pie with other slice", samples::all().back().build, {480, 320}, 5},
    };
    for (const auto& c : cases) {
        Chart chart;
        c.build(chart);
        EXPECT_EQ(record(chart, c.size).markBoxes.size(), c.marks) << c.name;
    }
    // At 480×320 sixteen bars cannot all keep marks: at least 4 must stay, but fewer than 16.
    Chart crowded;
    sixteenArticles(crowded);
    const size_t shown = record(crowded, {480, 320}).markBoxes.size();
    EXPECT_GE(shown, 4u);
    EXPECT_LT(shown, 16u);
}

// With many points the category axis keeps labels, and its grid lines follow
// the labels instead of filling the plot with a band of dots.
TEST(ChartLayout, CategoryAxisThinsLabelsAndGridLinesToWhatFits) {
    // At each size at least min(count, 3) labels must show, one vertical grid line per label, at
    // least three horizontal lines, and lines of either direction at least 8 pixels apart.
    application();
    for (int count : {1, 16, 999, 100000})
        for (const QSize& size : {QSize(1920, 1080), QSize(1024, 768), QSize(480, 320)}) {
            SCOPED_TRACE(std::to_string(count) + " points at " + std::to_string(size.width()));
            Chart chart;
            manyPoints(chart, count, false);
            chart.legendVisible = false;
            const Drawn drawn = record(chart, size);
            std::vector<double> labelled, vertical, horizontal;
            for (const auto& text : drawn.texts)
                if (text.text.startsWith('P')) labelled.push_back(text.box.center().x());
            for (const QLineF& line : drawn.gridLines)
                (line.x1() == line.x2() ? vertical : horizontal)
                    .push_back(line.x1() == line.x2() ? line.x1() : line.y1());
            EXPECT_GE(labelled.size(), std::min<size_t>(static_cast<size_t>(count), 3));
            EXPECT_EQ(vertical.size(), labelled.size());
            EXPECT_GE(horizontal.size(), 3u);
            for (auto* lines : {&vertical, &horizontal}) {
                std::sort(lines->begin(), lines->end());
                // With one line or none the gap stays 1e9, so a single category passes.
                double closest = 1e9;
                for (size_t i = 1; i < lines->size(); ++i)
                    closest = std::min(closest, (*lines)[i] - (*lines)[i - 1]);
                EXPECT_GE(closest, 8.0);
            }
        }
}

// Marks write numbers as the grids do: a decimal comma, no grouping.
TEST(ChartMarks, TextsUseTheGridsNumberFormat) {
    // Each case formats one point of a pie series against a total: 25 of 690134 rounds to 0 %,
    // -0.0001 prints as 0 with no minus sign, and the label style with an empty label falls back
    // to the value.
    const struct {
        MarksStyle style;
        double value;
        const char* label;
        double total;
        const char* text;
    } cases[] = {
        {MarksStyle::value, 34244.875, "", 0, "34244,875"},
        {MarksStyle::value, 9142.15, "", 0, "9142,15"},
        {MarksStyle::value, -0.0001, "", 0, "0"},
        {MarksStyle::value, 1234567, "x", 0, "1234567"},
        {MarksStyle::percent, 12.64, "", 100, "12,64 %"},
        {MarksStyle::label, 3, "", 0, "3"},
        {MarksStyle::labelPercent, 5.34, "Bonbon", 100, "Bonbon 5,34 %"},
        {MarksStyle::labelValue, 49.2, "Anna", 0, "Anna 49,2"},
        {MarksStyle::percentTotal, 25, "", 690134, "0 % of 690134"},
        {MarksStyle::labelPercentTotal, 345067, "Other", 690134, "Other 50 % of 690134"},
    };
    for (const auto& c : cases) {
        Series series(SeriesKind::pie);
        series.marksStyle = c.style;
        EXPECT_EQ(markText(series, Point{c.value, c.label, QColor()}, c.total).toStdString(), c.text)
            << c.text;
    }
    // Money in marks keeps its two places, as the grid shows it.
    Series money(SeriesKind::line);
    money.marksStyle = MarksStyle::value;
    // Two places pad the decimals and keep the sign: 4.9 becomes 4,90 and -13.4 becomes -13,40.
    money.markPlaces = 2;
    EXPECT_EQ(markText(money, Point{4.9, "", QColor()}, 0).toStdString(), "4,90");
    EXPECT_EQ(markText(money, Point{-13.4, "", QColor()}, 0).toStdString(), "-13,40");
}

// Every slice of a pie keeps its mark, small neighbours and "Other" too, on
// the window's sizes and a printed page's proportions.
TEST(ChartLayout, EveryPieSliceKeepsItsMark) {
    application();
    for (const QSize& size :
         {QSize(480, 320), QSize(640, 480), QSize(794, 1123), QSize(1123, 794), QSize(1920, 1080)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        Chart chart;
        chart.title = {"Verkaufte Menge"};
        Series& pie = chart.addSeries(SeriesKind::pie);
        pie.marksStyle = MarksStyle::labelPercent;
        pie.explodeBiggest = 15;
        pie.otherSlices = OtherSlices::belowPercent;
        pie.otherLimit = 5;
        // The total is 623, so 5 % is 31.15: Pils, Cola, Wasser, Bonbon, Chips and Sekt at 36
        // stay, while Wein, Kaffee, Tee and Saft, 29 together, form Other, giving seven marks.
        const std::pair<double, const char*> sold[] = {
            {300, "Pils"}, {120, "Cola"}, {60, "Wasser"}, {40, "Bonbon"}, {38, "Chips"},
            {36, "Sekt"},  {10, "Wein"},  {8, "Kaffee"},  {6, "Tee"},     {5, "Saft"}};
        for (const auto& [value, label] : sold)
            pie.add(value, label);
        // Six slices stand alone, four are gathered into "Other".
        EXPECT_EQ(record(chart, size).markBoxes.size(), 7u);
    }
}
