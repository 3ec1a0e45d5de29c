#include "platform/ui/dbgrid.h"

#include "platform/db/errors.h"

#include "platform/ui/fieldtext.h"
#include "platform/ui/qtext.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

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

// A grid's header: each look of a section is drawn by the style once and then
// copied. Every row that comes repaints the whole row header, and every move
// of the current cell the titles of its old and new column; the sections look
// the same before and after, and mostly alike.
class PicturedHeader : public QHeaderView {
public:
    PicturedHeader(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent) {
        setSectionsClickable(true);
        setHighlightSections(true);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (!rect.isValid()) return;
        QStyleOptionHeaderV2 option;
        initStyleOption(&option);
        initStyleOptionForIndex(&option, logicalIndex);
        const Look look{rect.size(),
                        option.state,
                        option.text,
                        option.textAlignment,
                        option.position,
                        option.selectedPosition,
                        option.sortIndicator,
                        option.textElideMode,
                        option.icon.cacheKey(),
                        option.direction,
                        painter->font(),
                        option.palette.cacheKey(),
                        devicePixelRatio(),
                        style()};
        if (drawn.size() >= kept) drawn.clear();
        auto found = drawn.find(look);
        if (found == drawn.end()) found = drawn.insert(look, draw(option, rect.size(), painter->font()));
        painter->drawPixmap(rect.topLeft(), *found);
    }

private:
    // All that the style's drawing of a section reads.
    struct Look {
        QSize size;
        QStyle::State state;
        QString text;
        Qt::Alignment alignment;
        QStyleOptionHeader::SectionPosition position;
        QStyleOptionHeader::SelectedPosition selected;
        QStyleOptionHeader::SortIndicator sortIndicator;
        Qt::TextElideMode elide;
        qint64 icon;
        Qt::LayoutDirection direction;
        QFont font;
        qint64 colours;
        qreal pixelRatio;
        const QStyle* style;
        bool operator==(const Look&) const = default;
        friend size_t qHash(const Look& look, size_t seed) {
            return qHashMulti(seed, look.size.width(), look.size.height(), look.state.toInt(), look.text,
                              look.position, look.selected, look.colours);
        }
    };
    // A header shows a few looks; one that shows many starts over.
    static constexpr int kept = 64;

    QPixmap draw(QStyleOptionHeaderV2 option, QSize size, const QFont& font) const {
        return pictureOf(size, devicePixelRatio(), [&](QPainter& painter) {
            painter.setFont(font);
            option.rect = QRect(QPoint(0, 0), size);
            style()->drawControl(QStyle::CE_Header, &option, &painter, this);
        });
    }

    mutable QHash<Look, QPixmap> drawn;
};

// The row header of a grid: its width is fixed, so its size hint is too. Qt's
// own hint measures up to 200 rows whenever the rows change.
class RowHeader : public PicturedHeader {
public:
    explicit RowHeader(QWidget* parent) : PicturedHeader(Qt::Vertical, parent) {}
    QSize sizeHint() const override { return {width(), defaultSectionSize()}; }
};

// The column header of a grid: the view asks for its size hint whenever it
// lays its rows out, and the header measures every title through the style
// for it. The hint is kept until the model resets or tells of other titles,
// or the sections, the font or the style change. The titles are not read to
// compare: until the grid catches up with its data set, the columns may still
// name fields the data set has dropped.
class ColumnHeader : public PicturedHeader {
public:
    explicit ColumnHeader(QWidget* parent) : PicturedHeader(Qt::Horizontal, parent) {}
    void setModel(QAbstractItemModel* model) override {
        QHeaderView::setModel(model);
        if (!model) return;
        connect(model, &QAbstractItemModel::modelReset, this, [this] { measured.reset(); });
        connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { measured.reset(); });
    }
    QSize sizeHint() const override {
        Measure now = measure();
        if (!measured || measured->first != now) measured.emplace(std::move(now), QHeaderView::sizeHint());
        return measured->second;
    }

private:
    // All that the measuring reads apart from the titles.
    struct Measure {
        std::vector<bool> hidden;
        QFont font;
        Qt::Alignment alignment;
        bool sortIndicator;
        qreal pixelRatio;
        const QStyle* style;
        bool operator==(const Measure&) const = default;
    };

    Measure measure() const {
        Measure now{{}, font(), defaultAlignment(), isSortIndicatorShown(), devicePixelRatio(), style()};
        for (int section = 0; section < count(); ++section)
            now.hidden.push_back(isSectionHidden(section));
        return now;
    }

    mutable std::optional<std::pair<Measure, QSize>> measured;
};

// A scroll bar that repaints when what it draws changes, and then from the
// picture it last drew where that is the same: rows that come on every step
// move a long grid's range and value while its slider mostly stays on the
// same pixels, and the style's drawing of a bar a screen high is slow.
class ScrollBar : public QScrollBar {
public:
    ScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

protected:
    void sliderChange(SliderChange change) override {
        if (!drawn || look() != drawn->look) QScrollBar::sliderChange(change);
    }

