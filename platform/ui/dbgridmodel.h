#pragma once
// The data-aware grid's model: the rows of its data set's buffer, the
// visible fields as columns, and which of the painted cells read differently.

#include "platform/db/dataset.h"
#include "platform/ui/dbgrid.h"

#include <QAbstractTableModel>
#include <QColor>

#include <map>
#include <optional>
#include <vector>

namespace vesk::ui {

// A paint or a comparison of the cells in view: the data set stays as it is
// meanwhile, so the cells of a row share the colours asked for the row.
class DBGrid::ColourPass {
public:
    explicit ColourPass(const DBGrid& grid) : grid(grid), outer(grid.keepingColours) {
        grid.keepingColours = true;
        grid.colouredRow = -1;
    }
    ColourPass(const ColourPass&) = delete;
    ColourPass& operator=(const ColourPass&) = delete;
    ~ColourPass() {
        grid.keepingColours = outer;
        grid.colouredRow = -1;
    }

private:
    const DBGrid& grid;
    bool outer;
};

class DBGrid::Model : public QAbstractTableModel {
public:
    explicit Model(DBGrid& grid) : QAbstractTableModel(&grid), grid(grid) {}

    db::DataSet* dataSet = nullptr;
    std::vector<db::Field*> columns;

    std::vector<db::Field*> visibleFields() const;
    void reload();

    // What a cell was painted with: its text is its value's, as the field writes it.
    struct Shown {
        db::Value value;
        std::optional<QColor> background;
    };

    db::Value valueOf(const QModelIndex& cell) const;
    void notePainted(const QModelIndex& cell, Shown shown);

    // The first row that came, went or changed since the grid last laid its rows
    // out after rows came or went; -1: none. And where the rows ended (the row
    // header's length) before rows went meanwhile; -1: none went.
    int firstMovedRow = -1;
    int wentRowsEnd = -1;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rowTotal; }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns.size());
    }

    // Until the grid catches up, it may ask for rows the data set no longer has.
    bool hasRow(int row) const { return dataSet && dataSet->active() && row < dataSet->rowCount(); }

    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    void resizeRows(int count);
    static bool paintsOtherwise(const Shown& shown, const db::Value* now,
                                const std::optional<QColor>& background);
    void repaintChangedCells();

    DBGrid& grid;
    int rowTotal = 0;
    // By row, the painted cells of the rows in view.
    std::map<int, std::vector<std::optional<Shown>>> painted;
};

} // namespace vesk::ui
