#include "platform/ui/dbgrid.h"

#include "platform/db/errors.h"
#include "platform/ui/dbgriddelegate.h"
#include "platform/ui/dbgridheader.h"
#include "platform/ui/dbgridmodel.h"
#include "platform/ui/dbgridscrollbar.h"
#include "platform/ui/qtext.h"

#include <QEvent>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace vesk::ui {

namespace {

// Input acts on the rows and the record the data set has now, and a grid that
// shows shows them from its first paint.
bool catchesUpFirst(const QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::FocusIn:
    case QEvent::Show:
        return true;
    default:
        return false;
    }
}

// What the program wrote through other data sets shows when the grid comes to
// the user's eye or hand again.
bool bringsUpToDate(const QEvent* event) {
    return event->type() == QEvent::Show || event->type() == QEvent::FocusIn ||
           event->type() == QEvent::WindowActivate;
}

} // namespace

class DBGrid::Link : public db::DataLink {
public:
    explicit Link(DBGrid& grid) : grid(grid) {}

    // Opening and closing make and drop the fields the columns show: other
    // columns are taken at once.
    void activeChanged() override {
        if (grid.rows->visibleFields() == grid.rows->columns)
            grid.catchUpLater(true);
        else
            grid.reload();
    }
    void dataSetChanged() override { grid.catchUpLater(true); }
    void editingChanged() override { grid.catchUpLater(true); }
    void dataSetScrolled() override { grid.catchUpLater(false); }
    // A write to the record repaints the cells that read differently then:
    // the field's own, and the calculated and lookup cells that follow it.
    void recordChanged(db::Field*) override { grid.catchUpLater(true); }

private:
    DBGrid& grid;
};

DBGrid::DBGrid(QWidget* parent)
    : QTableView(parent), rows(new Model(*this)), link(std::make_unique<Link>(*this)) {
    setVerticalHeader(newRowHeader(this));
    setHorizontalHeader(newColumnHeader(this));
    setVerticalScrollBar(newGridScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(newGridScrollBar(Qt::Horizontal, this));
    // Each time the view lays its rows out it raises the scroll bars'
    // containers, and each raise repaints the bars and all that lies beneath
    // them. A bar covers its container, so the bar alone is repainted.
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()})
        bar->parentWidget()->setAttribute(Qt::WA_OpaquePaintEvent);
    setModel(rows);
    setItemDelegate(new Delegate(*this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance('W') * 2);
    // The view lays its cells out between grid lines, which paintGridLines draws.
    setGridStyle(Qt::NoPen);
    // Titles stand at the left of their columns, where wide columns still show them.
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

DBGrid::~DBGrid() = default;

void DBGrid::setDataSet(db::DataSet* dataSet) {
    link->setDataSet(dataSet);
    rows->dataSet = dataSet;
    reload();
}

db::DataSet* DBGrid::dataSet() const {
    return rows->dataSet;
}

void DBGrid::setReadOnly(bool on) {
    readOnly = on;
    reload();
}

db::Field* DBGrid::columnField(int column) const {
    return column >= 0 && column < static_cast<int>(rows->columns.size())
               ? rows->columns[static_cast<size_t>(column)]
               : nullptr;
}

std::optional<QColor> DBGrid::cellBackground(const QModelIndex& index) const {
    if (!columnField(index.column())) return std::nullopt;
    return rowBackgrounds(index.row())[static_cast<size_t>(index.column())];
}

const std::vector<std::optional<QColor>>& DBGrid::rowBackgrounds(int row) const {
    if (keepingColours && row == colouredRow) return colouredColumns;
    colouredColumns.assign(rows->columns.size(), std::nullopt);
    if (rowColours && rows->hasRow(row)) {
        rowColours(row, colouredColumns);
        const QModelIndex focused = hasFocus() ? currentIndex() : QModelIndex();
        const int column = focused.column();
        if (focused.row() == row && column >= 0 && column < static_cast<int>(colouredColumns.size()))
            colouredColumns[static_cast<size_t>(column)].reset();
    }
    colouredRow = keepingColours ? row : -1;
    return colouredColumns;
}

bool DBGrid::canEdit(const db::Field& field) const {
    return !readOnly && dataSet()->canModify() && !field.readOnly() && field.fieldKind() != db::fkCalculated;
}

void DBGrid::reload() {
    pending = Pending::none;
    rows->reload();
    followDataSet();
}

// A step of the program changes its data sets many times over; the grid shows
// the outcome once, when the event loop next runs (before it paints).
void DBGrid::catchUpLater(bool rowsToo) {
    if (pending == Pending::none)
        QMetaObject::invokeMethod(
            this, [this] { catchUp(); }, Qt::QueuedConnection);
    pending = std::max(pending, rowsToo ? Pending::rows : Pending::position);
}

void DBGrid::catchUp() {
    if (pending == Pending::rows) {
        reload();
    } else if (pending == Pending::position) {
        pending = Pending::none;
        followDataSet();
    }
}

bool DBGrid::event(QEvent* event) {
    if (bringsUpToDate(event)) refreshIfOutdated();
    if (catchesUpFirst(event)) catchUp();
    return QTableView::event(event);
}

// Its rows are read again where another data set of the program wrote since.
// A record being edited, here or in a detail, stays as it is until the user
// posts or cancels it: a refresh would post it, and a refused one again at
// every activation.
//
// A server out of reach is told by the next step that needs it: told here,
// each message's closing would show or focus the grid again and bring the
// next. The rows stay as read before, to be read at the next occasion.
void DBGrid::refreshIfOutdated() {
    db::DataSet* data = dataSet();
    if (!data || data->state() != db::dsBrowse || !data->outdated() || data->editsPending()) return;
    try {
        data->refresh();
    } catch (const db::ConnectionLost& lost) {
        if (lost.loss() != db::ConnectionLost::notRestored) throw;
    }
}

bool DBGrid::viewportEvent(QEvent* event) {
    if (catchesUpFirst(event)) catchUp();
    if (event->type() != QEvent::Paint) return QTableView::viewportEvent(event);
    const ColourPass pass(*this);
    return QTableView::viewportEvent(event);
}

void DBGrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    paintGridLines(event->region());
}

