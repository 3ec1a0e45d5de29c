#pragma once
// The scroll bars of the data-aware grid, which repaint only when what they
// draw changes.

#include <QScrollBar>

namespace vesk::ui {

QScrollBar* newGridScrollBar(Qt::Orientation orientation, QWidget* grid);

} // namespace vesk::ui
