/*
 * Draws each line-edit panel look once into an image and copies that image on later paints.
 * drawPrimitive builds the Look key from the option and the painter, and picture finds or draws
 * the matching image in a small cache.
 */
#include "apps/kasse/EntryPanelStyle.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

// Proxies a new instance of the application's current style, found by its name; the owner, as
// parent, deletes it.
EntryPanelStyle::EntryPanelStyle(QObject* owner) : QProxyStyle(QApplication::style()->name()) {
    setParent(owner);
}

void EntryPanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (element != PE_PanelLineEdit || !frame)
        return QProxyStyle::drawPrimitive(element, option, painter, widget);
    const Look look{
        option->rect.size(), option->state,       option->palette, option->direction,
        frame->lineWidth,    frame->midLineWidth, frame->features, painter->device()->devicePixelRatio()};
    painter->drawImage(option->rect.topLeft(), picture(look, *frame, widget));
}

const QImage& EntryPanelStyle::picture(const Look& look, const QStyleOptionFrame& frame,
                                       const QWidget* widget) const {
    // A hit leaves the order unchanged, so a full cache drops the look drawn longest ago, not the
    // one used least.
    const auto found =
        std::find_if(drawn.begin(), drawn.end(), [&look](const Picture& p) { return p.look == look; });
    if (found != drawn.end()) return found->image;
    // The image is sized in device pixels and drawn at the origin, so that one image pixel meets
    // one device pixel when it is copied to option->rect.
    QImage image(look.size * look.ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(look.ratio);
    image.fill(Qt::transparent);
    QPainter onImage(&image);
    QStyleOptionFrame moved = frame;
    moved.rect = QRect(QPoint(0, 0), look.size);
    QProxyStyle::drawPrimitive(PE_PanelLineEdit, &moved, &onImage, widget);
    onImage.end();
    if (drawn.size() == looksKept) drawn.pop_back();
    drawn.push_front(Picture{look, std::move(image)});
    return drawn.front().image;
}
