#pragma once
// The data-aware grid: a table view over a data set's row buffer. Its current
// row follows the data set's current record and moves it in turn; it shows
// the data set's changes when the event loop next runs, and what other data
// sets of the program wrote when it shows, takes the focus or its window turns active. Of a
// change it repaints only the cells that read differently and the rows that came
// or went, and it lays each text out once. Columns are
// the visible fields, titled and sized from the fields; cells of read-only and
// calculated fields cannot be edited, a lookup column edits through a pick
// list of the lookup data set. A colour hook gives each cell its background,
// except the focused cell, which keeps the grid's own colours.

#include "platform/db/dataset.h"

#include <QColor>
#include <QTableView>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::ui {

class DBGrid : public QTableView {
public:
    // The background of a cell in a grid row; none: the grid's own.
    using CellColour = std::function<std::optional<QColor>(int row, const db::Field& field)>;

    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void setDataSet(db::DataSet* dataSet);
    db::DataSet* dataSet() const;
    void setReadOnly(bool on);
    bool isReadOnly() const { return readOnly; }
    void setCellColour(CellColour hook) { cellColour = std::move(hook); }

    // The field shown in a column, null outside the columns.
    db::Field* columnField(int column) const;
    // The background the colour hook gives the cell, none for the focused cell.
    std::optional<QColor> cellBackground(const QModelIndex& index) const;
    QSize sizeHint() const override;
    void doItemsLayout() override;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    class Model;
    class Link;
    class Delegate;
    friend class Model;
    friend class Link;
    friend class Delegate;

    // The data set changed: the rows again, then the current record.
    void reload();
    void catchUpLater(bool rowsToo);
    void catchUp();
    void refreshIfOutdated();
    void followDataSet();
    void showRecordMarker(int row, db::DataSetState state);
    void sizeColumns();
    bool canEdit(const db::Field& field) const;
    void pickLookupRow(db::Field& field, int lookupRow);

    Model* rows;
    std::unique_ptr<Link> link;
    CellColour cellColour;
    bool readOnly = false;
    bool following = false;
    // The row and state the row header's marker shows.
    int markedRow = -1;
    db::DataSetState markedState = db::dsInactive;
    enum class Pending { none, position, rows };
    Pending pending = Pending::none;
};

} // namespace vesk::ui
