#pragma once
// Pictures of what a widget paints, kept to be shown again instead of
// painting it anew.

#include <QPainter>
#include <QPixmap>
#include <QSize>

#include <functional>

namespace vesk::ui {

QPixmap pictureOf(QSize size, qreal pixelRatio, const std::function<void(QPainter&)>& paint);

} // namespace vesk::ui
