/*
 * Tests the viewer form on a three-row VERKAUF table. It covers how the parameter box grows and
 * lays out its rows, that a report without parameters runs on opening, and how chart and data
 * elements become the Chart model's series, titles, axes and points. It also tests the free
 * helpers pointColour and fitColumnWidths, what a rerun keeps or clears, the double-click message,
 * and that a saved bitmap, an SVG and a printed PDF of one chart give nearly the same pixels.
 * ReportTest seeds the table after the base setup; withChart opens a report with a given chart
 * element, and shown and chartTab read back the chart model and the chart tab's visibility.
 */
#include "apps/awrViewer/tests/viewer.h"

#include "platform/chart/chart.h"

#include "core/errors.h"

#include <QImageReader>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QSvgRenderer>

#include <limits>

using namespace vesk;
using namespace vesk::chart;

class ReportTest : public ViewerTest {
protected:
    // The table is created only when the base setup succeeded; a fatal failure there leaves no
    // database to write to.
    void SetUp() override {
        ViewerTest::SetUp();
        if (HasFatalFailure()) return;
        exec("testdb", "create table VERKAUF (TAG varchar(10), MENGE integer, PREIS double precision)");
        // Ordered by MENGE the rows are Mi (1, 0.5), Mo (3, 1.5) and Di (5, 2.5), the order the
        // point, grid and double-click tests expect.
        exec("testdb", "insert into VERKAUF values ('Mo', 3, 1.5), ('Di', 5, 2.5), ('Mi', 1, 0.5)");
    }

    // A report on VERKAUF with the chart element given.
    TawrViewerForm& withChart(const std::string& chart, const std::string& title = "") {
        // The chart text is spliced in as is, so it must be well-formed XML; an omitted title
        // gives title=''.
        return open(
            "<sql_report title='" + title + "'>" + chart +
            "<query><sql>select TAG, MENGE, PREIS from VERKAUF order by MENGE</sql></query></sql_report>");
    }

    const Chart& shown() const { return form->Chart->chart(); }
    // Tab 1 is the chart page; the tests expect it visible exactly when the chart has at least one
    // series.
    bool chartTab() const { return form->PageControl->isTabVisible(1); }
};

TEST_F(ReportTest, ParameterBoxGrowsToFiveRowsThenScrolls) {
    struct Case {
        int rows;
        int height;
        int scrollBar;
    } cases[] = {{1, 38, 0}, {4, 104, 0}, {5, 126, 0}, {6, 126, 20}};
    for (const Case& c : cases) {
        std::string params;
        for (int i = 0; i < c.rows; ++i)
            params += "<param name='p" + std::to_string(i) + "' label='Zeile' type='string'/>";
        // One date and time row shows the pickers' arithmetic.
        params += "<param name='when' label='Zeitpunkt' type='date_time'/>";
        open(report("select 1 as X", params));
        SCOPED_TRACE(c.rows);
        const int rows = c.rows + 1;
        EXPECT_EQ(form->ScrollBoxParams->height(), rows > 4 ? 126 : rows * 22 + 16);
        const int width = form->ScrollBoxParams->width() - (rows >= 6 ? 20 : 0);
        for (int i = 0; i < c.rows; ++i) {
            const ParameterGui& row = form->paramEditor[static_cast<size_t>(i)];
            // Rows are 22 pixels apart, starting 8 pixels down; the label sits 3 pixels lower than
            // its control.
            EXPECT_EQ(row.label->pos(), QPoint(8, i * 22 + 11));
            // Controls start at x=128 and end 8 pixels before the right edge: with a width of 400
            // an edit is 264 wide.
            EXPECT_EQ(row.edit->geometry(), QRect(128, i * 22 + 8, width - 128 - 8, 21));
        }
        const ParameterGui& when = form->paramEditor.back();
        // A date_time row splits the control space: the time picker takes the last 100 pixels
        // before the 8-pixel margin and the date picker takes the rest. With a width of 400 that
        // is a 164-wide date picker and a time picker at x=292.
        EXPECT_EQ(when.datePicker->geometry(), QRect(128, c.rows * 22 + 8, width - 128 - 100 - 8, 21));
        EXPECT_EQ(when.timePicker->geometry(), QRect(width - 100 - 8, c.rows * 22 + 8, 100, 21));
        // The rows follow the window's width.
        form->resize(form->width() + 100, form->height());
        // The layout runs on a posted LayoutRequest, so it is flushed here before the widths are
        // read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(form->paramEditor[0].edit->width(), width + 100 - 128 - 8);
    }
}

