#pragma once
// The entry field's panel (its base and frame) as the style draws it, copied
// from a picture drawn before of the same look: every step repaints the field
// whole, and the style's frame of a field a screen wide costs more than its text.

#include <QImage>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOptionFrame>

#include <deque>

class EntryPanelStyle : public QProxyStyle {
public:
    explicit EntryPanelStyle(QObject* owner);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

private:
    struct Look {
        QSize size;
        State state;
        // Compared by its colours: each colouring of the field makes a new palette of the same colours.
        QPalette colours;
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
    const QImage& picture(const Look& look, const QStyleOptionFrame& frame, const QWidget* widget) const;

    // The field takes turns between a few looks (with and without the focus,
    // green and red): the newest first.
    static constexpr size_t looksKept = 4;
    mutable std::deque<Picture> drawn;
};
