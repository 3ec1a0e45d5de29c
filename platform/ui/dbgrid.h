#pragma once
// The data-aware grid: a table view over a data set's row buffer. Its current
// row follows the data set's current record and moves it in turn; it shows
// the data set's changes when the event loop next runs, and what other data
// sets of the program wrote when it shows, takes the focus or its window turns active. Of a
// change it repaints only the cells that read differently and the rows that came
// or went, and it lays each text out once. Columns are
// the visible fields, titled and sized from the fields; cells of read-only and
// calculated fields cannot be edited, a lookup column edits through a pick
// list of the lookup data set. A colour hook gives the cells of a row their
// backgrounds, except the focused cell, which keeps the grid's own colours.

#include "platform/db/dataset.h"

#include <QColor>
#include <QTableView>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vesk::ui {

class DBGrid : public QTableView {
public:
    // The backgrounds of a grid row's cells by column, each none (the grid's
    // own) until the hook sets it. A paint or a comparison of the cells in view
    // asks once per row, as a row's colours mostly follow from the row as a whole.
    using RowColours = std::function<void(int row, std::span<std::optional<QColor>> columns)>;

    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void setDataSet(db::DataSet* dataSet);
    db::DataSet* dataSet() const;
    void setReadOnly(bool on);
    bool isReadOnly() const { return readOnly; }
    void setRowColours(RowColours hook) { rowColours = std::move(hook); }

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
    void paintEvent(QPaintEvent* event) override;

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
    bool showEndForRecord(int shownValue);
    void showRecordMarker(int row, db::DataSetState state);
    void sizeColumns();
    void paintGridLines(const QRegion& region);
    bool canEdit(const db::Field& field) const;
    void pickLookupRow(db::Field& field, int lookupRow);

    class ColourPass;
    // The backgrounds of a row's cells: the hook's colours, none for the
    // focused cell or a row the data set does not have. Kept until another
    // row is asked for.
    const std::vector<std::optional<QColor>>& rowBackgrounds(int row) const;

    Model* rows;
    std::unique_ptr<Link> link;
    RowColours rowColours;
    // Within a pass (ColourPass) the colours of the row asked last, which the
    // next cells of that row take; outside one, each cell asks the hook.
    mutable bool keepingColours = false;
    mutable int colouredRow = -1;
    mutable std::vector<std::optional<QColor>> colouredColumns;
    bool readOnly = false;
    bool following = false;
    // The row and state the row header's marker shows.
    int markedRow = -1;
    db::DataSetState markedState = db::dsInactive;
    enum class Pending { none, position, rows };
    Pending pending = Pending::none;
};

} // namespace vesk::ui
