#pragma once
// The headers of the data-aware grid, which draw each look of a section once
// and copy it from then on.

#include <QHeaderView>

namespace vesk::ui {

// The row header: fixed in width, and so in its size hint.
QHeaderView* newRowHeader(QWidget* grid);
// The column header, which keeps its size hint while the titles stay.
QHeaderView* newColumnHeader(QWidget* grid);

} // namespace vesk::ui
