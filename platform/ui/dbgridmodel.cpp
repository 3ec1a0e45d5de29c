#include "platform/ui/dbgridmodel.h"

#include "platform/ui/fieldtext.h"
#include "platform/ui/qtext.h"

#include <QHeaderView>

#include <algorithm>
#include <utility>

namespace vesk::ui {

namespace {

bool isNumeric(db::FieldType type) {
    switch (type) {
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftLargeint:
    case db::ftFloat:
    case db::ftCurrency:
        return true;
    default:
        return false;
    }
}

// The indicator of the current row, as the grid's row header shows it.
QString indicator(db::DataSetState state) {
    switch (state) {
    case db::dsEdit:
        return "I";
    case db::dsInsert:
        return "*";
    default:
        return QString::fromUtf8("\u25B6");
    }
}

} // namespace

std::vector<db::Field*> DBGrid::Model::visibleFields() const {
    std::vector<db::Field*> fields;
    if (dataSet && dataSet->active())
        for (int i = 0; i < dataSet->fieldCount(); ++i)
            if (dataSet->field(i).visible()) fields.push_back(&dataSet->field(i));
    return fields;
}

// A reset when the columns differ. Otherwise rows come or go at the end,
// and of the rows in view only the cells that read differently from what
// was painted are repainted (an open cell editor survives that).
void DBGrid::Model::reload() {
    std::vector<db::Field*> fields = visibleFields();
    const int count = dataSet && dataSet->active() ? dataSet->rowCount() : 0;
    if (fields != columns) {
        beginResetModel();
        columns = std::move(fields);
        rowTotal = count;
        painted.clear();
        firstMovedRow = -1;
        wentRowsEnd = -1;
        endResetModel();
        grid.sizeColumns();
        return;
    }
    if (count != rowTotal) resizeRows(count);
    repaintChangedCells();
}

db::Value DBGrid::Model::valueOf(const QModelIndex& cell) const {
    return hasRow(cell.row()) ? dataSet->rowValue(cell.row(), *columns[static_cast<size_t>(cell.column())])
                              : db::Value();
}

void DBGrid::Model::notePainted(const QModelIndex& cell, Shown shown) {
    std::vector<std::optional<Shown>>& row = painted[cell.row()];
    row.resize(columns.size());
    row[static_cast<size_t>(cell.column())] = std::move(shown);
}

QVariant DBGrid::Model::data(const QModelIndex& index, int role) const {
    if (!hasRow(index.row())) return {};
    const db::Field& field = *columns[static_cast<size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return toQString(displayText(field, dataSet->rowValue(index.row(), field)));
    case Qt::EditRole:
        return toQString(editText(field, dataSet->rowValue(index.row(), field)));
    case Qt::TextAlignmentRole:
        return isNumeric(field.dataType()) ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
        return {};
    }
}

QVariant DBGrid::Model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal)
        return toQString(columns[static_cast<size_t>(section)]->displayLabel());
    return section == dataSet->activeRow() ? indicator(dataSet->state()) : QString();
}

// The root has no flags; Qt's views and the model tester ask for them.
Qt::ItemFlags DBGrid::Model::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (grid.canEdit(*columns[static_cast<size_t>(index.column())])) result |= Qt::ItemIsEditable;
    return result;
}

bool DBGrid::Model::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.row() != dataSet->activeRow()) return false;
    db::Field& field = *columns[static_cast<size_t>(index.column())];
    if (dataSet->state() == db::dsBrowse) dataSet->edit();
    setFieldText(field, fromQString(value.toString()));
    return true;
}

void DBGrid::Model::resizeRows(int count) {
    const int first = std::min(count, rowTotal);
    if (count > rowTotal) {
        beginInsertRows({}, rowTotal, count - 1);
        rowTotal = count;
        endInsertRows();
    } else {
        wentRowsEnd = std::max(wentRowsEnd, grid.verticalHeader()->length());
        beginRemoveRows({}, count, rowTotal - 1);
        rowTotal = count;
        endRemoveRows();
        painted.erase(painted.lower_bound(count), painted.end());
    }
    firstMovedRow = firstMovedRow < 0 ? first : std::min(firstMovedRow, first);
}

// Whether a cell would be painted otherwise now than it was, as the
// delegate paints it: its value (where the data set keeps it; null past
// the rows) or its background differs.
bool DBGrid::Model::paintsOtherwise(const Shown& shown, const db::Value* now,
                                    const std::optional<QColor>& background) {
    return !(now ? *now == shown.value : shown.value == db::Value()) || background != shown.background;
}

// Rows out of view are forgotten: scrolling them in paints them anew.
void DBGrid::Model::repaintChangedCells() {
    const ColourPass pass(grid);
    const int top = grid.rowAt(0);
    const int bottom = grid.rowAt(grid.viewport()->height() - 1);
    for (auto row = painted.begin(); row != painted.end();) {
        if (row->first < top || (bottom >= 0 && row->first > bottom)) {
            row = painted.erase(row);
            continue;
        }
        const bool exists = hasRow(row->first);
        const std::vector<std::optional<QColor>> backgrounds = grid.rowBackgrounds(row->first);
        for (size_t column = 0; column < row->second.size(); ++column) {
            std::optional<Shown>& shown = row->second[column];
            if (!shown) continue;
            const db::Value* now = exists ? dataSet->rowValueAt(row->first, *columns[column]) : nullptr;
            if (paintsOtherwise(*shown, now, backgrounds[column])) {
                shown.reset();
                const QModelIndex cell = index(row->first, static_cast<int>(column));
                Q_EMIT dataChanged(cell, cell);
                // Until the rows are laid out, the view leaves changed cells to the layout.
                if (firstMovedRow >= 0) firstMovedRow = std::min(firstMovedRow, row->first);
            }
        }
        ++row;
    }
    if (grid.state() == QAbstractItemView::EditingState)
        Q_EMIT dataChanged(grid.currentIndex(), grid.currentIndex());
}

} // namespace vesk::ui