    // Under the pointer or while a button is held, the style draws what is
    // hovered or pressed; the bar is drawn anew then.
    void paintEvent(QPaintEvent* event) override {
        if (underMouse() || QApplication::mouseButtons() != Qt::NoButton ||
            style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
            drawn.reset();
            return QScrollBar::paintEvent(event);
        }
        const Look now = look();
        if (!drawn || drawn->look != now) drawn = Picture{now, draw()};
        QPainter(this).drawPixmap(0, 0, drawn->pixmap);
    }

private:
    // All that the style's drawing reads, apart from the pointer.
    struct Look {
        QSize size;
        QStyle::State state;
        QRect slider;
        bool atMinimum;
        bool atMaximum;
        bool upsideDown;
        qint64 colours;
        qreal pixelRatio;
        const QStyle* style;
        bool operator==(const Look&) const = default;
    };
    struct Picture {
        Look look;
        QPixmap pixmap;
    };

    QStyleOptionSlider options() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        return option;
    }

    Look look() const {
        const QStyleOptionSlider option = options();
        return {size(),
                option.state,
                style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                option.sliderValue == option.minimum,
                option.sliderValue == option.maximum,
                option.upsideDown,
                palette().cacheKey(),
                devicePixelRatio(),
                style()};
    }

    QPixmap draw() const {
        return pictureOf(size(), devicePixelRatio(), [this](QPainter& painter) {
            const QStyleOptionSlider option = options();
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        });
    }

    std::optional<Picture> drawn;
};

} // namespace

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

    std::vector<db::Field*> visibleFields() const {
        std::vector<db::Field*> fields;
        if (dataSet && dataSet->active())
            for (int i = 0; i < dataSet->fieldCount(); ++i)
                if (dataSet->field(i).visible()) fields.push_back(&dataSet->field(i));
        return fields;
    }

    // A reset when the columns differ. Otherwise rows come or go at the end,
    // and of the rows in view only the cells that read differently from what
    // was painted are repainted (an open cell editor survives that).
    void reload() {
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

    // What a cell was painted with: its text is its value's, as the field writes it.
    struct Shown {
        db::Value value;
        std::optional<QColor> background;
    };

    db::Value valueOf(const QModelIndex& cell) const {
        return hasRow(cell.row()) ? dataSet->rowValue(cell.row(), *columns[static_cast<size_t>(cell.column())])
                                  : db::Value();
    }

    void notePainted(const QModelIndex& cell, Shown shown) {
        std::vector<std::optional<Shown>>& row = painted[cell.row()];
        row.resize(columns.size());
        row[static_cast<size_t>(cell.column())] = std::move(shown);
    }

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

    QVariant data(const QModelIndex& index, int role) const override {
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

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole) return {};
        if (orientation == Qt::Horizontal)
            return toQString(columns[static_cast<size_t>(section)]->displayLabel());
        return section == dataSet->activeRow() ? indicator(dataSet->state()) : QString();
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (grid.canEdit(*columns[static_cast<size_t>(index.column())])) result |= Qt::ItemIsEditable;
        return result;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || index.row() != dataSet->activeRow()) return false;
        db::Field& field = *columns[static_cast<size_t>(index.column())];
        if (dataSet->state() == db::dsBrowse) dataSet->edit();
        setFieldText(field, fromQString(value.toString()));
        return true;
    }

private:
    void resizeRows(int count) {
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
    static bool paintsOtherwise(const Shown& shown, const db::Value* now,
                                const std::optional<QColor>& background) {
        return !(now ? *now == shown.value : shown.value == db::Value()) || background != shown.background;
    }

    // Rows out of view are forgotten: scrolling them in paints them anew.
    void repaintChangedCells() {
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

    DBGrid& grid;
    int rowTotal = 0;
    // By row, the painted cells of the rows in view.
    std::map<int, std::vector<std::optional<Shown>>> painted;
};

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

// Paints the hook's colours and edits lookup columns through a pick list.
class DBGrid::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(DBGrid& grid) : QStyledItemDelegate(&grid), grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const db::Field* field = grid.columnField(index.column());
        if (!field || field->fieldKind() != db::fkLookup)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* list = new QComboBox(parent);
        db::DataSet& lookup = *field->lookupDataSet();
        const db::Field& result = lookup.fieldByName(field->lookupResultField());
        for (int row = 0; row < lookup.rowCount(); ++row)
            list->addItem(toQString(ui::displayText(result, lookup.rowValue(row, result))));
        return list;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* list = qobject_cast<QComboBox*>(editor))
            list->setCurrentText(index.data(Qt::DisplayRole).toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }

    // A refusal is told once the editor has closed: raised through the view's
    // commit, it would leave the view committing for good, and it would drop
    // every later edit without a word.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        try {
            commit(editor, model, index);
        } catch (...) {
            QMetaObject::invokeMethod(
                &grid, [error = std::current_exception()] { std::rethrow_exception(error); }, Qt::QueuedConnection);
        }
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        grid.rows->notePainted(index, {grid.rows->valueOf(index), cell.backgroundBrush.style() == Qt::NoBrush
                                                      ? std::nullopt
                                                      : std::optional<QColor>(cell.backgroundBrush.color())});
        const QWidget* view = cell.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        if (!paintPlainCell(painter, cell, *style))
            style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);
    }

