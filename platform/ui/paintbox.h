#pragma once
// A paint box: a plain area whose owner paints it on every repaint.

#include <QWidget>

#include <functional>

class QPainter;

namespace vesk::ui {

class PaintBox : public QWidget {
public:
    using Painting = std::function<void(QPainter&)>;

    explicit PaintBox(QWidget* parent = nullptr) : QWidget(parent) {}
    void setOnPaint(Painting painting) { onPaint = std::move(painting); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Painting onPaint;
};

} // namespace vesk::ui
