#include "platform/ui/picture.h"

#include <QImage>

#include <utility>

namespace vesk::ui {

// What paint draws on a transparent ground, kept to be shown again. Where it
// covers every pixel, as the style's sections and bars do, the picture has no
// alpha and each showing copies it instead of blending it.
QPixmap pictureOf(QSize size, qreal pixelRatio, const std::function<void(QPainter&)>& paint) {
    QImage image(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paint(painter);
    }
    return QPixmap::fromImage(std::move(image));
}

} // namespace vesk::ui
