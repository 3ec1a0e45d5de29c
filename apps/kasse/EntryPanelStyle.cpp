#include "apps/kasse/EntryPanelStyle.h"

#include <QApplication>
#include <QPainter>

EntryPanelStyle::EntryPanelStyle(QObject* owner) : QProxyStyle(QApplication::style()->name()) {
    setParent(owner);
}

void EntryPanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (element != PE_PanelLineEdit || !frame)
        return QProxyStyle::drawPrimitive(element, option, painter, widget);
    const qreal ratio = painter->device()->devicePixelRatio();
    const Look look{option->rect.size(),
                    option->state,
                    option->palette.cacheKey(),
                    option->direction,
                    frame->lineWidth,
                    frame->midLineWidth,
                    frame->features,
                    ratio};
    if (!drawn || drawn->look != look) {
        QImage image(look.size * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter onImage(&image);
        QStyleOptionFrame moved = *frame;
        moved.rect = QRect(QPoint(0, 0), look.size);
        QProxyStyle::drawPrimitive(element, &moved, &onImage, widget);
        drawn = Picture{look, std::move(image)};
    }
    painter->drawImage(option->rect.topLeft(), drawn->image);
}