TEST_F(ReportTest, LongLabelsMoveTheControlsRight) {
    open(report("select 1 as X", "<param name='a' label='Ein sehr langer Bezeichner' type='string'/>"));
    // 'Ein sehr langer Bezeichner' has 26 characters, and the control starts at 8 pixels per
    // character, 208, instead of the usual 128.
    EXPECT_EQ(form->paramEditor[0].edit->x(), 8 * 26);
}

TEST_F(ReportTest, WithoutParametersTheResultShowsAtOnce) {
    // No params element, an empty one, and one holding only other elements all count as no
    // parameters, so the query runs at once on opening.
    for (const char* params : {"", "<params/>", "<params><other/></params>"}) {
        open("<sql_report><query><sql>select TAG from VERKAUF</sql>" + std::string(params) +
             "</query></sql_report>");
        EXPECT_TRUE(form->QueryMain.active()) << params;
        EXPECT_FALSE(form->ScrollBoxParams->isVisible());
        EXPECT_TRUE(form->PageControl->isVisible());
        EXPECT_TRUE(form->ButtonStart->isEnabled());
        EXPECT_FALSE(chartTab());
        EXPECT_EQ(form->DBGridMain->model()->rowCount(), 3);
    }
}

// Only lowercase bar, line, pie and area make a series. A data element without a type, or with an
// empty one, takes the chart's type, and an unknown type, 'Bar' included, makes none. Elements
// other than data are ignored, and a chart without data elements has no series and no chart tab.
TEST_F(ReportTest, SeriesAreMadeOnlyForKnownTypes) {
    struct Case {
        const char* chart;
        std::vector<SeriesKind> kinds;
    } cases[] = {
        {"<chart type='bar'><data/><data type='line'/><data type='pie'/><data type='area'/></chart>",
         {SeriesKind::bar, SeriesKind::line, SeriesKind::pie, SeriesKind::area}},
        {"<chart><data type='Bar'/><data type='column'/><data/></chart>", {}},
        {"<chart type='line'><other type='bar'/><data type=''/></chart>", {SeriesKind::line}},
        {"<chart type='pie'/>", {}},
    };
    for (const Case& c : cases) {
        // Each series reads its points from existing columns.
        QString chart = c.chart;
        // Adds label and value attributes to each data element so every series can read TAG and
        // MENGE; the other element is left alone.
        chart.replace("<data", "<data label='TAG' value='MENGE'");
        withChart(chart.toStdString());
        ASSERT_EQ(shown().seriesCount(), static_cast<int>(c.kinds.size())) << c.chart;
        for (size_t i = 0; i < c.kinds.size(); ++i)
            EXPECT_EQ(shown().series(static_cast<int>(i)).kind, c.kinds[i]) << c.chart;
        EXPECT_EQ(chartTab(), !c.kinds.empty()) << c.chart;
    }
}

