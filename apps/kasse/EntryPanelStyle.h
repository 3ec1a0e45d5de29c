#pragma once
// The entry field's panel (its base and frame) as the style draws it, copied
// from the picture last drawn of the same look: every step repaints the field
// whole, and the style's frame of a field a screen wide costs more than its text.

#include <QImage>
#include <QProxyStyle>
#include <QStyleOptionFrame>

#include <optional>

class EntryPanelStyle : public QProxyStyle {
public:
    explicit EntryPanelStyle(QObject* owner);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

private:
    struct Look {
        QSize size;
        State state;
        qint64 colours;
        Qt::LayoutDirection direction;
        int lineWidth;
        int midLineWidth;
        QStyleOptionFrame::FrameFeatures features;
        qreal ratio;
        bool operator==(const Look&) const = default;
    };
    struct Picture {
        Look look;
        QImage image;
    };
    mutable std::optional<Picture> drawn;
};