// The view's own grid lines are stroked pixel by pixel, and a line across a
// wide grid cost more than the cells along it. These are the same lines, each
// a rectangle one pixel wide: below each row and at the end of each column,
// across the part of the rows and columns that is to be painted.
void DBGrid::paintGridLines(const QRegion& region) {
    const QHeaderView& rowHeader = *verticalHeader();
    const QHeaderView& columnHeader = *horizontalHeader();
    if (!showGrid() || rowHeader.count() == 0 || columnHeader.count() == 0) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor colour = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const bool rightToLeft = isRightToLeft();
    const int rowsEnd = rowHeader.length() - rowHeader.offset() - 1;
    const int columnsEnd = columnHeader.length() - columnHeader.offset() - (rightToLeft ? 0 : 1);
    QPainter painter(viewport());
    for (QRect area : region) {
        area.setBottom(std::min(area.bottom(), rowsEnd));
        if (rightToLeft)
            area.setLeft(std::max(area.left(), viewport()->width() - columnsEnd));
        else
            area.setRight(std::min(area.right(), columnsEnd));
        const int top = rowHeader.visualIndexAt(area.top());
        int bottom = rowHeader.visualIndexAt(area.bottom());
        if (bottom < 0) bottom = rowHeader.count() - 1;
        if (!area.isValid() || top < 0 || top > bottom) continue;
        int left = columnHeader.visualIndexAt(rightToLeft ? area.right() : area.left());
        int right = columnHeader.visualIndexAt(rightToLeft ? area.left() : area.right());
        if (left < 0) left = 0;
        if (right < 0) right = columnHeader.count() - 1;
        for (int visual = top; visual <= bottom; ++visual) {
            const int row = rowHeader.logicalIndex(visual);
            if (rowHeader.isSectionHidden(row)) continue;
            const int y = rowViewportPosition(row) + rowHeight(row) - 1;
            painter.fillRect(area.left(), y, area.width(), 1, colour);
        }
        for (int visual = left; visual <= right; ++visual) {
            const int column = columnHeader.logicalIndex(visual);
            if (columnHeader.isSectionHidden(column)) continue;
            const int x = columnViewportPosition(column) + (rightToLeft ? 0 : columnWidth(column) - 1);
            painter.fillRect(x, area.top(), 1, area.height(), colour);
        }
    }
}

namespace {

// Money and dates are written in full, with every digit their width counts.
bool writtenInDigits(db::FieldType type) {
    return type == db::ftCurrency || type == db::ftDate || type == db::ftTime || type == db::ftDateTime;
}

} // namespace

// A column holds its field's display width in average characters (of the
// lower-case letters, as the platform measured them) or in digits, and at
// least its title as the header draws it: bold where the column is the
// current one, within the style's margins.
void DBGrid::sizeColumns() {
    const int digit = fontMetrics().horizontalAdvance('0');
    const int character = (fontMetrics().horizontalAdvance("abcdefghijklmnopqrstuvwxyz") + 13) / 26;
    QFont titleFont = horizontalHeader()->font();
    titleFont.setBold(true);
    const QFontMetrics titleMetrics(titleFont);
    const int titleMargins =
        2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader()) + 2;
    // A stretched last column keeps the room the header gives it.
    const int sized = rows->columnCount() - (horizontalHeader()->stretchLastSection() ? 1 : 0);
    for (int column = 0; column < sized; ++column) {
        const db::Field& field = *columnField(column);
        const int title = titleMetrics.horizontalAdvance(toQString(field.displayLabel())) + titleMargins;
        const int perCharacter = writtenInDigits(field.dataType()) ? digit : character;
        setColumnWidth(column, std::max(field.displayWidth() * perCharacter + 6, title));
    }
}

