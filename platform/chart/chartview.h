#pragma once
// A widget that shows a chart and repaints it when asked.

#include "platform/chart/chart.h"

#include <QWidget>

namespace vesk::chart {

class ChartView : public QWidget {
public:
    explicit ChartView(QWidget* parent = nullptr);

    Chart& chart() { return content; }
    const Chart& chart() const { return content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Chart content;
};

} // namespace vesk::chart
