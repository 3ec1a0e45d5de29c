#include "apps/kasse/ProductPad.h"

#include "platform/ui/application.h"
#include "platform/ui/qtext.h"

#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScroller>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

using namespace vesk;

namespace {

constexpr int buttonWidth = 165;
constexpr int buttonHeight = 60;

// The buttons of a page lie on a sheet that scrolls when they do not all fit;
// a finger drags it on a touch screen.
QWidget* productSheet(QWidget* page) {
    if (auto* scroll = page->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly))
        return scroll->widget();
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(new QWidget);
    QScroller::grabGesture(scroll->viewport(), QScroller::TouchGesture);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    return scroll->widget();
}

// Columns of buttons across a width: the next goes right while there is room for it, else below.
int columnsFor(int width) {
    return std::max(1, width / buttonWidth);
}

} // namespace

ProductPad::ProductPad(QLineEdit& entry, QWidget* parent)
    : PageControl(parent), TabSheetTop(addPage("Top")), TabSheetPrivate(addPage("Privat")), entry(entry) {
    productCodes.setGrowStep(32);
    setObjectName("PageControlProducts");
    setTabHeight(30);
    setFixedHeight(400);
    TabSheetTop->setObjectName("TabSheetTop");
    TabSheetPrivate->setObjectName("TabSheetPrivate");
    TabSheetTop->installEventFilter(this);
    TabSheetPrivate->installEventFilter(this);
}

bool ProductPad::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched->parent() == TabSheetTop->parent() && !topSellers.empty())
        placeProductButtons(static_cast<QResizeEvent*>(event)->size());
    return PageControl::eventFilter(watched, event);
}

// The rows are kept, so that the buttons can be placed again whenever the pad
// changes size: a maximised window holds many columns.
void ProductPad::build(std::vector<till::TopSeller> rows, std::vector<STRING> groups) {
    topSellers = std::move(rows);
    productGroups = std::move(groups);
    removePagesFrom(2);
    for (const STRING& group : productGroups)
        addPage(group)->installEventFilter(this);
    setCurrentIndex(0);
    productRoom = QSize();
    placeProductButtons(TabSheetTop->size());
}

void ProductPad::drop(const std::vector<STRING>& codes) {
    const auto gone = [&codes](const till::TopSeller& row) {
        return std::find(codes.begin(), codes.end(), row.code) != codes.end();
    };
    const auto kept = std::remove_if(topSellers.begin(), topSellers.end(), gone);
    if (kept == topSellers.end()) return;
    topSellers.erase(kept, topSellers.end());
    productRoom = QSize();
    placeProductButtons(TabSheetTop->size());
}

void ProductPad::typeCode(QObject* button) {
    if (auto* product = qobject_cast<QPushButton*>(button))
        entry.setText(ui::toQString(productCodes[static_cast<unsigned>(product->property("tag").toInt())]));
}

// Every tab's buttons for the room of the "Top" tab; the pages of the pad all
// have the size of the one shown.
void ProductPad::placeProductButtons(QSize room) {
    if (room == productRoom) return;
    productRoom = room;
    productCodes.clear();
    for (int index = 0; index < count(); ++index)
        qDeleteAll(productSheet(page(index))->findChildren<QPushButton*>());
    addProductButtons(TabSheetTop, room, [](const till::TopSeller&) { return true; });
    addProductButtons(TabSheetPrivate, room,
                      [](const till::TopSeller& row) { return row.code.beginsWith("2666"); });
    for (size_t group = 0; group < productGroups.size(); ++group)
        addProductButtons(page(static_cast<int>(group) + 2), room, [this, group](const till::TopSeller& row) {
            return row.group == productGroups[group];
        });
}

// Buttons for the wanted top sellers, most sold first, left to right and row
// by row; rows that do not fit the room are reached by scrolling, which takes
// the scroll bar's width from the room.
void ProductPad::addProductButtons(QWidget* tab, QSize room,
                                   const std::function<bool(const till::TopSeller&)>& wanted) {
    QWidget* sheet = productSheet(tab);
    const auto count = static_cast<int>(std::count_if(topSellers.begin(), topSellers.end(), wanted));
    int columns = columnsFor(room.width());
    if ((count + columns - 1) / columns * buttonHeight > room.height())
        columns = columnsFor(room.width() - sheet->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    int placed = 0;
    for (const till::TopSeller& row : topSellers) {
        if (!wanted(row)) continue;
        auto* button = new QPushButton(ui::toQString(row.name).replace('&', "&&"), sheet);
        button->setGeometry(placed % columns * buttonWidth, placed / columns * buttonHeight, buttonWidth,
                            buttonHeight);
        button->setProperty("tag", static_cast<int>(productCodes.size()));
        productCodes.append(row.code);
        connect(button, &QPushButton::clicked, this, ui::guarded([this, button] {
                    if (onClick) onClick(button);
                }));
        button->show();
        ++placed;
    }
    sheet->resize(columns * buttonWidth, (count + columns - 1) / columns * buttonHeight);
}