// Subtypes are matched case-sensitively, and only those of the series' kind count. bar knows side,
// stacked and stacked100, and area knows stacked and stacked100. Anything else, 'normal' and
// 'Stacked' included, leaves no stacking.
TEST_F(ReportTest, SubtypesSetTheStackingOfTheirKind) {
    struct Case {
        const char* data;
        MultiBar bar;
        MultiArea area;
    } cases[] = {
        {"<data type='bar' subtype='side'/>", MultiBar::side, MultiArea::none},
        {"<data type='bar' subtype='stacked'/>", MultiBar::stacked, MultiArea::none},
        {"<data type='bar' subtype='stacked100'/>", MultiBar::stacked100, MultiArea::none},
        {"<data type='bar' subtype='normal'/>", MultiBar::none, MultiArea::none},
        {"<data type='area' subtype='stacked'/>", MultiBar::none, MultiArea::stacked},
        {"<data type='area' subtype='stacked100'/>", MultiBar::none, MultiArea::stacked100},
        // "side" is not an area subtype.
        {"<data type='area' subtype='side'/>", MultiBar::none, MultiArea::none},
        {"<data type='bar' subtype='Stacked'/>", MultiBar::none, MultiArea::none},
    };
    for (const Case& c : cases) {
        withChart("<chart>" + std::string(c.data) + "</chart>");
        ASSERT_EQ(shown().seriesCount(), 1) << c.data;
        EXPECT_EQ(shown().series(0).multiBar, c.bar) << c.data;
        EXPECT_EQ(shown().series(0).multiArea, c.area) << c.data;
    }
    // The chart's subtype is the default of its series.
    withChart("<chart type='bar' subtype='stacked'><data/><data subtype='side'/></chart>");
    EXPECT_EQ(shown().series(0).multiBar, MultiBar::stacked);
    // A data element's own subtype wins over the chart's default.
    EXPECT_EQ(shown().series(1).multiBar, MultiBar::side);
}

// A pie's numbers beyond an int's range end at its limits; "others" takes any 64-bit number.
TEST_F(ReportTest, PieNumbersBeyondTheirRangeStopAtItsEnds) {
    // Out-of-range values are clamped rather than rejected: explode to the int range and others to
    // the 64-bit range, so 99999999999999999999 becomes 9223372036854775807. Without others the
    // limit is 0.
    const struct {
        const char* data;
        int explode;
        double others;
    } cases[] = {
        {"<data explode='2147483647' others='2147483648'/>", std::numeric_limits<int>::max(), 2147483648.0},
        {"<data explode='99999999999' others='99999999999999999999'/>", std::numeric_limits<int>::max(),
         9223372036854775807.0},
        {"<data explode='-2147483648'/>", std::numeric_limits<int>::min(), 0},
        {"<data explode='-99999999999' others='-5'/>", std::numeric_limits<int>::min(), -5},
    };
    for (const auto& c : cases) {
        withChart("<chart type='pie'>" + std::string(c.data) + "</chart>");
        ASSERT_EQ(shown().seriesCount(), 1) << c.data;
        EXPECT_EQ(shown().series(0).explodeBiggest, c.explode) << c.data;
        EXPECT_EQ(shown().series(0).otherLimit, c.others) << c.data;
    }
}

