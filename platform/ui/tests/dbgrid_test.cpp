#include "platform/ui/dbgrid.h"

#include "core/errors.h"

#include "core/charset.h"
#include "platform/db/datetext.h"
#include "platform/ui/dbnavigator.h"
#include "platform/ui/fieldtext.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"
#include "platform/ui/tests/datawidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

using namespace vesk;
using namespace vesk::ui;

namespace {

// A row of a test's table: a change to the grid or its data, by name.
struct Change {
    const char* title;
    std::function<void()> change;
};

int columnOf(const DBGrid& grid, const char* label) {
    for (int column = 0; column < grid.model()->columnCount(); ++column)
        if (grid.model()->headerData(column, Qt::Horizontal).toString() == label) return column;
    return -1;
}

QString cell(const DBGrid& grid, int row, const char* label) {
    return grid.model()->index(row, columnOf(grid, label)).data().toString();
}

} // namespace

TEST_F(DataWidgets, GridShowsTheVisibleFieldsWithTheirLabelsAndTexts) {
    DBGrid grid;
    grid.setDataSet(articles.get());
    articles->open();
    articles->fieldByName("ID").setReadOnly(true);

    QStringList titles;
    for (int column = 0; column < grid.model()->columnCount(); ++column)
        titles << grid.model()->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({"ID", "Bezeichnung", "VK", "AKTIV", "Gruppe"}));
    ASSERT_EQ(grid.model()->rowCount(), 5);
    EXPECT_EQ(cell(grid, 2, "Bezeichnung"), "Apfelsaft");
    EXPECT_EQ(cell(grid, 2, "VK"), QString::fromUtf8("1.234,50 €"));
    // The lookup column shows the looked-up text.
    EXPECT_EQ(cell(grid, 0, "Gruppe"), "Bier");
    EXPECT_EQ(cell(grid, 2, "Gruppe"), "Saft");
    EXPECT_FALSE(grid.model()->index(0, columnOf(grid, "ID")).flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(grid.model()->index(0, columnOf(grid, "Bezeichnung")).flags() & Qt::ItemIsEditable);
    EXPECT_GT(grid.columnWidth(columnOf(grid, "Bezeichnung")), grid.columnWidth(columnOf(grid, "ID")));

    grid.setReadOnly(true);
    EXPECT_FALSE(grid.model()->index(0, columnOf(grid, "Bezeichnung")).flags() & Qt::ItemIsEditable);
}

// The header draws the current column's title bold, within the style's
// margins: a narrow column still holds its whole title so.
TEST_F(DataWidgets, EveryColumnHoldsItsTitleDrawnBold) {
    articles->open();
    for (const char* name : {"ID", "AKTIV", "PREIS"})
        articles->fieldByName(name).setDisplayLabel("Ist Bestand");
    DBGrid grid;
    grid.setDataSet(articles.get());
    grid.show();
    QCoreApplication::processEvents();
    QHeaderView* header = grid.horizontalHeader();
    QFont bold = header->font();
    bold.setBold(true);
    const int titleWidth = QFontMetrics(bold).horizontalAdvance("Ist Bestand");
    for (int column = 0; column < grid.model()->columnCount() - 1; ++column) {
        QStyleOptionHeader option;
        option.initFrom(header);
        option.section = column;
        option.rect = QRect(0, 0, grid.columnWidth(column), header->height());
        const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
        if (grid.model()->headerData(column, Qt::Horizontal).toString() == "Ist Bestand") {
            EXPECT_GE(label.width(), titleWidth) << column;
        }
    }
}

TEST_F(DataWidgets, GridAndNavigatorFollowTheDataSetBothWays) {
    DBGrid grid;
    DBNavigator navigator;
    grid.setDataSet(articles.get());
    navigator.setDataSet(articles.get());
    grid.resize(500, 300);
    grid.show();
    articles->open();
    EXPECT_EQ(grid.currentIndex().row(), 0);

    // The data set moves the grid, which shows it when the event loop next runs.
    articles->next();
    articles->next();
    QApplication::processEvents();
    EXPECT_EQ(grid.currentIndex().row(), 2);
    click(navigator.button(DBNavigator::nbLast));
    QApplication::processEvents();
    EXPECT_EQ(grid.currentIndex().row(), 4);

    // The grid moves the data set, by a chosen cell and by the keyboard.
    grid.setCurrentIndex(grid.model()->index(1, 1));
    EXPECT_STREQ(articles->fieldByName("BEZEICHNUNG").asString().c_str(), "Weizen");
    pressKey(&grid, Qt::Key_Down);
    EXPECT_EQ(articles->recNo(), 3);
    EXPECT_STREQ(articles->fieldByName("BEZEICHNUNG").asString().c_str(), "Apfelsaft");

    // Editing a cell edits the current record; leaving the row posts it.
    ASSERT_TRUE(grid.model()->setData(grid.model()->index(2, columnOf(grid, "VK")), "4,25", Qt::EditRole));
    EXPECT_EQ(articles->state(), db::dsEdit);
    EXPECT_EQ(grid.model()->headerData(2, Qt::Vertical).toString(), "I");
    pressKey(&grid, Qt::Key_Up);
    EXPECT_EQ(articles->state(), db::dsBrowse);
    EXPECT_EQ(cell(grid, 2, "VK"), QString::fromUtf8("4,25 €"));
}

