#include "platform/chart/chart.h"
#include "platform/chart/chartview.h"
#include "platform/chart/tests/samples.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QPainter>

#include <cstdlib>

using namespace vesk::chart;

namespace {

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

const QSize pictureSize(480, 320);

// The share of pixels whose colour differs clearly; text drawn by another
// font version moves a few pixels only.
double differingShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QColor p = x.pixelColor(column, row), q = y.pixelColor(column, row);
            if (std::abs(p.red() - q.red()) > 48 || std::abs(p.green() - q.green()) > 48 ||
                std::abs(p.blue() - q.blue()) > 48)
                ++differing;
        }
    return static_cast<double>(differing) / (x.width() * x.height());
}

QString goldenPath(const char* name) {
    return QString(VESK_TEST_DATA) + "/" + name + ".png";
}

int colourCount(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int row = 0; row < image.height(); ++row)
        for (int column = 0; column < image.width(); ++column)
            count += image.pixelColor(column, row) == colour;
    return count;
}

} // namespace

TEST(ChartColours, WindowsValuesKeepRedInTheLowestByte) {
    EXPECT_EQ(fromWindowsColour(0xFF), QColor(255, 0, 0));
    EXPECT_EQ(fromWindowsColour(0x0000FF), QColor(Qt::red));
    EXPECT_EQ(fromWindowsColour(0xFF0000), QColor(Qt::blue));
    EXPECT_EQ(fromWindowsColour(0x008000), QColor(0, 128, 0));
    const QColor expected[16] = {Qt::red,        Qt::yellow,         QColor(0, 128, 0), Qt::blue,
                                 Qt::magenta,    Qt::green,          Qt::cyan,          QColor(128, 0, 128),
                                 QColor(0, 0, 128), QColor(128, 0, 0), QColor(0, 128, 128), QColor(128, 128, 0),
                                 Qt::white,      QColor(192, 192, 192), QColor(128, 128, 128), Qt::black};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(palette()[static_cast<size_t>(i)], expected[i]) << i;
}

TEST(ChartSeries, DefaultsByKind) {
    Chart chart;
    EXPECT_TRUE(chart.addSeries(SeriesKind::bar).marksVisible);
    EXPECT_TRUE(chart.addSeries(SeriesKind::pie).marksVisible);
    EXPECT_FALSE(chart.addSeries(SeriesKind::line).marksVisible);
    Series& area = chart.addSeries(SeriesKind::area);
    EXPECT_FALSE(area.marksVisible);
    EXPECT_EQ(area.verticalAxis, VerticalAxis::left);
    EXPECT_EQ(area.horizontalAxis, HorizontalAxis::bottom);
    EXPECT_EQ(chart.seriesColour(3), palette()[3]);
    area.colour = Qt::darkCyan;
    EXPECT_EQ(chart.seriesColour(3), QColor(Qt::darkCyan));
    chart.removeAllSeries();
    EXPECT_EQ(chart.seriesCount(), 0);
}

// Each kind and stacking mode against its picture.
class GoldenChart : public ::testing::TestWithParam<samples::Sample> {};

TEST_P(GoldenChart, MatchesItsPicture) {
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
    if (share > 0.01) {
        // Kept for a look: a folder of its own, never a fixed name in the shared one.
        QTemporaryDir folder(QDir::temp().filePath("vesk-chart-XXXXXX"));
        folder.setAutoRemove(false);
        kept = folder.filePath(QString(GetParam().name) + "-actual.png");
        actual.save(kept);
    }
    EXPECT_LE(share, 0.01) << GetParam().name << " " << kept.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, GoldenChart, ::testing::ValuesIn(samples::all()),
                         [](const auto& info) { return std::string(info.param.name); });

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
        EXPECT_GT(colourCount(after, palette()[13]), 100);
    }
}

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

TEST(ChartView, PaintsItsChart) {
    application();
    ChartView view;
    view.resize(pictureSize);
    Series& s = view.chart().addSeries(SeriesKind::bar);
    s.colour = Qt::magenta;
    s.add(3, "a");
    const QImage shown = view.grab().toImage();
    EXPECT_GT(colourCount(shown.convertToFormat(QImage::Format_RGB32), Qt::magenta), 1000);
}