TEST_F(ReportTest, SeriesAttributesReachTheChart) {
    withChart("<chart type='pie'>"
              "<data title='Menge' color='0000FF' mark='percent' legend='no' explode='25' others='5%'/>"
              "<data others='5' explode='x'/>"
              "<data mark='Value' others='12abc'/>"
              "<data mark='hidden' color='red'/>"
              "<data type='line' mark='labelPercentTotal' vaxis='right' haxis='top'/>"
              "<data type='line' vaxis='both' haxis='both' legend='yes'/>"
              "<data type='line' vaxis='middle' haxis='Top'/>"
              "</chart>");
    ASSERT_EQ(shown().seriesCount(), 7);
    const Series& first = shown().series(0);
    EXPECT_EQ(first.title, "Menge");
    // color is read as a hex value with red in its last two digits, so 0000FF is red.
    EXPECT_EQ(first.colour, QColor(Qt::red));
    EXPECT_TRUE(first.marksVisible);
    EXPECT_EQ(first.marksStyle, MarksStyle::percent);
    EXPECT_FALSE(first.showInLegend);
    EXPECT_EQ(first.explodeBiggest, 25);
    // A trailing percent sign makes others a percentage limit; a bare number, as in the second
    // series, makes it a value limit.
    EXPECT_EQ(first.otherSlices, OtherSlices::belowPercent);
    EXPECT_EQ(first.otherLimit, 5);
    const Series& byValue = shown().series(1);
    EXPECT_EQ(byValue.otherSlices, OtherSlices::belowValue);
    EXPECT_EQ(byValue.otherLimit, 5);
    // An explode that is not a number gives 0, and a missing color leaves the series colour
    // invalid.
    EXPECT_EQ(byValue.explodeBiggest, 0);
    EXPECT_FALSE(byValue.colour.isValid());
    // A mark in another case keeps the default (a pie shows labels).
    const Series& otherCase = shown().series(2);
    EXPECT_TRUE(otherCase.marksVisible);
    EXPECT_EQ(otherCase.marksStyle, MarksStyle::label);
    // others='12abc' keeps its leading number 12.
    EXPECT_EQ(otherCase.otherLimit, 12);
    // mark='hidden' turns the marks off, and a color that is not a hex value, such as 'red',
    // leaves the colour unset.
    EXPECT_FALSE(shown().series(3).marksVisible);
    EXPECT_FALSE(shown().series(3).colour.isValid());
    const Series& right = shown().series(4);
    EXPECT_TRUE(right.marksVisible);
    EXPECT_EQ(right.marksStyle, MarksStyle::labelPercentTotal);
    EXPECT_EQ(right.verticalAxis, VerticalAxis::right);
    EXPECT_EQ(right.horizontalAxis, HorizontalAxis::top);
    EXPECT_EQ(shown().series(5).verticalAxis, VerticalAxis::both);
    EXPECT_EQ(shown().series(5).horizontalAxis, HorizontalAxis::both);
    EXPECT_TRUE(shown().series(5).showInLegend);
    // Unknown axis names, 'middle' and 'Top' in the wrong case, fall back to left and bottom, and
    // a line without a mark shows no marks.
    EXPECT_EQ(shown().series(6).verticalAxis, VerticalAxis::left);
    EXPECT_EQ(shown().series(6).horizontalAxis, HorizontalAxis::bottom);
    EXPECT_FALSE(shown().series(6).marksVisible);
}

// The chart title wins, else the report title is used; with both empty the title is hidden. title
// is a list of lines, joined with '|' for the comparison.
TEST_F(ReportTest, ChartTitleFallsBackToTheReportTitle) {
    struct Case {
        const char* chartTitle;
        const char* reportTitle;
        bool visible;
        const char* text;
    } cases[] = {
        {"Menge", "Bericht", true, "Menge"},
        {"", "Bericht", true, "Bericht"},
        {"", "", false, ""},
    };
    for (const Case& c : cases) {
        withChart("<chart title='" + std::string(c.chartTitle) + "'><data type='bar'/></chart>",
                  c.reportTitle);
        EXPECT_EQ(shown().titleVisible, c.visible) << c.reportTitle;
        EXPECT_EQ(shown().title.join("|"), c.text);
    }
}

// Grids are switched off only by exactly 'no': 'No' on the bottom axis keeps that grid on, as
// 'yes' does on the top axis. An empty rightAxisTitle leaves that axis untitled.
TEST_F(ReportTest, LegendAxisTitlesAndGridsFollowTheChartElement) {
    withChart("<chart type='bar' legend='no' leftAxisTitle='Menge' bottomAxisTitle='Tag' rightAxisTitle='' "
              "leftAxisGrid='no' topAxisGrid='yes' bottomAxisGrid='No'><data/></chart>");
    EXPECT_FALSE(shown().legendVisible);
    EXPECT_EQ(shown().axes[leftAxis].title, "Menge");
    EXPECT_EQ(shown().axes[bottomAxis].title, "Tag");
    EXPECT_TRUE(shown().axes[rightAxis].title.isEmpty());
    EXPECT_FALSE(shown().axes[leftAxis].grid);
    EXPECT_TRUE(shown().axes[topAxis].grid);
    EXPECT_TRUE(shown().axes[bottomAxis].grid);
    withChart("<chart type='bar' legend='yes'><data/></chart>");
    EXPECT_TRUE(shown().legendVisible);
}