// Between a change of the data set and the event loop, the grid's rows and
// current row are those it last showed; input acts on the data set as it is.
TEST_F(DataWidgets, GridCatchesUpBeforeInputAndNeverShowsRowsThatAreGone) {
    DBGrid grid;
    grid.setDataSet(articles.get());
    grid.resize(500, 300);
    grid.show();
    articles->open();
    articles->last();
    QApplication::processEvents();
    ASSERT_EQ(grid.currentIndex().row(), 4);

    articles->first();
    pressKey(&grid, Qt::Key_Down);
    EXPECT_EQ(articles->recNo(), 2);
    EXPECT_EQ(grid.currentIndex().row(), 1);

    articles->setFilter("ID < 3");
    articles->setFiltered(true);
    ASSERT_EQ(articles->rowCount(), 2);
    EXPECT_EQ(grid.model()->rowCount(), 5);
    EXPECT_FALSE(grid.model()->index(4, 1).data().isValid());
    QApplication::processEvents();
    EXPECT_EQ(grid.model()->rowCount(), 2);
    EXPECT_EQ(cell(grid, 1, "Bezeichnung"), "Weizen");
}

// A grid that shows paints the rows the data set has then, not those of the
// data set as it was when the grid last caught up.
TEST_F(DataWidgets, AGridThatShowsShowsTheDataSetAsItIs) {
    DBGrid grid;
    grid.setDataSet(articles.get());
    articles->open();
    articles->setFilter("ID < 3");
    articles->setFiltered(true);
    grid.resize(500, 300);
    grid.show();
    EXPECT_EQ(grid.model()->rowCount(), 2);
}

TEST_F(DataWidgets, NavigatorButtonsAreEnabledAsTheStateAllows) {
    DBNavigator navigator;
    navigator.setDataSet(articles.get());
    using B = DBNavigator;
    auto enabled = [&] {
        QCoreApplication::sendPostedEvents();
        std::string flags;
        for (int i = 0; i < DBNavigator::buttonCount; ++i)
            flags += navigator.button(static_cast<DBNavigator::Button>(i))->isEnabled() ? '1' : '0';
        return flags;
    };
    //                  first prior next last insert delete edit post cancel refresh
    EXPECT_EQ(enabled(), "0000000000") << "closed";
    articles->open();
    EXPECT_EQ(enabled(), "0011111001") << "on the first record";
    click(navigator.button(B::nbNext));
    EXPECT_EQ(enabled(), "1111111001") << "in the middle";
    click(navigator.button(B::nbLast));
    EXPECT_EQ(enabled(), "1100111001") << "on the last record";
    click(navigator.button(B::nbEdit));
    EXPECT_EQ(articles->state(), db::dsEdit);
    EXPECT_EQ(enabled().substr(4, 5), "11011") << "editing";
    click(navigator.button(B::nbCancel));
    EXPECT_EQ(articles->state(), db::dsBrowse);
    click(navigator.button(B::nbInsert));
    EXPECT_EQ(articles->state(), db::dsInsert);
    EXPECT_EQ(enabled().substr(6, 3), "011") << "inserting";
    click(navigator.button(B::nbCancel));

    articles->close();
    articles->setFilter("ID > 99");
    articles->setFiltered(true);
    articles->open();
    // Edit on an empty data set inserts, so it stays available.
    EXPECT_EQ(enabled(), "0000101001") << "empty";

    // A button pressed before the event loop shows the data set closed acts as the state allows now.
    articles->close();
    EXPECT_NO_THROW(navigator.button(B::nbInsert)->click());
    EXPECT_FALSE(articles->active());
    EXPECT_EQ(enabled(), "0000000000") << "closed again";
}

TEST_F(DataWidgets, NavigatorDeletesOnlyWhenConfirmed) {
    MessageRecorder recorder;
    DBNavigator navigator;
    navigator.setDataSet(articles.get());
    articles->open();
    recorder.answer(MessageResult::Cancel);
    click(navigator.button(DBNavigator::nbDelete));
    EXPECT_EQ(articles->recordCount(), 5);
    recorder.answer(MessageResult::Ok);
    click(navigator.button(DBNavigator::nbDelete));
    EXPECT_EQ(articles->recordCount(), 4);
    ASSERT_EQ(recorder.messages().size(), 2u);
    EXPECT_STREQ(recorder.messages()[0].text.c_str(), "Delete record?");
    EXPECT_EQ(recorder.messages()[0].buttons, MessageButtons::OkCancel);
}

