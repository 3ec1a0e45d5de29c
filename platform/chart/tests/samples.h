/*
 * Supplies the named sample charts that the tests and the screenshot renderer draw. Each Sample
 * pairs a name with a builder that fills an empty Chart. The builders share two helpers: fill,
 * which adds values with month labels, and twoSeries, which makes the pair of series used by the
 * side, stacked and 100-percent variants. all() builds a new list on each call, so nothing is
 * shared between runs.
 */
#pragma once
// One small chart of each series kind and stacking mode, for the golden-image
// tests and the screenshot renderer.

#include "platform/chart/chart.h"

#include <functional>
#include <vector>

namespace vesk::chart::samples {

// A sample's name and the function that adds its series and settings to a freshly made chart.
struct Sample {
    const char* name;
    std::function<void(Chart&)> build;
};

// Labels cycle through eight month names, so a ninth value is labelled "Jan" again. With
// paletteByRow each point takes palette colour row % 16; otherwise it gets a default-constructed
// QColor.
inline void fill(Series& series, std::initializer_list<double> values, bool paletteByRow = false) {
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug"};
    int row = 0;
    for (double v : values) {
        series.add(v, months[row % 8], paletteByRow ? palette()[static_cast<size_t>(row) % 16] : QColor());
        ++row;
    }
}

// Adds two series of the same kind with five values each, both set to the same bar and area modes,
// so stacking has exactly two layers.
inline void twoSeries(Chart& chart, SeriesKind kind, MultiBar bars, MultiArea areas) {
    for (int i = 0; i < 2; ++i) {
        Series& s = chart.addSeries(kind);
        s.title = i == 0 ? "Pils" : "Cola";
        s.multiBar = bars;
        s.multiArea = areas;
        fill(s, i == 0 ? std::initializer_list<double>{12, 18, 9, 22, 15}
                       : std::initializer_list<double>{7, 11, 14, 6, 10});
    }
}

// Each lambda only configures the chart it is given; the chart's construction and drawing happen
// elsewhere.
inline std::vector<Sample> all() {
    return {
        {"line",
         [](Chart& c) {
             c.title = {"Sales per day"};
             c.axes[leftAxis].title = "Euro";
             c.axes[bottomAxis].title = "Day";
             Series& s = c.addSeries(SeriesKind::line);
             s.title = "Sales";
             s.colour = fromWindowsColour(0x800000);
             fill(s, {120.5, 80, 150.25, 95, 170, 60});
             Series& t = c.addSeries(SeriesKind::line);
             t.title = "Deliveries";
             // The second series is drawn against the right axis, so that axis gets its own title
             // below.
             t.verticalAxis = VerticalAxis::right;
             c.axes[rightAxis].title = "Crates";
             fill(t, {3, 5, 2, 8, 4, 6});
         }},
        {"bar",
         [](Chart& c) {
             c.title = {"Stock per article"};
             Series& s = c.addSeries(SeriesKind::bar);
             s.marksStyle = MarksStyle::value;
             // The -3 puts one bar below zero, and each bar takes its own palette colour.
             fill(s, {24, 12, -3, 30, 8}, true);
         }},
        {"bar_side", [](Chart& c) { twoSeries(c, SeriesKind::bar, MultiBar::side, MultiArea::none); }},
        {"bar_stacked",
         [](Chart& c) {
             twoSeries(c, SeriesKind::bar, MultiBar::stacked, MultiArea::none);
             c.axes[topAxis].title = "Top axis";
             // Runs after twoSeries, so both series are tied to the top and bottom axes.
             for (int i = 0; i < c.seriesCount(); ++i)
                 c.series(i).horizontalAxis = HorizontalAxis::both;
         }},
        {"bar_stacked100",
         [](Chart& c) { twoSeries(c, SeriesKind::bar, MultiBar::stacked100, MultiArea::none); }},
        {"area",
         [](Chart& c) {
             twoSeries(c, SeriesKind::area, MultiBar::none, MultiArea::none);
             c.legendVisible = false;
             c.axes[leftAxis].grid = false;
         }},
        {"area_stacked",
         [](Chart& c) { twoSeries(c, SeriesKind::area, MultiBar::none, MultiArea::stacked); }},
        {"area_stacked100",
         [](Chart& c) { twoSeries(c, SeriesKind::area, MultiBar::none, MultiArea::stacked100); }},
        {"pie",
         [](Chart& c) {
             c.title = {"Top sellers", "May"};
             Series& s = c.addSeries(SeriesKind::pie);
             s.explodeBiggest = 20;
             s.otherSlices = OtherSlices::belowPercent;
             // The values sum to 100, so the 3 and 2 slices are the only ones under 5 percent of
             // the total.
             s.otherLimit = 5;
             s.marksStyle = MarksStyle::labelPercent;
             fill(s, {40, 25, 20, 3, 2, 10});
         }},
    };
}

} // namespace vesk::chart::samples