// Points follow the query's MENGE order. A series without color takes each point's colour from the
// palette by row index, and one with color gives every point that colour.
TEST_F(ReportTest, PointsComeFromTheRowsWithTheirColours) {
    withChart(
        "<chart type='bar'><data label='TAG' value='MENGE'/><data label='TAG' value='PREIS' color='0000FF'/>"
        "</chart>");
    ASSERT_EQ(shown().seriesCount(), 2);
    const Series& byRow = shown().series(0);
    const Series& red = shown().series(1);
    ASSERT_EQ(byRow.points.size(), 3u);
    ASSERT_EQ(red.points.size(), 3u);
    const char* labels[] = {"Mi", "Mo", "Di"};
    const double amounts[] = {1, 3, 5};
    const double prices[] = {0.5, 1.5, 2.5};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(byRow.points[i].label, labels[i]);
        EXPECT_EQ(byRow.points[i].value, amounts[i]);
        EXPECT_EQ(byRow.points[i].colour, palette()[i]);
        EXPECT_EQ(red.points[i].value, prices[i]);
        EXPECT_EQ(red.points[i].colour, QColor(Qt::red));
    }
    // The series keeps its default colour when its points come from the palette.
    EXPECT_FALSE(byRow.colour.isValid());
    // Filling the series leaves the query's cursor back on its first record.
    EXPECT_EQ(form->QueryMain.recNo(), 1);
}

// pointColour reads the attribute as a hexadecimal number with red in the low byte, so FF and
// 0000FF are red and ff0000 is blue. Anything that does not parse, including a leading space, '0x'
// or a colour name, falls back to a 16-colour palette indexed by row modulo 16: row 16 is red
// again and row 33 is yellow, like row 1.
TEST(PointColour, HexadecimalWindowsValueElseThePaletteByRow) {
    struct Case {
        const char* attribute;
        int row;
        QColor colour;
    } cases[] = {
        {"0000FF", 5, Qt::red},  {"FF", 0, Qt::red},       {"ff0000", 3, Qt::blue},
        {"", 0, Qt::red},        {"", 1, Qt::yellow},      {"", 2, QColor(0, 128, 0)},
        {"", 3, Qt::blue},       {"", 15, Qt::black},      {"", 16, Qt::red},
        {"", 33, Qt::yellow},    {"red", 3, Qt::blue},     {"0x0000FF", 1, Qt::yellow},
        {" 0000FF", 0, Qt::red}, {"00FF00", 9, Qt::green},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointColour(c.attribute, c.row), c.colour) << c.attribute << " " << c.row;
}

// With a = 600, columns that fit are kept. In {100, 700} the wide column gets the 500 left over.
// In {100, 600, 900} the two wide ones would share 500 as 250 each, but no cut column drops below
// 300, half of a. {590, 9, 900} leaves only 1 pixel, so its last column also ends at 300. An empty
// list stays empty.
TEST(ColumnFit, WideColumnsShareTheRestButKeepHalfTheGrid) {
    // Grid width 650: a = 600.
    struct Case {
        std::vector<int> widths;
        std::vector<int> fitted;
    } cases[] = {
        {{100, 200}, {100, 200}},
        {{100, 700}, {100, 500}},
        {{500, 700}, {500, 300}},
        {{100, 600, 900}, {100, 300, 300}},
        {{700, 800}, {300, 300}},
        {{590, 9, 900}, {590, 9, 300}},
        {{}, {}},
    };
    for (Case& c : cases) {
        std::vector<int> widths = c.widths;
        fitColumnWidths(widths, 650);
        EXPECT_EQ(widths, c.fitted);
    }
}