TEST_F(DataWidgets, ColourHookColoursEveryCellButTheFocusedOne) {
    DBGrid grid;
    grid.setDataSet(articles.get());
    const QColor lightRed(0xFF, 0xBB, 0xBB);
    grid.setRowColours([&](int row, std::span<std::optional<QColor>> columns) {
        const db::Field& price = articles->fieldByName("PREIS");
        if (db::valueAsFloat(articles->rowValue(row, price)) > 2.6)
            std::fill(columns.begin(), columns.end(), lightRed);
    });
    grid.resize(600, 300);
    grid.show();
    articles->open();
    articles->last();

    const QImage image = grid.viewport()->grab().toImage();
    auto pixel = [&](int row, int column) {
        const QRect cellRect = grid.visualRect(grid.model()->index(row, column));
        return image.pixelColor(cellRect.left() + 3, cellRect.center().y());
    };
    const int name = columnOf(grid, "Bezeichnung");
    EXPECT_NE(pixel(0, name), lightRed) << "Pils at 2,50";
    EXPECT_EQ(pixel(1, name), lightRed) << "Weizen at 3,00";
    EXPECT_EQ(pixel(3, columnOf(grid, "ID")), lightRed) << "Alt at 2,80";
    // The current cell of the unfocused grid is coloured too; focused, it keeps the grid's colours.
    grid.setCurrentIndex(grid.model()->index(1, name));
    EXPECT_EQ(grid.cellBackground(grid.currentIndex()), lightRed);
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    ASSERT_TRUE(grid.hasFocus());
    EXPECT_FALSE(grid.cellBackground(grid.currentIndex()));
    EXPECT_EQ(grid.cellBackground(grid.model()->index(1, columnOf(grid, "VK"))), lightRed);
}

TEST_F(DataWidgets, LookupColumnPicksFromTheLookupDataSet) {
    DBGrid grid;
    grid.setDataSet(articles.get());
    grid.resize(600, 300);
    grid.show();
    articles->open();
    const QModelIndex index = grid.model()->index(0, columnOf(grid, "Gruppe"));
    grid.setCurrentIndex(index);
    grid.edit(index);
    auto* list = grid.viewport()->findChild<QComboBox*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentText(), "Bier");
    list->setCurrentIndex(1);
    grid.itemDelegate()->setModelData(list, grid.model(), index);
    EXPECT_EQ(articles->fieldByName("GRUPPE").asInteger(), 2);
    EXPECT_EQ(cell(grid, 0, "Gruppe"), "Saft");
}

TEST_F(DataWidgets, ARecordThatCannotBeLeftKeepsTheGridOnIt) {
    MessageRecorder recorder;
    DBGrid grid;
    grid.setDataSet(articles.get());
    grid.resize(500, 300);
    grid.show();
    articles->open();
    articles->beforePost = [](db::DataSet&) { throw LibraryException("Kreditrahmen überzogen"_ansi); };
    ASSERT_TRUE(grid.model()->setData(grid.model()->index(0, columnOf(grid, "VK")), "99", Qt::EditRole));
    pressKey(&grid, Qt::Key_Down);
    QCoreApplication::processEvents();
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_STREQ(recorder.messages()[0].text.c_str(), "Kreditrahmen überzogen"_ansi);
    EXPECT_EQ(articles->recNo(), 1);
    EXPECT_EQ(articles->state(), db::dsEdit);
    EXPECT_EQ(grid.currentIndex().row(), 0);
}

