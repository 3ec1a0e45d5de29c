#include "platform/ui/dbgriddelegate.h"

#include "platform/ui/dbgridmodel.h"
#include "platform/ui/fieldtext.h"
#include "platform/ui/qtext.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>

#include <exception>
#include <optional>

namespace vesk::ui {

QWidget* DBGrid::Delegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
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

void DBGrid::Delegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* list = qobject_cast<QComboBox*>(editor))
        list->setCurrentText(index.data(Qt::DisplayRole).toString());
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

// A refusal is told once the editor has closed: raised through the view's
// commit, it would leave the view committing for good, and it would drop
// every later edit without a word.
void DBGrid::Delegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    try {
        commit(editor, model, index);
    } catch (...) {
        QMetaObject::invokeMethod(
            &grid, [error = std::current_exception()] { std::rethrow_exception(error); },
            Qt::QueuedConnection);
    }
}

void DBGrid::Delegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    grid.rows->notePainted(
        index, {grid.rows->valueOf(index), cell.backgroundBrush.style() == Qt::NoBrush
                                               ? std::nullopt
                                               : std::optional<QColor>(cell.backgroundBrush.color())});
    const QWidget* view = cell.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    if (!paintPlainCell(painter, cell, *style))
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);
}

void DBGrid::Delegate::commit(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* list = qobject_cast<QComboBox*>(editor);
    if (!list) return QStyledItemDelegate::setModelData(editor, model, index);
    if (list->currentIndex() >= 0)
        grid.pickLookupRow(*grid.columnField(index.column()), list->currentIndex());
}

void DBGrid::Delegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (const std::optional<QColor> colour = grid.cellBackground(index)) {
        option->backgroundBrush = *colour;
        // The hook's colour shows also on the current cell of an unfocused grid.
        option->state &= ~QStyle::State_Selected;
    }
}

// A cell whose text fits on one line, without icon, check box, focus or
// editor, paints as the style paints it, but from a text laid out once for
// every paint of that text at that width: the style lays a cell's text out
// three times over on every paint, and that is most of a cell's painting.
bool DBGrid::Delegate::paintPlainCell(QPainter* painter, const QStyleOptionViewItem& cell,
                                      QStyle& style) const {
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
    const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled)  ? QPalette::Disabled
                                       : !(cell.state & QStyle::State_Active) ? QPalette::Inactive
                                                                              : QPalette::Normal;
    painter->setPen(cell.palette.color(group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                  : QPalette::Text));
    const QSize lines(room.width(), static_cast<int>(text.lineAt(0).height()));
    text.draw(
        painter,
        QPointF(room.x(), QStyle::alignedRect(cell.direction, cell.displayAlignment, lines, room).top()));
    painter->restore();
    return true;
}

const QTextLayout& DBGrid::Delegate::laidOut(const QStyleOptionViewItem& cell, int width) const {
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
std::shared_ptr<const QTextLayout> DBGrid::Delegate::layOut(const Layout& key, const QFont& font) {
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

} // namespace vesk::ui
