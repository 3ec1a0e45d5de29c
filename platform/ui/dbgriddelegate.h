/*
 * Paint records in the grid's model what each cell shows, then draws cells of one plain line from
 * text layouts cached here and hands the rest to the style. setModelData works through commit and
 * reports any exception later, from the event loop. Cached layouts belong to one font and are
 * mutable because Qt's delegate calls are const.
 */
#pragma once
// The data-aware grid's delegate: it paints the colour hook's backgrounds and
// edits lookup columns through a pick list of the lookup data set.

#include "platform/ui/dbgrid.h"

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <memory>

namespace vesk::ui {

class DBGrid::Delegate : public QStyledItemDelegate {
public:
    // The grid becomes the delegate's QObject parent, so the delegate goes when the grid goes.
    explicit Delegate(DBGrid& grid) : QStyledItemDelegate(&grid), grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    void commit(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    bool paintPlainCell(QPainter* painter, const QStyleOptionViewItem& cell, QStyle& style) const;

    // What a cell's text is laid out for.
    struct Layout {
        QString text;
        int width;
        Qt::Alignment alignment;
        bool wrapped;
        bool operator==(const Layout&) const = default;
        // The hash takes every field that equality compares, so equal keys hash alike.
        friend size_t qHash(const Layout& key, size_t seed) {
            return qHashMulti(seed, key.text, key.width, key.alignment.toInt(), key.wrapped);
        }
    };

    const QTextLayout& laidOut(const QStyleOptionViewItem& cell, int width) const;
    static std::shared_ptr<const QTextLayout> layOut(const Layout& key, const QFont& font);

    DBGrid& grid;
    // The font the cached layouts were made with; a cell in another font empties the cache.
    mutable QFont layoutFont;
    // Each layout lives on the heap, so the reference laidOut returns stays put while the hash
    // grows, until the next clear.
    mutable QHash<Layout, std::shared_ptr<const QTextLayout>> layouts;
};

} // namespace vesk::ui