// What another data set of the program wrote while the grid was hidden or in
// the background shows when the grid shows again, takes the focus or its
// window turns active; a record being edited is left alone.
TEST_F(DataWidgets, GridShowsWhatOtherDataSetsWroteWhenItComesBack) {
    vesk::db::Table other;
    other.setDatabaseName("uidb");
    other.setTableName("ARTIKEL");
    other.open();
    auto rename = [&](int id, const char* name) {
        ASSERT_TRUE(other.locate("ID", {db::Value(int64_t(id))}));
        other.edit();
        other.fieldByName("BEZEICHNUNG").setAsString(name);
        other.post();
    };
    auto names = [](const DBGrid& grid) {
        QStringList shown;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            shown << cell(grid, row, "Bezeichnung");
        return shown;
    };

    struct Case {
        const char* title;
        std::function<void(DBGrid&)> comeBack;
    };
    const std::vector<Case> cases = {
        {"shown", [](DBGrid& grid) { grid.show(); }},
        {"focused",
         [](DBGrid& grid) {
             QFocusEvent focus(QEvent::FocusIn);
             QApplication::sendEvent(&grid, &focus);
         }},
        {"window activated",
         [](DBGrid& grid) {
             QEvent activate(QEvent::WindowActivate);
             QApplication::sendEvent(&grid, &activate);
         }},
    };
    articles->open();
    int id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        DBGrid grid;
        grid.setDataSet(articles.get());
        grid.resize(400, 300);
        QApplication::processEvents();
        other.insert();
        other.fieldByName("ID").setAsInteger(++id);
        other.fieldByName("BEZEICHNUNG").setAsString(("Neu" + std::to_string(id)).c_str());
        other.post();
        rename(1, ("Pils" + std::to_string(id)).c_str());
        c.comeBack(grid);
        QApplication::processEvents();
        QStringList expected;
        for (other.first(); !other.eof(); other.next())
            expected << toQString(other.fieldByName("BEZEICHNUNG").asString());
        EXPECT_EQ(names(grid), expected);
    }

    articles->edit();
    articles->fieldByName("BEZEICHNUNG").setAsString("Getippt");
    rename(2, "Anders");
    DBGrid grid;
    grid.setDataSet(articles.get());
    grid.show();
    QApplication::processEvents();
    EXPECT_EQ(articles->state(), db::dsEdit);
    EXPECT_EQ(articles->fieldByName("BEZEICHNUNG").asString(), "Getippt");
    articles->cancel();
}

// Yes/no values read "Ja" and "Nein" in cells and edits, and are typed so.
TEST_F(DataWidgets, YesNoValuesInGerman) {
    DBGrid grid;
    grid.setDataSet(articles.get());
    articles->open();
    EXPECT_EQ(cell(grid, 0, "AKTIV"), "Ja");
    EXPECT_EQ(cell(grid, 1, "AKTIV"), "Nein");
    EXPECT_EQ(grid.model()->index(1, columnOf(grid, "AKTIV")).data(Qt::EditRole).toString(), "Nein");
    const struct {
        const char* typed;
        bool stored;
    } typed[] = {{"Ja", true}, {"Nein", false}, {" Ja ", true}};
    db::Field& active = articles->fieldByName("AKTIV");
    for (const auto& t : typed) {
        articles->edit();
        setFieldText(active, t.typed);
        EXPECT_EQ(active.asBoolean(), t.stored) << t.typed;
        articles->cancel();
    }
}

// A window that takes its grid's size hint opens wide enough for every column.
TEST_F(DataWidgets, GridAsksForTheWidthOfAllItsColumns) {
    DBGrid grid;
    grid.setDataSet(articles.get());
    articles->open();
    int columns = 0;
    for (int column = 0; column < grid.model()->columnCount(); ++column)
        columns += grid.columnWidth(column);
    EXPECT_GE(grid.sizeHint().width(), grid.verticalHeader()->width() + columns);
}