TEST_F(ReportTest, ARerunKeepsTheWidthsTheUserSet) {
    open(report("select TAG, MENGE from VERKAUF where MENGE &gt;= :ab",
                "<param name='ab' type='int' value='0'/>"));
    form->ButtonStartClick();
    std::vector<int> first;
    for (int column = 0; column < 2; ++column)
        first.push_back(form->DBGridMain->columnWidth(column));
    // The first start's widths are already fitted, so fitting them again changes nothing.
    std::vector<int> fitted = first;
    fitColumnWidths(fitted, form->DBGridMain->width());
    EXPECT_EQ(first, fitted);
    // The width set by hand must survive the rerun with ab = 3, which returns only Mo and Di.
    form->DBGridMain->setColumnWidth(0, 77);
    form->paramEditor[0].edit->setText("3");
    form->ButtonStartClick();
    EXPECT_EQ(form->DBGridMain->columnWidth(0), 77);
    EXPECT_EQ(form->DBGridMain->columnWidth(1), first[1]);
    EXPECT_EQ(form->DBGridMain->model()->rowCount(), 2);
}

// After the failed start with 'drei', the series holds no points rather than the three from the
// first run.
TEST_F(ReportTest, AFailedRerunClearsTheSeries) {
    open("<sql_report><chart type='bar'><data label='TAG' value='MENGE'/></chart><query><sql>"
         "select TAG, MENGE from VERKAUF where MENGE &gt;= :ab</sql><params><param name='ab' type='int' "
         "value='0'/>"
         "</params></query></sql_report>");
    form->ButtonStartClick();
    EXPECT_EQ(shown().series(0).points.size(), 3u);
    form->paramEditor[0].edit->setText("drei");
    EXPECT_THROW(form->ButtonStartClick(), LibraryException);
    EXPECT_TRUE(shown().series(0).points.empty());
}

TEST_F(ReportTest, DoubleClickShowsTheCellTextUnderItsLabel) {
    open(report("select TAG, MENGE from VERKAUF order by MENGE"));
    // Row 1 in MENGE order is Mo, and column 0 is TAG.
    form->DBGridMain->setCurrentIndex(form->DBGridMain->model()->index(1, 0));
    form->DBGridMainDblClick();
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_STREQ(messages.messages()[0].text.c_str(), "Mo");
    EXPECT_STREQ(messages.messages()[0].caption.c_str(), "TAG");
    EXPECT_EQ(messages.messages()[0].icon, ui::MessageIcon::None);
    EXPECT_EQ(messages.messages()[0].buttons, ui::MessageButtons::Ok);
}

namespace {

// The share of pixels that differ clearly between two pictures of one size.
double differingShare(const QImage& a, const QImage& b) {
    // Pictures of different sizes count as fully different.
    if (a.size() != b.size()) return 1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            // A pixel counts when any channel differs by more than 64 of 255, so small shading
            // differences do not count.
            differing += std::abs(p.red() - q.red()) > 64 || std::abs(p.green() - q.green()) > 64 ||
                         std::abs(p.blue() - q.blue()) > 64;
        }
    // The result lies in 0..1: 1536 differing pixels out of 480 x 320 give 0.01.
    return static_cast<double>(differing) / (a.width() * a.height());
}

} // namespace