// Wide enough for every column and its title, within the screen.
QSize DBGrid::sizeHint() const {
    QSize hint = QTableView::sizeHint();
    int width =
        verticalHeader()->width() + 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int column = 0; column < rows->columnCount(); ++column)
        width += columnWidth(column);
    if (const QScreen* shown = screen()) width = std::min(width, shown->availableGeometry().width());
    hint.setWidth(std::max(hint.width(), width));
    return hint;
}

// Rows that came or went repaint from the first of them (or the first changed
// row above it) down to the last row, or where rows went, to where the rows
// ended before; the rows above stay as painted, moved up with the rows where
// the grid keeps its last row at the bottom.
void DBGrid::doItemsLayout() {
    const int first = rows->firstMovedRow;
    const int wentEnd = rows->wentRowsEnd;
    rows->firstMovedRow = -1;
    rows->wentRowsEnd = -1;
    if (first < 0) return QTableView::doItemsLayout();
    const int offset = verticalHeader()->offset();
    const int value = verticalScrollBar()->value();
    const bool showedEnd = value > 0 && value == verticalScrollBar()->maximum();
    updateGeometries();
    const bool movedToEnd = showedEnd && showEndForRecord(value);
    // The row header moves its own rows with its offset. Where the scroll bar
    // moved (rows went from a grid scrolled to its end), the view has moved
    // its rows itself.
    if (const int moved = offset - verticalHeader()->offset();
        moved && (movedToEnd || verticalScrollBar()->value() == value))
        viewport()->scroll(0, moved);
    // Removing rows holds the row header's repaints until the rows are laid out.
    if (!verticalHeader()->updatesEnabled()) verticalHeader()->setUpdatesEnabled(true);
    const int top = first < rows->rowCount() ? rowViewportPosition(first)
                    : first > 0              ? rowViewportPosition(first - 1) + rowHeight(first - 1)
                                             : 0;
    const int last = rows->rowCount() - 1;
    const int rowsEnd = last < 0 ? 0 : rowViewportPosition(last) + rowHeight(last);
    // The painted rows moved with the offset, so the old end stands where the offset puts it now.
    const int bottom =
        std::min(std::max(rowsEnd, wentEnd - verticalHeader()->offset()), viewport()->height());
    const QRect below(QPoint(0, std::max(top, 0)), QPoint(viewport()->width() - 1, bottom - 1));
    viewport()->update(below);
    verticalHeader()->viewport()->update(below);
}

// Rows came after the last row the grid showed, and the record is the new
// last: the grid shows the end at once, as following the record does next.
// Laid out first to keep its top row, it would move its rows twice (a screen
// of pixels each time): up to that row's place, then down to the end.
bool DBGrid::showEndForRecord(int shownValue) {
    QScrollBar& bar = *verticalScrollBar();
    db::DataSet* data = dataSet();
    if (verticalScrollMode() != ScrollPerItem || bar.maximum() <= shownValue || !data || !data->active() ||
        data->activeRow() != rows->rowCount() - 1)
        return false;
    const QSignalBlocker moveAlone(bar);
    bar.setValue(bar.maximum());
    verticalHeader()->setOffsetToLastSection();
    return true;
}

void DBGrid::followDataSet() {
    db::DataSet* data = dataSet();
    const int row = data && data->active() ? data->activeRow() : -1;
    following = true;
    if (row < 0 || rows->columnCount() == 0) {
        setCurrentIndex(QModelIndex());
    } else {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        setCurrentIndex(rows->index(row, column));
        scrollTo(currentIndex());
    }
    following = false;
    showRecordMarker(row, data && data->active() ? data->state() : db::dsInactive);
}

// The record marker moved or changed: a repaint of its old and new rows in the
// row header shows it. Telling the header its data changed would make it
// measure every row again.
void DBGrid::showRecordMarker(int row, db::DataSetState state) {
    if (row == markedRow && state == markedState) return;
    QHeaderView& header = *verticalHeader();
    for (const int changed : {markedRow, row})
        if (changed >= 0 && changed < header.count())
            header.viewport()->update(QRect(0, header.sectionViewportPosition(changed),
                                            header.viewport()->width(), header.sectionSize(changed)));
    markedRow = row;
    markedState = state;
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    db::DataSet* data = dataSet();
    if (following || !current.isValid() || !data || !data->active()) return;
    const int distance = current.row() - data->activeRow();
    if (distance == 0) return;
    try {
        data->moveBy(distance);
    } catch (...) {
        // The record could not be left (a failed post): the grid goes back to it.
        QTimer::singleShot(0, this, [this] { followDataSet(); });
        throw;
    }
}

void DBGrid::pickLookupRow(db::Field& field, int lookupRow) {
    db::DataSet& data = *dataSet();
    db::DataSet& lookup = *field.lookupDataSet();
    const std::vector<db::Field*> keys = data.fieldsByNames(field.keyFields());
    const std::vector<db::Field*> lookupKeys = lookup.fieldsByNames(field.lookupKeyFields());
    if (data.state() == db::dsBrowse) data.edit();
    for (size_t i = 0; i < keys.size() && i < lookupKeys.size(); ++i)
        keys[i]->setValue(lookup.rowValue(lookupRow, *lookupKeys[i]));
}

} // namespace vesk::ui