namespace {

// Runs the event loop until the windows have repainted what the last changes made dirty.
void settle() {
    for (int pass = 0; pass < 5; ++pass)
        QApplication::processEvents();
}

// The data set opened in the grid, shown at this size and painted.
void showOpened(DBGrid& grid, db::DataSet& data, int width, int height) {
    grid.setDataSet(&data);
    data.open();
    grid.resize(width, height);
    grid.show();
    settle();
}

// The grid as the screen shows it (what was painted, stale cells included)
// and as it paints when drawn anew.
QImage onScreen(DBGrid& grid) {
    return grid.screen()->grabWindow(grid.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}
QImage drawnAnew(DBGrid& grid) {
    return grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The column header keeps its measure between layouts, and measures again
// when the font changes: its titles always fit.
TEST_F(DataWidgets, TheColumnHeaderIsAsHighAsItsTitlesInTheGridsFont) {
    DBGrid grid;
    showOpened(grid, *articles, 600, 300);
    QFont large = grid.font();
    large.setPixelSize(30);
    QFont bold = large;
    bold.setBold(true);
    const std::vector<Change> cases = {
        {"as opened", [] {}},
        {"a larger font", [&] { grid.setFont(large); }},
        {"rows appended",
         [&] {
             exec("insert into ARTIKEL values (6, 'Radler', 2, 1, 1)");
             articles->refresh();
         }},
        {"a bold font", [&] { grid.setFont(bold); }},
    };
    for (const Change& c : cases) {
        SCOPED_TRACE(c.title);
        c.change();
        settle();
        QHeaderView plain(Qt::Horizontal);
        plain.setModel(grid.model());
        plain.setFont(grid.horizontalHeader()->font());
        EXPECT_EQ(grid.horizontalHeader()->sizeHint().height(), plain.sizeHint().height());
        EXPECT_EQ(grid.horizontalHeader()->height(), plain.sizeHint().height());
    }
}

// A change repaints only the cells it changed; whatever it changed, the screen
// then shows what a grid drawn anew shows: no stale cell, row or total.
TEST_F(DataWidgets, AfterEachChangeTheScreenShowsTheGridAsItIsNow) {
    vesk::db::Database second;
    second.setDatabaseName("second");
    second.setAliasName("UITEST");
    second.open();
    auto elsewhere = [&](const char* sql) {
        vesk::db::Query query;
        query.setDatabaseName("second");
        query.setSQL(sql);
        query.execSQL();
    };
    auto setPrice = [&](int id, const char* price) {
        ASSERT_TRUE(articles->locate("ID", {db::Value(int64_t(id))}));
        articles->edit();
        articles->fieldByName("PREIS").setAsString(price);
        articles->post();
    };
    const std::vector<Change> cases = {
        {"a price changed", [&] { setPrice(4, "9,75"); }},
        {"a row appended",
         [&] {
             articles->append();
             articles->fieldByName("ID").setAsInteger(6);
             articles->fieldByName("BEZEICHNUNG").setAsString("Radler");
             articles->post();
         }},
        {"a row in the middle deleted",
         [&] {
             ASSERT_TRUE(articles->locate("ID", {db::Value(int64_t(2))}));
             articles->deleteRecord();
         }},
        {"rows filtered away",
         [&] {
             articles->setFilter("ID > 3");
             articles->setFiltered(true);
         }},
        {"the filter lifted", [&] { articles->setFiltered(false); }},
        {"another connection wrote, then a refresh",
         [&] {
             elsewhere("update ARTIKEL set BEZEICHNUNG = 'Dunkel' where ID = 5");
             elsewhere("insert into ARTIKEL values (7, 'Cola', 1.8, 2, 1)");
             articles->refresh();
         }},
        {"the last rows deleted by another connection, then a refresh",
         [&] {
             elsewhere("delete from ARTIKEL where ID > 4");
             articles->refresh();
         }},
    };
    DBGrid grid;
    showOpened(grid, *articles, 600, 300);
    ASSERT_EQ(onScreen(grid), drawnAnew(grid));
    for (const Change& c : cases) {
        SCOPED_TRACE(c.title);
        c.change();
        settle();
        EXPECT_EQ(onScreen(grid), drawnAnew(grid));
    }
    EXPECT_EQ(cell(grid, 0, "Bezeichnung"), "Pils");
    EXPECT_EQ(grid.model()->rowCount(), 3);
}

// The cells of a row share the colours asked for the row within one paint or
// comparison; after each change, on another row, the current one or a data set
// closed and opened again, every row shows the colours of its values now.
TEST_F(DataWidgets, RowColoursFollowEachChangeOfTheirRows) {
    const QColor lightRed(0xFF, 0xBB, 0xBB), lightGreen(0xBB, 0xFF, 0xBB);
    DBGrid grid;
    // Dear articles are red, inactive ones green in their first column.
    auto colours = [&](int row) {
        std::vector<std::optional<QColor>> shown(static_cast<size_t>(grid.model()->columnCount()));
        if (db::valueAsFloat(articles->rowValue(row, articles->fieldByName("PREIS"))) > 2.6)
            std::fill(shown.begin(), shown.end(), lightRed);
        if (!db::valueAsBoolean(articles->rowValue(row, articles->fieldByName("AKTIV"))))
            shown[0] = lightGreen;
        return shown;
    };
    int asked = 0;
    grid.setRowColours([&](int row, std::span<std::optional<QColor>> columns) {
        ++asked;
        const std::vector<std::optional<QColor>> shown = colours(row);
        std::copy(shown.begin(), shown.end(), columns.begin());
    });
    auto setField = [&](int id, const char* name, const db::Value& value) {
        ASSERT_TRUE(articles->locate("ID", {db::Value(int64_t(id))}));
        articles->edit();
        articles->fieldByName(name).setValue(value);
        articles->post();
    };
    const std::vector<Change> cases = {
        {"another row's price", [&] { setField(1, "PREIS", 3.5); }},
        {"the current row's price, then a row above it",
         [&] {
             setField(5, "PREIS", 4.0);
             setField(3, "PREIS", 1.0);
         }},
        {"a first column's colour alone", [&] { setField(1, "AKTIV", false); }},
        {"a row deleted, the rows below it moved up",
         [&] {
             ASSERT_TRUE(articles->locate("ID", {db::Value(int64_t(2))}));
             articles->deleteRecord();
         }},
        {"one row left by a filter",
         [&] {
             articles->setFilter("ID = 4");
             articles->setFiltered(true);
         }},
        {"the one row's price, asked last before", [&] { setField(4, "PREIS", 1.0); }},
        {"the filter lifted", [&] { articles->setFiltered(false); }},
        {"closed, changed elsewhere and opened again",
         [&] {
             articles->close();
             exec("update ARTIKEL set PREIS = 1, AKTIV = 1 where ID = 1");
             exec("update ARTIKEL set PREIS = 9 where ID = 3");
             articles->open();
         }},
    };
    showOpened(grid, *articles, 600, 300);
    for (const Change& c : cases) {
        SCOPED_TRACE(c.title);
        c.change();
        settle();
        EXPECT_EQ(onScreen(grid), drawnAnew(grid));
        asked = 0;
        const QImage image = grid.viewport()->grab().toImage();
        EXPECT_EQ(asked, grid.model()->rowCount()) << "once a row";
        for (int row = 0; row < grid.model()->rowCount(); ++row) {
            const std::vector<std::optional<QColor>> shown = colours(row);
            for (int column = 0; column < grid.model()->columnCount(); ++column) {
                const QModelIndex index = grid.model()->index(row, column);
                if (index == grid.currentIndex()) continue;
                const QRect cellRect = grid.visualRect(index);
                const QColor pixel = image.pixelColor(cellRect.left() + 3, cellRect.center().y());
                if (shown[static_cast<size_t>(column)])
                    EXPECT_EQ(pixel, *shown[static_cast<size_t>(column)]) << row << "," << column;
                else
                    EXPECT_TRUE(pixel != lightRed && pixel != lightGreen) << row << "," << column;
            }
        }
    }
}

// A value changed in place tells the view of that cell alone, so that it
// repaints no other.
TEST_F(DataWidgets, AChangedValueRepaintsItsCellAlone) {
    DBGrid grid;
    showOpened(grid, *articles, 600, 300);
    std::vector<std::pair<QModelIndex, QModelIndex>> told;
    QObject::connect(grid.model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) { told.emplace_back(from, to); });

    vesk::db::Table other;
    other.setDatabaseName("uidb");
    other.setTableName("ARTIKEL");
    other.open();
    ASSERT_TRUE(other.locate("ID", {db::Value(int64_t(3))}));
    other.edit();
    other.fieldByName("BEZEICHNUNG").setAsString("Traubensaft");
    other.post();
    articles->refresh();
    settle();

    const QModelIndex changed = grid.model()->index(2, columnOf(grid, "Bezeichnung"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, changed);
    EXPECT_EQ(told[0].second, changed);
    EXPECT_EQ(changed.data().toString(), "Traubensaft");
    EXPECT_EQ(onScreen(grid), drawnAnew(grid));
}

// A field written in the record being edited repaints the cells that then
// read differently: its own, or the lookup cell that follows a hidden key.
TEST_F(DataWidgets, AWrittenFieldRepaintsTheCellsItChangedAlone) {
    struct Case {
        const char* field;
        db::Value value;
        const char* column;
    };
    const std::vector<Case> cases = {
        {"PREIS", db::Value(7.25), "VK"},
        {"GRUPPE", db::Value(int64_t(2)), "Gruppe"},
    };
    DBGrid grid;
    showOpened(grid, *articles, 600, 300);
    ASSERT_TRUE(articles->locate("ID", {db::Value(int64_t(2))}));
    settle();
    std::vector<std::pair<QModelIndex, QModelIndex>> told;
    QObject::connect(grid.model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) { told.emplace_back(from, to); });
    articles->edit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        told.clear();
        articles->fieldByName(c.field).setValue(c.value);
        settle();
        const QModelIndex changed = grid.model()->index(1, columnOf(grid, c.column));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, changed);
        EXPECT_EQ(told[0].second, changed);
        EXPECT_EQ(onScreen(grid), drawnAnew(grid));
    }
    articles->cancel();
}

