#include "platform/ui/dbgridheader.h"

#include "platform/ui/picture.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionHeaderV2>

#include <optional>
#include <utility>
#include <vector>

namespace vesk::ui {

namespace {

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

} // namespace

QHeaderView* newRowHeader(QWidget* grid) {
    return new RowHeader(grid);
}

QHeaderView* newColumnHeader(QWidget* grid) {
    return new ColumnHeader(grid);
}

} // namespace vesk::ui
