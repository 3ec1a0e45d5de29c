#include "platform/ui/dbgridscrollbar.h"

#include "platform/ui/picture.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionSlider>

#include <optional>

namespace vesk::ui {

namespace {

// A scroll bar that repaints when what it draws changes, and then from the
// picture it last drew where that is the same: rows that come on every step
// move a long grid's range and value while its slider mostly stays on the
// same pixels, and the style's drawing of a bar a screen high is slow.
class ScrollBar : public QScrollBar {
public:
    ScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

protected:
    void sliderChange(SliderChange change) override {
        if (!drawn || look() != drawn->look) QScrollBar::sliderChange(change);
    }

    // Under the pointer or while a button is held, the style draws what is
    // hovered or pressed; the bar is drawn anew then.
    void paintEvent(QPaintEvent* event) override {
        if (underMouse() || QApplication::mouseButtons() != Qt::NoButton ||
            style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
            drawn.reset();
            return QScrollBar::paintEvent(event);
        }
        const Look now = look();
        if (!drawn || drawn->look != now) drawn = Picture{now, draw()};
        QPainter(this).drawPixmap(0, 0, drawn->pixmap);
    }

private:
    // All that the style's drawing reads, apart from the pointer.
    struct Look {
        QSize size;
        QStyle::State state;
        QRect slider;
        bool atMinimum;
        bool atMaximum;
        bool upsideDown;
        qint64 colours;
        qreal pixelRatio;
        const QStyle* style;
        bool operator==(const Look&) const = default;
    };
    struct Picture {
        Look look;
        QPixmap pixmap;
    };

    QStyleOptionSlider options() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        return option;
    }

    Look look() const {
        const QStyleOptionSlider option = options();
        return {size(),
                option.state,
                style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                option.sliderValue == option.minimum,
                option.sliderValue == option.maximum,
                option.upsideDown,
                palette().cacheKey(),
                devicePixelRatio(),
                style()};
    }

    QPixmap draw() const {
        return pictureOf(size(), devicePixelRatio(), [this](QPainter& painter) {
            const QStyleOptionSlider option = options();
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        });
    }

    std::optional<Picture> drawn;
};

} // namespace

QScrollBar* newGridScrollBar(Qt::Orientation orientation, QWidget* grid) {
    return new ScrollBar(orientation, grid);
}

} // namespace vesk::ui