namespace {

// A grid's scroll bar as the screen shows it, and a plain one of the same
// range, page and value as the style draws it.
QImage barOnScreen(DBGrid& grid, const QScrollBar& bar) {
    return onScreen(grid).copy(QRect(bar.mapTo(&grid, QPoint(0, 0)), bar.size()));
}
QImage plainBar(const QScrollBar& bar) {
    QScrollBar plain(bar.orientation());
    plain.setRange(bar.minimum(), bar.maximum());
    plain.setPageStep(bar.pageStep());
    plain.setValue(bar.value());
    plain.resize(bar.size());
    return plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Rows that come one by one past the bottom move the scroll bar with the
// current row, and the rows above move up under the last; rows that go from
// the bottom move them down again: the screen shows them and the slider where
// they now are, and the bar still scrolls the rows.
TEST_F(DataWidgets, TheScrollBarShowsWhereTheRowsAreAfterEachStep) {
    DBGrid grid;
    showOpened(grid, *articles, 600, 140);
    QScrollBar& bar = *grid.verticalScrollBar();
    struct Case {
        const char* title;
        std::function<void()> step;
        bool atLastRow;
    };
    int id = 5;
    const auto appendRow = [&] {
        articles->append();
        articles->fieldByName("ID").setAsInteger(++id);
        articles->fieldByName("BEZEICHNUNG").setAsString(STRING(("Artikel " + std::to_string(id)).c_str()));
        articles->post();
    };
    const auto deleteLastRow = [&] {
        ASSERT_TRUE(articles->locate("ID", {db::Value(int64_t(id))}));
        articles->deleteRecord();
        --id;
    };
    std::vector<Case> cases;
    for (int row = 0; row < 12; ++row)
        cases.push_back({"a row appended", appendRow, true});
    cases.push_back({"scrolled to the top by the bar", [&] { bar.setValue(bar.minimum()); }, false});
    cases.push_back(
        {"a page down by the bar", [&] { bar.triggerAction(QAbstractSlider::SliderPageStepAdd); }, false});
    cases.push_back({"a row appended after scrolling", appendRow, true});
    cases.push_back({"the last row deleted", deleteLastRow, true});
    cases.push_back({"the last two rows deleted",
                     [&] {
                         deleteLastRow();
                         deleteLastRow();
                     },
                     true});
    cases.push_back({"the last row deleted and two appended",
                     [&] {
                         deleteLastRow();
                         appendRow();
                         appendRow();
                     },
                     true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + std::string(", ") + std::to_string(id));
        c.step();
        settle();
        EXPECT_EQ(onScreen(grid), drawnAnew(grid));
        EXPECT_EQ(barOnScreen(grid, bar), plainBar(bar));
        if (c.atLastRow) {
            EXPECT_GT(bar.maximum(), 0);
            EXPECT_EQ(bar.value(), bar.maximum());
            EXPECT_EQ(grid.rowAt(grid.viewport()->height() - 1), grid.model()->rowCount() - 1);
        } else {
            EXPECT_EQ(grid.rowAt(0), bar.value());
        }
    }
}

namespace {

// The cells as a table view of the same model, rows, columns, focus and
// activation paints them through the style.
QImage styleDrawn(DBGrid& grid) {
    QTableView plain;
    plain.setModel(grid.model());
    plain.setFont(grid.font());
    plain.setWordWrap(grid.wordWrap());
    plain.setSelectionMode(grid.selectionMode());
    plain.verticalHeader()->setFixedWidth(grid.verticalHeader()->width());
    plain.verticalHeader()->setMinimumSectionSize(1);
    for (int row = 0; row < grid.model()->rowCount(); ++row)
        plain.setRowHeight(row, grid.rowHeight(row));
    plain.horizontalHeader()->setFixedHeight(grid.horizontalHeader()->height());
    plain.horizontalHeader()->setDefaultAlignment(grid.horizontalHeader()->defaultAlignment());
    plain.horizontalHeader()->setStretchLastSection(grid.horizontalHeader()->stretchLastSection());
    for (int column = 0; column < grid.model()->columnCount(); ++column)
        plain.setColumnWidth(column, grid.columnWidth(column));
    plain.resize(grid.size());
    plain.setCurrentIndex(grid.currentIndex());
    const bool focused = grid.hasFocus();
    plain.show();
    plain.activateWindow();
    if (focused) plain.setFocus();
    settle();
    const QImage image = plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
    plain.hide();
    grid.activateWindow();
    if (focused) grid.setFocus();
    settle();
    return image;
}

} // namespace

// The grid lays a text out once and paints it again from that, and draws each
// look of a header section once: whatever changed since (the value, the
// column's width, the font, the wrapping, the current row, the record marker),
// its cells and headers look as the style paints them, texts that do not fit
// included.
TEST_F(DataWidgets, CellsLookAsTheStylePaintsThem) {
    DBGrid grid;
    showOpened(grid, *articles, 600, 300);
    const int name = columnOf(grid, "Bezeichnung");
    const int price = columnOf(grid, "VK");
    const auto setName = [&](int id, const char* text) {
        ASSERT_TRUE(articles->locate("ID", {db::Value(int64_t(id))}));
        articles->edit();
        articles->fieldByName("BEZEICHNUNG").setAsString(text);
        articles->post();
    };
    QFont bold = grid.font();
    bold.setBold(true);
    const std::vector<Change> cases = {
        {"as opened", [] {}},
        {"a name changed", [&] { setName(3, "Apfelschorle"); }},
        {"the name column narrower than its texts", [&] { grid.setColumnWidth(name, 40); }},
        {"a name of two words in the narrow column", [&] { setName(2, "Weizen hell"); }},
        {"the name column wide again", [&] { grid.setColumnWidth(name, 180); }},
        {"the prices' column wider", [&] { grid.setColumnWidth(price, 140); }},
        {"a bold font", [&] { grid.setFont(bold); }},
        {"no wrapping", [&] { grid.setWordWrap(false); }},
        {"the narrow name column without wrapping", [&] { grid.setColumnWidth(name, 40); }},
        {"another row current", [&] { ASSERT_TRUE(articles->locate("ID", {db::Value(int64_t(5))})); }},
        {"the current row edited", [&] { articles->edit(); }},
        {"the last column stretched", [&] { grid.horizontalHeader()->setStretchLastSection(true); }},
        {"a name changed in the stretched grid",
         [&] {
             articles->cancel();
             setName(1, "Helles");
         }},
    };
    for (const Change& c : cases) {
        SCOPED_TRACE(c.title);
        c.change();
        settle();
        EXPECT_EQ(onScreen(grid), styleDrawn(grid));
    }
}

// Money and number cells take the German forms they show; anything else is
// refused in German, naming the column's title, and is never stored.
TEST_F(DataWidgets, NumberCellsTakeTheGermanFormsTheyShow) {
    articles->open();
    const struct {
        const char* label;
        std::string typed;
        double stored;
    } taken[] = {
        {"VK", "1.000,50", 1000.5}, {"VK", "1000,50", 1000.5}, {"VK", "1000.50", 1000.5},
        {"VK", "20", 20},           {"VK", "-2,5", -2.5},      {"VK", "1.234.567,8", 1234567.8},
        {"VK", "1.000", 1000},      {"VK", "2.5", 2.5},        {"VK", "1.000,50 €"_ansi, 1000.5},
        {"GRUPPE", "2", 2},         {"GRUPPE", "1.000", 1000},
    };
    for (const auto& t : taken) {
        db::Field& field = articles->fieldByName(t.label == std::string("VK") ? "PREIS" : "GRUPPE");
        articles->edit();
        setFieldText(field, t.typed.c_str());
        EXPECT_DOUBLE_EQ(field.asFloat(), t.stored) << t.typed;
        articles->cancel();
    }
    const struct {
        const char* field;
        const char* typed;
        const char* told;
    } refused[] = {
        {"PREIS", "1,000,50", "'1,000,50' ist keine gültige Zahl für VK"},
        {"PREIS", "10.00.5", "'10.00.5' ist keine gültige Zahl für VK"},
        {"PREIS", "1.00,5", "'1.00,5' ist keine gültige Zahl für VK"},
        {"PREIS", "abc", "'abc' ist keine gültige Zahl für VK"},
        {"PREIS", "1,5E3", "'1,5E3' ist keine gültige Zahl für VK"},
        {"GRUPPE", "2,5", "'2,5' ist keine gültige ganze Zahl für GRUPPE"},
    };
    for (const auto& r : refused) {
        db::Field& field = articles->fieldByName(r.field);
        articles->edit();
        try {
            setFieldText(field, r.typed);
            ADD_FAILURE() << r.typed << " was taken";
        } catch (const db::ConvertError& error) {
            EXPECT_EQ(ui::toQString(STRING(error.what())).toStdString(), r.told);
        }
        EXPECT_FALSE(articles->modified()) << r.typed;
        articles->cancel();
    }
}

// A refused cell is told once its editor has closed, and the cells typed after it are stored.
TEST_F(DataWidgets, AfterARefusedCellTheNextEditsAreStored) {
    MessageRecorder recorder;
    DBGrid grid;
    grid.setDataSet(articles.get());
    articles->open();
    grid.resize(600, 300);
    grid.show();
    QApplication::processEvents();
    const QModelIndex price = grid.model()->index(0, columnOf(grid, "VK"));
    auto type = [&](const char* text) {
        grid.setCurrentIndex(price);
        grid.edit(price);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(editor, &enter);
        for (int pass = 0; pass < 3; ++pass)
            QApplication::processEvents();
    };
    type("1.000,5x");
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(ui::toQString(recorder.messages()[0].text).toStdString(),
              "'1.000,5x' ist keine gültige Zahl für VK");
    for (const char* text : {"1000,50", "20"}) {
        type(text);
        EXPECT_EQ(articles->fieldByName("PREIS").asString(),
                  STRING(text == std::string("20") ? "20" : "1000.5"))
            << text;
    }
    EXPECT_EQ(recorder.messages().size(), 1u);
    articles->cancel();
}