// Saves one chart as PNG, BMP and SVG and prints it to a PDF, then rasterises the SVG and the PDF
// at 480 x 320 and compares them to the PNG. The SVG may differ in 1% of pixels, the print in 2%
// and the BMP in none. The PDF is rasterised by the external pdftoppm tool, which must be
// installed for the test to pass.
TEST_F(ReportTest, PrintedAndSavedChartsShowTheSamePicture) {
    withChart("<chart type='bar' title='Menge'><data label='TAG' value='MENGE' mark='value'/></chart>");
    form->PageControl->setCurrentIndex(1);
    form->Chart->resize(480, 320);
    const QString png = QString::fromStdString(aliases.path("chart.png"));
    const QString bmp = QString::fromStdString(aliases.path("chart.bmp"));
    const QString svg = QString::fromStdString(aliases.path("chart.svg"));
    const QString pdf = QString::fromStdString(aliases.path("chart.pdf"));
    // Filter index 1 writes a bitmap format and 2 writes SVG; here the extensions choose PNG and
    // BMP.
    form->SaveChart(png, 1);
    form->SaveChart(bmp, 1);
    form->SaveChart(svg, 2);
    EXPECT_EQ(QImageReader(png).format(), "png");
    EXPECT_EQ(QImageReader(bmp).format(), "bmp");
    // Printed on a page of the chart's size: 480 x 320 pixels at 96 dpi are 360 x 240 points.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QSizeF(360, 240), QPageSize::Point));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    form->PrintChart(printer);
    // pdftoppm at 96 dpi turns the 360 x 240 point page back into 480 x 320 pixels, written as
    // printed.png; a nonzero exit stops the test.
    ASSERT_EQ(std::system(("pdftoppm -r 96 -png -singlefile '" + pdf.toStdString() + "' '" +
                           aliases.path("printed") + "'")
                              .c_str()),
              0);
    const QImage saved(png);
    ASSERT_EQ(saved.size(), QSize(480, 320));
    // The SVG is drawn onto a white image of the saved PNG's size, so the two compare pixel for
    // pixel.
    QImage fromSvg(saved.size(), QImage::Format_RGB32);
    fromSvg.fill(Qt::white);
    QPainter painter(&fromSvg);
    QSvgRenderer(svg).render(&painter);
    painter.end();
    const QImage printed =
        QImage(QString::fromStdString(aliases.path("printed.png"))).convertToFormat(QImage::Format_RGB32);
    const QImage bitmap = saved.convertToFormat(QImage::Format_RGB32);
    EXPECT_LE(differingShare(bitmap, fromSvg), 0.01);
    EXPECT_LE(differingShare(bitmap, printed), 0.02);
    EXPECT_LE(differingShare(bitmap, QImage(bmp).convertToFormat(QImage::Format_RGB32)), 0.0);
    // Saving into a folder that does not exist throws IOerror.
    EXPECT_THROW(form->SaveChart("/nonexistent-folder/chart.png", 1), IOerror);
}

// A known extension, in any letter case, decides the format. Without one, or with an unknown one
// such as .chart, filter index 1 gives BMP and 2 gives SVG. The file is written under exactly the
// given name.
TEST_F(ReportTest, TheSavedNamesExtensionDecidesTheFormatOverTheFilter) {
    withChart("<chart type='bar'><data label='TAG' value='MENGE'/></chart>");
    form->Chart->resize(320, 240);
    struct Case {
        const char* name;
        int filterIndex;
        const char* format; // as QImageReader tells it; "svg" by the file's start
    } cases[] = {
        {"a.png", 2, "png"}, {"b.PNG", 1, "png"}, {"c.bmp", 2, "bmp"},   {"d.svg", 1, "svg"},
        {"e", 1, "bmp"},     {"f", 2, "svg"},     {"g.chart", 1, "bmp"}, {"h.chart", 2, "svg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = aliases.path(c.name);
        form->SaveChart(QString::fromStdString(path), c.filterIndex);
        // SVG is checked by its text and by QSvgRenderer. The image formats are checked by
        // content, since setDecideFormatFromContent makes the reader ignore the extension.
        if (std::string(c.format) == "svg") {
            std::ifstream file(path);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            EXPECT_NE(text.find("<svg"), std::string::npos);
            EXPECT_TRUE(QSvgRenderer(QString::fromStdString(path)).isValid());
        } else {
            QImageReader reader(QString::fromStdString(path));
            reader.setDecideFormatFromContent(true);
            EXPECT_EQ(reader.format().toStdString(), c.format);
        }
    }
}