protected:
    void commit(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
        auto* list = qobject_cast<QComboBox*>(editor);
        if (!list) return QStyledItemDelegate::setModelData(editor, model, index);
        if (list->currentIndex() >= 0)
            grid.pickLookupRow(*grid.columnField(index.column()), list->currentIndex());
    }

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (const std::optional<QColor> colour = grid.cellBackground(index)) {
            option->backgroundBrush = *colour;
            // The hook's colour shows also on the current cell of an unfocused grid.
            option->state &= ~QStyle::State_Selected;
        }
    }

private:
    // A cell whose text fits on one line, without icon, check box, focus or
    // editor, paints as the style paints it, but from a text laid out once for
    // every paint of that text at that width: the style lays a cell's text out
    // three times over on every paint, and that is most of a cell's painting.
    bool paintPlainCell(QPainter* painter, const QStyleOptionViewItem& cell, QStyle& style) const {
        constexpr auto decorated = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
        if ((cell.features & decorated) || (cell.state & (QStyle::State_HasFocus | QStyle::State_Editing)) ||
            cell.direction != Qt::LeftToRight || cell.text.isEmpty())
            return false;
        const int margin = style.pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
        const QRect room = cell.rect.adjusted(margin, 0, -margin, 0);
        const QTextLayout& text = laidOut(cell, room.width());
        if (text.lineCount() != 1 || text.lineAt(0).naturalTextWidth() > room.width() ||
            text.lineAt(0).height() > room.height())
            return false;
        painter->save();
        painter->setClipRect(cell.rect);
        style.drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, cell.widget);
        const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : !(cell.state & QStyle::State_Active) ? QPalette::Inactive
                                                                                  : QPalette::Normal;
        painter->setPen(cell.palette.color(
            group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        const QSize lines(room.width(), static_cast<int>(text.lineAt(0).height()));
        text.draw(painter, QPointF(room.x(), QStyle::alignedRect(cell.direction, cell.displayAlignment, lines, room).top()));
        painter->restore();
        return true;
    }

    // What a cell's text is laid out for.
    struct Layout {
        QString text;
        int width;
        Qt::Alignment alignment;
        bool wrapped;
        bool operator==(const Layout&) const = default;
        friend size_t qHash(const Layout& key, size_t seed) {
            return qHashMulti(seed, key.text, key.width, key.alignment.toInt(), key.wrapped);
        }
    };

    const QTextLayout& laidOut(const QStyleOptionViewItem& cell, int width) const {
        // A grid shows a few hundred texts at most; a long scroll through many starts over.
        constexpr int kept = 4096;
        if (cell.font != layoutFont || layouts.size() >= kept) {
            layouts.clear();
            layoutFont = cell.font;
        }
        const Layout key{cell.text, width, QStyle::visualAlignment(cell.direction, cell.displayAlignment),
                         cell.features.testFlag(QStyleOptionViewItem::WrapText)};
        auto found = layouts.find(key);
        if (found == layouts.end()) found = layouts.insert(key, layOut(key, cell.font));
        return **found;
    }

    // As the style lays out a cell's text.
    static std::shared_ptr<const QTextLayout> layOut(const Layout& key, const QFont& font) {
        auto text = std::make_shared<QTextLayout>(key.text, font);
        // Its glyphs are kept for the paints to come.
        text->setCacheEnabled(true);
        QTextOption options;
        options.setWrapMode(key.wrapped ? QTextOption::WordWrap : QTextOption::ManualWrap);
        options.setTextDirection(Qt::LeftToRight);
        options.setAlignment(key.alignment);
        text->setTextOption(options);
        text->beginLayout();
        qreal height = 0;
        for (QTextLine line = text->createLine(); line.isValid(); line = text->createLine()) {
            line.setLineWidth(key.width);
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        text->endLayout();
        return text;
    }

    DBGrid& grid;
    mutable QFont layoutFont;
    mutable QHash<Layout, std::shared_ptr<const QTextLayout>> layouts;
};

DBGrid::DBGrid(QWidget* parent)
    : QTableView(parent), rows(new Model(*this)), link(std::make_unique<Link>(*this)) {
    setVerticalHeader(new RowHeader(this));
    setHorizontalHeader(new ColumnHeader(this));
    setVerticalScrollBar(new ScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new ScrollBar(Qt::Horizontal, this));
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
        QMetaObject::invokeMethod(this, [this] { catchUp(); }, Qt::QueuedConnection);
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
    const QColor colour =
        QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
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
    const int titleMargins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader()) + 2;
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
                    : first > 0             ? rowViewportPosition(first - 1) + rowHeight(first - 1)
                                            : 0;
    const int last = rows->rowCount() - 1;
    const int rowsEnd = last < 0 ? 0 : rowViewportPosition(last) + rowHeight(last);
    // The painted rows moved with the offset, so the old end stands where the offset puts it now.
    const int bottom = std::min(std::max(rowsEnd, wentEnd - verticalHeader()->offset()), viewport()->height());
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
