/*
 * Drives a started till's sales window and its neighbours through Qt key, click and timer events,
 * on a standard-driver database seeded with the entry rules' data. SalesWindow starts the windows,
 * waits for the product pad, and offers helpers: typing and entering codes, completing a sale
 * through the completion dialog, and reading every stored sale back as text through a connection
 * of its own. SalesEntry replays the rules' entry scenarios step by step, and OrderImport drops
 * order files into $TEMP and runs the import. The other tests check the pad's layout and reach,
 * where keys and focus go after dialogs and menus, and screen grabs against the widgets' own
 * drawing. Messages go to the fixture's recorder unless a test swaps the service out and restores
 * it at its end.
 */
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Buchungfrm.h"
#include "apps/kasse/Checkmoneyfrm.h"
#include "apps/kasse/Completefrm.h"
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Lieferungfrm.h"
#include "apps/kasse/Mitarbeiterfrm.h"
#include "apps/kasse/Tillstart.h"
#include "apps/kasse/Verkauffrm.h"
#include "apps/kasse/tests/tillwindow.h"
#include "apps/kasse/tests/windowinput.h"
#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/Till.h"
#include "apps/kasse/till/tests/entryscenarios.h"
#include "apps/kasse/till/tests/tillrows.h"
#include "core/charset.h"
#include "core/datetime.h"
#include "core/files.h"
#include "dbtools/schema/datascript.h"
#include "dbtools/schema/schema.h"
#include "platform/db/datetext.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"
#include "platform/ui/formats.h"
#include "platform/ui/mdi.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/qtext.h"
#include "testsupport/clock.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

// The application title set in SetUp. shownFor also uses it as the caption of the rules' refusals.
const char* const title = "VESK Schankwerk";

// Sends one key press per character: the key code is the upper-cased ASCII and the text is the
// character itself. This matches Qt's key codes for digits and letters, so "4001" arrives as
// Key_4, Key_0, Key_0, Key_1.
void typeText(QWidget* entry, const std::string& text) {
    for (char c : text)
        pressKey(entry, asciiUpper(c), QString(QChar(c)));
}

// Goes through QString so that umlauts in STRING captions and texts compare as UTF-8 std::string
// values.
std::string utf8(const STRING& text) {
    return ui::toQString(text).toStdString();
}

// The sales window of a started till on the test database.
class SalesWindow : public TillWindowTest {
public:
    // Order matters: the base writes alias RIVOD and the schema and sets $TEMP. The seed rows are
    // then inserted through a separate connection before startTill, so the windows open on filled
    // tables.
    void SetUp() override {
        TillWindowTest::SetUp();
        ui::Application::instance().setTitle(title);
        useTillLook();
        for (const char* statement : entry::tillData)
            sql(statement);
        startTill();
    }
    // The windows are dropped first, then the test clock is reset, and only then does the base
    // unset $TEMP.
    void TearDown() override {
        windows.reset();
        Clock::reset();
        TillWindowTest::TearDown();
    }

    // Can be called again after windows.reset(), as the reachability test does, so that the till
    // starts on rows inserted since. The wait makes the tests run only after the asynchronous
    // product pad has been filled.
    void startTill() {
        windows = std::make_unique<TillWindows>(programFile());
        ASSERT_TRUE(windows->started());
        windows->ensureInternalAccounts();
        forms().sales->FormActivate();
        ASSERT_TRUE(waitForProductPad(*forms().sales));
    }

    // Types the text into the entry field and ends it with Enter.
    void enter(const std::string& text) {
        // Typed key by key rather than set with setText, so the entry field's key handling sees
        // every character as a scanner would send it.
        typeText(forms().sales->EditNumbers, text);
        pressKey(forms().sales->EditNumbers, Qt::Key_Return, "\r");
    }

    // Types a blank; a completion dialog that opens gets the amount and OK.
    void completeWith(const std::string& given) {
        // Reset on each call. changeShown is not reset, so it keeps the change text of the last
        // dialog that opened.
        dialogShown = false;
        // The zero timer is queued before the blank. If the blank opens the modal completion
        // dialog, the timer fires inside the dialog's own event loop. If no dialog opens, it fires
        // in processEvents below, finds the dialog hidden and leaves dialogShown false. The dialog
        // is the timer's context, so the callback is dropped if the dialog is gone.
        QTimer::singleShot(0, forms().completion, [this, given] {
            if (!forms().completion->isVisible()) return;
            dialogShown = true;
            typeText(forms().completion->EditGiven, given);
            // The change is read after the amount is typed and before OK, while the dialog still
            // shows it.
            changeShown = forms().completion->LabelBack->text().toStdString();
            forms().completion->ButtonOK->click();
        });
        pressKey(forms().sales->EditNumbers, Qt::Key_Space, " ");
        QApplication::processEvents();
    }

    // Every sale in id order: account, total, marks and lines.
    std::string sales() {
        // A connection of its own, so the text reflects what is in the tables rather than what the
        // windows' datasets hold.
        db::Database database;
        database.setDatabaseName("viewdb");
        database.setAliasName("RIVOD");
        database.open();
        return salesText("viewdb");
    }

    // "caption: text" in UTF-8 for every recorded message, in the order they were shown.
    std::vector<std::string> shownMessages() const {
        std::vector<std::string> texts;
        for (const auto& m : messages.messages())
            texts.push_back(utf8(m.caption) + ": " + utf8(m.text));
        return texts;
    }

    const TillForms& forms() const { return windows->forms(); }
    std::unique_ptr<TillWindows> windows;
    bool dialogShown = false;
    std::string changeShown;
};

// The question the navigator's delete button asks, in the form shownMessages gives it.
const std::string confirm = "Bestätigung: Datensatz löschen?";
// How the window shows a code that matches neither an article nor an account: its own error
// caption, not the title.
const std::string notFound = "Fehler: Artikel/Mitarbeiter nicht gefunden";

// What the window shows for a refusal of the rules.
std::string shownFor(const std::string& refusal) {
    return refusal == entry::notFound ? notFound : std::string(title) + ": " + utf8(refusal.c_str());
}

// The rules' entry scenarios, typed into the entry field: steps in brackets
// act on the window, "[new]" through the menu's new sale, "[open]" as the
// window's activation, "[complete]" as a blank with 20 € given in the dialog.
class SalesEntry : public SalesWindow, public ::testing::WithParamInterface<entry::Scenario> {
public:
    // A local noon, so that "an hour later" never meets a clock change or a new day.
    void SetUp() override {
        // The fake clock is set before the till starts, so the windows see this instant from their
        // first moment.
        test::setClock(now);
        SalesWindow::SetUp();
    }

    // Steps are matched in this order. A step starting with "sql:" runs the rest of the text on
    // the database, so "sql:delete from X" runs "delete from X". Any other text is typed and
    // entered as a code or number.
    void step(const std::string& what) {
        if (what == "[Konto]") {
            forms().sales->CheckBoxKonto->click();
        } else if (what == "[Party]") {
            forms().sales->CheckBoxParty->click();
        } else if (what == "[+61min]") {
            // 61 minutes is 3660 seconds, just past an hour, so a rule that looks at the hour is
            // crossed without landing on it.
            now += 61 * 60;
            test::setClock(now);
        } else if (what == "[new]") {
            forms().main->NeuerVerkauf1->trigger();
        } else if (what == "[open]") {
            forms().sales->FormActivate();
        } else if (what == "[delete]") {
            // The question comes first, whatever the rules refuse after it.
            const size_t before = messages.messages().size();
            // The recorder is primed with Ok before the click, so the delete question is answered
            // without a dialog blocking the test.
            messages.answer(ui::MessageResult::Ok);
            click(forms().sales->DBNavigatorVerkaufArtikel->button(ui::DBNavigator::nbDelete));
            // The first message added by the click must be the question. Any refusal from the
            // rules comes after it.
            ASSERT_GT(shownMessages().size(), before);
            EXPECT_EQ(shownMessages()[before], confirm);
        } else if (what == "[complete]") {
            completeWith("20");
        } else if (what.rfind("sql:", 0) == 0) {
            sql(what.substr(4).c_str());
        } else {
            enter(what);
        }
    }

private:
    // Seconds since the epoch for local noon of a fixed day. Later steps move it forward.
    std::time_t now = test::localInstant(2024, 5, 1, 12);
};

} // namespace

// Each scenario's steps are replayed through the window. The stored sales and the shown messages
// must match the scenario, with the delete confirmations counted separately.
TEST_P(SalesEntry, BooksWhatIsTyped) {
    const entry::Scenario& scenario = GetParam();
    for (const std::string& what : scenario.steps)
        step(what);
    EXPECT_EQ(sales(), scenario.sales);
    std::vector<std::string> refusals, expected;
    // Confirmations are removed here, so refusals holds only what the rules refused, in the order
    // shown.
    for (const std::string& shown : shownMessages())
        if (shown != confirm) refusals.push_back(shown);
    for (const std::string& refusal : scenario.refusals)
        expected.push_back(shownFor(refusal));
    EXPECT_EQ(refusals, expected);
    // The messages that remain must number exactly one per "[delete]" step, each being the
    // confirmation.
    EXPECT_EQ(shownMessages().size() - refusals.size(),
              size_t(std::count(scenario.steps.begin(), scenario.steps.end(), "[delete]")));
    // changeShown stays empty when no dialog opened, so a scenario without a completion must
    // expect an empty change. The dialog must have shown exactly when that text is non-empty.
    EXPECT_EQ(changeShown, scenario.change);
    EXPECT_EQ(dialogShown, *scenario.change != 0);
    // After every scenario the entry field is cleared and Kontenwechsel is unchecked.
    EXPECT_TRUE(forms().sales->EditNumbers->text().isEmpty());
    EXPECT_FALSE(forms().sales->CheckBoxKonto->isChecked());
}

// Each instance is named after its scenario's name field.
INSTANTIATE_TEST_SUITE_P(Scenarios, SalesEntry, ::testing::ValuesIn(entry::scenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SalesWindow, LinesShowTheArticleWithThePriceOfTheSale) {
    for (const auto& c : entry::lineTexts) {
        // The Party box is clicked only when its state differs from the case's, so it ends up as
        // the case wants whatever the previous case left.
        if (forms().sales->CheckBoxParty->isChecked() != c.party) forms().sales->CheckBoxParty->click();
        enter(c.code);
        EXPECT_EQ(utf8(forms().sales->TableVerkaufArtikel.fieldByName("AT_BEZ").asString()), c.shown);
        // Completing with 100 given closes the sale, so the next case's code starts a new one.
        completeWith("100");
    }
    // The current sale's account name field, which every sale in this test shows as the till's own
    // account.
    EXPECT_EQ(utf8(forms().sales->TableVerkauf.fieldByName("MA_BEZ").asString()), "Kasse");
}

// The expected colours follow the table below. The first column is light red for each row 40 or
// more minutes old, done or not. Younger rows are light green in the first column for party and
// white otherwise. The other columns are light green for every party row and otherwise repeat the
// first column.
TEST_F(SalesWindow, RowColoursShowPartyAndOpenSales) {
    const QColor lightGreen(0xBB, 0xFF, 0xBB), lightRed(0xFF, 0xBB, 0xBB), white(Qt::white);
    const struct {
        int minutesAgo;
        bool party;
        bool done;
        QColor first;
        QColor other;
    } rows[] = {
        {120, false, false, lightRed, lightRed}, {110, true, false, lightRed, lightGreen},
        {50, false, true, lightRed, lightRed},   {40, true, true, lightRed, lightGreen},
        {30, false, false, white, white},        {20, true, false, lightGreen, lightGreen},
    };
    int id = 0;
    // DATUM is now minus the minutes as a fraction of a day, so 120 minutes is 120 / 1440 = 0.0833
    // days earlier. Ids run 1 to 6 in the table's order, which is the grid row each colour is
    // checked on.
    for (const auto& row : rows)
        sql(STRING("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) values (") +
            std::to_string(++id).c_str() + ", '" +
            db::isoText(Clock::nowDays() - row.minutesAgo / (24.0 * 60)).c_str() + "', 1, 3, " +
            (row.party ? "1" : "0") + ", " + (row.done ? "1" : "0") + ")");
    // The rows were inserted through another connection, so the window's table is refreshed to see
    // them.
    forms().sales->TableVerkauf.refresh();
    QApplication::processEvents();
    ui::DBGrid* grid = forms().sales->DBGridVerkauf;
    ASSERT_EQ(grid->model()->rowCount(), 6);
    ASSERT_EQ(grid->model()->columnCount(), 3);
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 3; ++column) {
            // Every cell must report a background. An empty optional fails the test.
            const std::optional<QColor> colour = grid->cellBackground(grid->model()->index(row, column));
            ASSERT_TRUE(colour.has_value());
            EXPECT_EQ(*colour, column == 0 ? rows[row].first : rows[row].other) << row << "," << column;
        }
}

TEST_F(SalesWindow, FilterShowsTheSalesOfTheLastTwelveHours) {
    // One sale 13 hours old and one 11 hours old, so only the second lies inside a twelve-hour
    // window.
    sql(STRING("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, FERTIG) values (1, '") +
        db::isoText(Clock::nowDays() - 13 / 24.0).c_str() + "', 1, 3, 1), (2, '" +
        db::isoText(Clock::nowDays() - 11 / 24.0).c_str() + "', 2, 3, 1)");
    db::Table& sales = forms().sales->TableVerkauf;
    sales.refresh();
    ASSERT_TRUE(forms().sales->CheckBoxFilter->isChecked());
    // On, off, on: turning the filter back on must hide the older sale again. In every state the
    // newest sale, id 2, stays current.
    for (const auto& [filter, count] : {std::pair{true, 1}, {false, 2}, {true, 1}}) {
        if (forms().sales->CheckBoxFilter->isChecked() != filter) forms().sales->CheckBoxFilter->click();
        EXPECT_EQ(sales.recordCount(), count) << filter;
        EXPECT_EQ(sales.fieldByName("ID").asInteger(), 2) << "the newest sale is current";
    }
}

// The accounts window shows the account whose code the entry field took last.
TEST_F(SalesWindow, TheAccountsWindowFollowsTheEnteredAccountCode) {
    // The codes are entered in descending order, so the second entry has to move the accounts
    // window away from the first code's record.
    for (const char* code : {"20000002", "20000001"}) {
        enter(code);
        EXPECT_EQ(forms().accounts->TableMitarbeiter.fieldByName("CODE").asString(), STRING(code));
    }
}

class OrderImport : public SalesWindow {
public:
    // Each case's orders in one step, however busy the machine: what one step
    // books and reports together is what these cases look at.
    void SetUp() override {
        SalesWindow::SetUp();
        // A 30-second slice lets one timer call take every order file of a case. The guard avoids
        // touching a sales window that was never made.
        if (forms().sales) forms().sales->orderImport->slice = std::chrono::seconds(30);
    }
    void putOrder(const std::string& name, const std::string& content) {
        // Written in binary mode, so the CRLF line ends reach the import unchanged.
        std::ofstream(temp() + "/" + name, std::ios::binary) << content;
    }
    // Only names starting with "order" are listed, so the top-seller file in the same folder is
    // left out. Renamed files such as "order0001.csv.bad" still count, and sorting makes the
    // comparison independent of directory order.
    std::vector<std::string> orderFiles() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temp()))
            if (entry.path().filename().string().rfind("order", 0) == 0)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A notice of orders set aside waits for nobody, and "Party" with its period
// is as it was once the import ends.
TEST_F(OrderImport, SetAsideOrdersAreToldWithoutStoppingTheImport) {
    // "x" is not a quantity, so this order is renamed to .bad. The next order, Cola once, is
    // booked as a finished party sale at 1.5, and its file is gone afterwards.
    putOrder("order0001.csv", "4001,x\r\n");
    putOrder("order0002.csv", "4002,1\r\n");
    // The Party state and its period are saved before the import, so the test can check they are
    // put back exactly.
    const double partyStart = forms().sales->partyStart, partyEnd = forms().sales->partyEnd;
    forms().sales->TimerClientOrderTimer();
    EXPECT_EQ(sales(), "Kasse 1.5 party done: Colax1");
    EXPECT_EQ(orderFiles(), std::vector<std::string>{"order0001.csv.bad"});
    EXPECT_EQ(shownMessages(),
              std::vector<std::string>{"Fehler: Bestellung fehlerhaft, beiseitegelegt: order0001.csv"});
    for (const auto& message : messages.messages())
        EXPECT_FALSE(message.modal) << "a notice does not stop the import";
    EXPECT_FALSE(forms().sales->CheckBoxParty->isChecked());
    EXPECT_EQ(forms().sales->partyStart, partyStart);
    EXPECT_EQ(forms().sales->partyEnd, partyEnd);
}

TEST_F(OrderImport, PartyStaysSwitchedOnWithItsPeriod) {
    // Party is switched on before the import. Afterwards the box and both bounds of its period
    // must be unchanged.
    forms().sales->CheckBoxParty->click();
    const double partyStart = forms().sales->partyStart, partyEnd = forms().sales->partyEnd;
    putOrder("order0001.csv", "4001,1\r\n");
    forms().sales->importClientOrders();
    EXPECT_EQ(sales(), "Kasse 1.5 party done: Pilsx1");
    EXPECT_TRUE(forms().sales->CheckBoxParty->isChecked());
    EXPECT_EQ(forms().sales->partyStart, partyStart);
    EXPECT_EQ(forms().sales->partyEnd, partyEnd);
}

TEST_F(OrderImport, WaitsWhileASaleIsOpenAndFollowsItsCompletion) {
    // Leaves a Pils sale open, not completed.
    enter("4001");
    putOrder("order0001.csv", "4002,2\r\n");
    // While that sale is open, the timer books nothing from the order: only the open sale is
    // stored.
    forms().sales->TimerClientOrderTimer();
    EXPECT_EQ(sales(), "Kasse 2: Pilsx1");
    // Completing with 2 given ends the open sale, and the waiting order then becomes its own
    // finished party sale with Cola twice. Its file is consumed, so no order file remains.
    completeWith("2");
    EXPECT_EQ(sales(), "Kasse 2 done: Pilsx1; Kasse 3 party done: Colax2");
    EXPECT_EQ(orderFiles(), std::vector<std::string>{});
}

namespace {

// Every push button below the page, in the order findChildren returns them. The tests compare this
// order as the order of the pad.
std::vector<QPushButton*> buttonsOn(QWidget* tab) {
    const QList<QPushButton*> found = tab->findChildren<QPushButton*>();
    return {found.begin(), found.end()};
}

// Whether the button, once its page is in front and scrolled to it, is shown whole.
bool shownWholeWhenScrolledTo(QPushButton* button) {
    // Walks up the parents to the nearest QScrollArea. A button outside any scroll area cannot be
    // scrolled to, so it counts as not reachable.
    QWidget* scroll = button;
    while (scroll && !qobject_cast<QScrollArea*>(scroll))
        scroll = scroll->parentWidget();
    if (!scroll) return false;
    // Events are processed before the scroll so the layout is settled, and after it so that the
    // new position and visibility apply.
    QApplication::processEvents();
    static_cast<QScrollArea*>(scroll)->ensureWidgetVisible(button, 0, 0);
    QApplication::processEvents();
    // Whole means the visible region covers the button's full rectangle. Any part clipped by the
    // viewport makes the two differ.
    return button->isVisible() && button->visibleRegion() == QRegion(button->rect());
}

std::vector<std::string> captions(const std::vector<QPushButton*>& buttons) {
    std::vector<std::string> texts;
    for (const QPushButton* button : buttons)
        texts.push_back(button->text().toStdString());
    return texts;
}

} // namespace

// In a temporary folder that others may write, a link put at the file's names
// is never followed: the file is not written, and the till says which folder to fix.
TEST_F(SalesWindow, TheTopSellerFileIsNeverWrittenWhereOthersMayWrite) {
    // Both names the pad might write through are made links to a file outside the folder. That
    // file's content must still be the original afterwards.
    const std::string target = aliases.path("bashrc");
    std::ofstream(target) << "the user's own";
    for (const char* name : {"/topSeller.CSV.part", "/topSeller.CSV.part.new"})
        ASSERT_EQ(symlink(target.c_str(), (temp() + name).c_str()), 0);
    // Opened to every user only while a new window reads the pad, and put back to 0755 before the
    // first assertion, so a failure never leaves the folder world-writable.
    chmod(temp().c_str(), 0777);
    // A second sales window on rules of its own, so the pad is read and the file written anew
    // while the folder is open to others.
    till::Till rules(forms().main->theDatabase);
    TVerkaufForm form(rules.sale, *forms().completion);
    form.show();
    const bool read = waitForProductPad(form);
    chmod(temp().c_str(), 0755);
    ASSERT_TRUE(read);
    std::ifstream file(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "the user's own");
    const std::string notice = "Top-Seller-Datei nicht geschrieben: andere Benutzer können in "_ansi;
    const std::vector<std::string> shown = messageTexts();
    // The notice must name the temporary folder itself, so the user knows which folder's
    // permissions to change.
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const std::string& text) {
        return text.find(notice + temp() + " schreiben") != std::string::npos;
    })) << ::testing::PrintToString(shown);
}

// A01 to A20 sold most, then A21 (group "Wein"); A22 and the articles of the
// other tests were never sold. A01's smallest code is one of the till's own.
TEST_F(SalesWindow, ProductButtonsFillTheTabsMostSoldFirst) {
    // One finished sale carries all the sold quantities.
    sql("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, FERTIG) values (1, '2024-01-01 10:00:00', "
        "0, 3, 1)");
    for (int n = 1; n <= 22; ++n) {
        // Names are padded to two digits, so n = 5 gives "A05" and n = 12 gives "A12", and names
        // sort as numbers do. Codes run 5001 to 5022.
        const std::string id = std::to_string(100 + n), name = (n < 10 ? "A0" : "A") + std::to_string(n);
        sql(("insert into ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, VERKAUFSPREIS) values (" + id + ", '" + name +
             "', '" + (n > 20 ? "Wein" : "Bier") + "', 1)")
                .c_str());
        sql(("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (" + id + ", '" + std::to_string(5000 + n) +
             "', " + id + ")")
                .c_str());
        // A01 to A21 sell 100 - n pieces, so A01 has 99 and A21 has 79. A22 gets no line, so it
        // counts as never sold.
        if (n < 22)
            sql(("insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (" + id + ", 1, " + id +
                 ", " + std::to_string(100 - n) + ")")
                    .c_str());
    }
    sql("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (200, '2666000000019', 101)");

    till::Till rules(forms().main->theDatabase);
    TVerkaufForm form(rules.sale, *forms().completion);
    // Room for 4 x 5 buttons on "Top", and 27 articles: the last rows are scrolled to.
    form.PageControlProducts->setFixedSize(700, 340);
    form.resize(1200, 900);
    form.show();
    ASSERT_TRUE(waitForProductPad(form));
    ASSERT_GE(form.TabSheetTop->width(), 4 * 165);
    ASSERT_LT(form.TabSheetTop->width(), 5 * 165);
    ASSERT_GE(form.TabSheetTop->height(), 5 * 60);
    ASSERT_LT(form.TabSheetTop->height(), 6 * 60);

    // A01 to A21 by quantity sold, then the never-sold A22 and the five seeded articles by name:
    // 27 captions.
    std::vector<std::string> top;
    for (int n = 1; n <= 21; ++n)
        top.push_back((n < 10 ? "A0" : "A") + std::to_string(n));
    for (const char* neverSold : {"A22", "Cola", "Pils", "Sekt", "Wasser", "Wein"})
        top.push_back(neverSold);
    const std::vector<QPushButton*> topButtons = buttonsOn(form.TabSheetTop);
    EXPECT_EQ(captions(topButtons), top);
    ASSERT_EQ(topButtons.size(), 27u);
    // Button i sits at column i % 4 and row i / 4. Index 3 is at x = 495, y = 0. Index 4 starts
    // row 1 at y = 60. Index 19 is at column 3, row 4: (495, 240). Index 26 is at column 2, row 6:
    // (330, 360), which is below the tab's height of less than 360.
    EXPECT_EQ(topButtons[3]->geometry(), QRect(3 * 165, 0, 165, 60));
    EXPECT_EQ(topButtons[4]->geometry(), QRect(0, 60, 165, 60));
    EXPECT_EQ(topButtons[19]->geometry(), QRect(3 * 165, 4 * 60, 165, 60));
    EXPECT_EQ(topButtons[26]->geometry(), QRect(2 * 165, 6 * 60, 165, 60));
    EXPECT_FALSE(topButtons[26]->visibleRegion() == QRegion(topButtons[26]->rect())) << "below the room";
    EXPECT_TRUE(shownWholeWhenScrolledTo(topButtons[26]));

    // Five pages, with Top current. Page 4 holds the "Wein" group's buttons for this data.
    ASSERT_EQ(form.PageControlProducts->count(), 5);
    EXPECT_EQ(form.PageControlProducts->currentIndex(), 0);
    QWidget* wine = form.PageControlProducts->page(4);
    const std::vector<std::string> wineButtons = captions(buttonsOn(wine));
    // A21 comes first because it was sold. The three never-sold wine articles follow, and only
    // their set is checked here, not their order.
    ASSERT_EQ(wineButtons.size(), 4u);
    EXPECT_EQ(wineButtons[0], "A21") << "sold before never sold";
    EXPECT_EQ(std::set<std::string>(wineButtons.begin() + 1, wineButtons.end()),
              (std::set<std::string>{"A22", "Sekt", "Wein"}));

    // The top-seller file is written beside the orders.
    EXPECT_EQ(std::string(form.topSellerPath.c_str()), temp() + "/topSeller.CSV");
    EXPECT_TRUE(std::filesystem::exists(temp() + "/topSeller.CSV"));

    // Each button types its article's code.
    form.FormActivate();
    // A21 on the wine page, then topButtons[4], which is A05. Both click into one new open sale
    // costing 1 + 1 = 2.
    click(buttonsOn(wine)[0]);
    click(topButtons[4]);
    EXPECT_EQ(sales(), "Kasse 0 done: A01x99 A02x98 A03x97 A04x96 A05x95 A06x94 A07x93 A08x92 A09x91 A10x90 "
                       "A11x89 A12x88 A13x87 A14x86 A15x85 A16x84 A17x83 A18x82 A19x81 A20x80 A21x79; "
                       "Kasse 2: A21x1 A05x1");
}

// Cola goes from the articles window: its button leaves the pad, and its
// code neither sells at the till nor passes the order check.
TEST_F(OrderImport, ADeletedArticlesCodesSellNoMore) {
    // This fixture is used for putOrder and orderFiles. The pad must be filled before its buttons
    // are counted.
    ASSERT_TRUE(waitForProductPad(*forms().sales));
    const auto captionsOnTop = [this] {
        std::vector<std::string> names;
        for (QPushButton* button : buttonsOn(forms().sales->TabSheetTop))
            names.push_back(button->text().toStdString());
        std::sort(names.begin(), names.end());
        return names;
    };
    ASSERT_EQ(captionsOnTop(), (std::vector<std::string>{"Cola", "Pils", "Sekt", "Wasser", "Wein"}));
    forms().main->bringToFront(forms().articles);
    ASSERT_TRUE(forms().articles->TableArtikel.locate("ID", {2}));
    // Deleting Cola, id 2, through the window takes its codes along, as the count below checks,
    // and its button leaves the Top tab.
    forms().articles->TableArtikel.deleteRecord();
    EXPECT_EQ(value("select count(*) from ARTIKEL_CODE where ARTIKEL = 2"), "0");
    EXPECT_EQ(captionsOnTop(), (std::vector<std::string>{"Pils", "Sekt", "Wasser", "Wein"}));

    forms().main->bringToFront(forms().sales);
    enter("4002");
    EXPECT_EQ(shownMessages(), std::vector<std::string>{notFound});
    // The order holds a valid Pils line and the deleted Cola code. The whole file is set aside,
    // and not even the Pils line is booked, so no sale exists at all.
    putOrder("order0001.csv", "4001,1\r\n4002,1\r\n");
    forms().sales->TimerClientOrderTimer();
    EXPECT_EQ(orderFiles(), std::vector<std::string>{"order0001.csv.bad"});
    EXPECT_EQ(sales(), "");
}

TEST_F(SalesWindow, EntryFieldIsGreenWhileItHasTheFocusElseRed) {
    // Focus changes reach widgets only in the active window, so the main window is activated
    // first, trying for up to 100 rounds of 10 ms.
    forms().main->activateWindow();
    for (int tries = 0; !forms().main->isActiveWindow() && tries < 100; ++tries)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(forms().main->isActiveWindow());
    const QColor green(0x55, 0xFF, 0x55), red(Qt::red);
    // The entry field must be green (55FF55) exactly while it has the focus. Every other widget
    // that takes the focus turns it red.
    const std::pair<QWidget*, QColor> focus[] = {
        {forms().sales->DBGridVerkauf, red},
        {forms().sales->EditNumbers, green},
        {forms().sales->DBGridVerkaufArtikel, red},
        {forms().sales->EditNumbers, green},
        {forms().sales->DBNavigatorVerkauf->button(ui::DBNavigator::nbInsert), red},
        {forms().sales->CheckBoxKonto, red},
    };
    for (const auto& [widget, colour] : focus) {
        widget->setFocus();
        EXPECT_EQ(forms().sales->EditNumbers->palette().color(QPalette::Base), colour)
            << widget->objectName().toStdString();
    }
}

TEST_F(SalesWindow, ActivationMakesNewArticlesKnown) {
    // The articles window is in front while the rows are inserted from outside. Bringing the sales
    // window back must reload what it knows, so that 4009 is recognised.
    forms().main->bringToFront(forms().articles);
    sql("insert into ARTIKEL (ID, BEZEICHNUNG, VERKAUFSPREIS) values (9, 'Neu', 3)");
    sql("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (9, '4009', 9)");
    forms().main->bringToFront(forms().sales);
    enter("4009");
    EXPECT_EQ(utf8(forms().sales->TableVerkaufArtikel.fieldByName("AT_BEZ").asString()), "Neu (3.00)");
}

// A new article and its first delivery, made in the till's own windows, show in
// the articles window and on the product pad when each is next in front.
TEST_F(SalesWindow, ANewArticlesDeliveryShowsWithoutARestart) {
    // Everything is made through the windows' own tables rather than with SQL, so the windows have
    // to share what they store.
    forms().main->bringToFront(forms().articles);
    db::Table& articles = forms().articles->TableArtikel;
    articles.insert();
    articles.fieldByName("BEZEICHNUNG").setAsString("Radler");
    articles.fieldByName("GRUPPEN").setAsString("Mix");
    articles.fieldByName("VERKAUFSPREIS").setAsCurrency(2.5);
    forms().articles->TableArtikelCode.insert();
    forms().articles->TableArtikelCode.fieldByName("CODE").setAsString("4009");
    forms().articles->TableArtikelCode.post();

    forms().main->bringToFront(forms().deliveries);
    // Two entries in the deliveries window. Afterwards the new article's SOLL_BESTAND must read
    // 12.
    for (const char* text : {"4009", "s12"}) {
        forms().deliveries->EditNumbers->setText(text);
        forms().deliveries->EditNumbersKeyPress('\r');
    }
    forms().main->bringToFront(forms().articles);
    ASSERT_TRUE(articles.locate("BEZEICHNUNG", {STRING("Radler")}));
    EXPECT_EQ(articles.fieldByName("SOLL_BESTAND").asInteger(), 12);

    const auto radlerOn = [](QWidget* page) {
        for (QPushButton* button : buttonsOn(page))
            if (button->text() == "Radler") return button;
        return static_cast<QPushButton*>(nullptr);
    };
    forms().main->bringToFront(forms().sales);
    QElapsedTimer bound;
    bound.start();
    // The pad is filled asynchronously after the window comes to the front, so this waits up to 10
    // s for the Radler button.
    while (!radlerOn(forms().sales->TabSheetTop) && bound.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QPushButton* radler = radlerOn(forms().sales->TabSheetTop);
    ASSERT_NE(radler, nullptr);
    ui::PageControl* pad = forms().sales->PageControlProducts;
    std::vector<std::string> groups;
    // Pages from index 2 onward are the group tabs. The first caption of each is collected, and a
    // page that starts with Radler shows that a tab for its group "Mix" was added.
    for (int page = 2; page < pad->count(); ++page)
        groups.push_back(
            captions(buttonsOn(pad->page(page))).empty() ? "" : captions(buttonsOn(pad->page(page)))[0]);
    EXPECT_EQ(groups, (std::vector<std::string>{"Cola", "Pils", "Radler", "Sekt"})) << "a tab for \"Mix\"";
    std::ifstream file(temp() + "/topSeller.CSV");
    const std::string csv((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(csv.find("\"Radler\",\"Mix\""), std::string::npos) << csv;
    // The button books Radler into a new open sale at its price of 2.5.
    click(radler);
    EXPECT_EQ(sales(), "Kasse 2.5: Radlerx1");
}

namespace {

// Layout and paint events can queue further events, so a single processEvents round may not settle
// the window. Five rounds are used.
void settle() {
    for (int round = 0; round < 5; ++round)
        QApplication::processEvents();
}

} // namespace

// 40 articles, 36 of them beer: at each size of the screen every article has a
// button on "Top" and every beer one on its tab, each shown whole once scrolled
// to, and each types its own article's code.
TEST_F(SalesWindow, EveryProductButtonIsReachableAtEachScreenSize) {
    // 35 articles named B101 to B135 in group "Bier", with codes 6001 to 6035. Together with the
    // seeded articles that makes 40 articles, and 36 beers including Pils.
    for (int n = 1; n <= 35; ++n) {
        const std::string id = std::to_string(100 + n);
        sql(("insert into ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, VERKAUFSPREIS) values (" + id + ", 'B" + id +
             "', 'Bier', 1)")
                .c_str());
        sql(("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (" + id + ", '" + std::to_string(6000 + n) +
             "', " + id + ")")
                .c_str());
    }
    // The till is restarted, so the pad is built on the new articles from the start.
    windows.reset();
    startTill();
    ui::PageControl* pad = forms().sales->PageControlProducts;
    int beer = 0;
    // The beer tab is the group page whose first button is B101. A page index of 0 would mean no
    // such tab was found.
    for (int page = 2; page < pad->count(); ++page)
        if (!buttonsOn(pad->page(page)).empty() && buttonsOn(pad->page(page))[0]->text() == "B101")
            beer = page;
    ASSERT_NE(beer, 0);

    std::map<std::string, std::string> articleOfCode;
    db::Query codes;
    codes.setDatabaseName(tillDatabaseName);
    codes.setSQL("select c.CODE, a.BEZEICHNUNG from ARTIKEL a join ARTIKEL_CODE c on c.ARTIKEL = a.ID");
    // Each code maps to its article's name. A button's code is checked against this map below.
    for (codes.open(); !codes.eof(); codes.next())
        articleOfCode[utf8(codes.field(0).asString())] = utf8(codes.field(1).asString());
    std::set<std::string> articles, beers;
    for (const auto& [code, name] : articleOfCode) {
        articles.insert(name);
        // Names starting with 'B', plus Pils, are the beers. The size checks below confirm this
        // split gives 40 and 36.
        if (name[0] == 'B' || name == "Pils") beers.insert(name);
    }
    ASSERT_EQ(articles.size(), 40u);
    ASSERT_EQ(beers.size(), 36u);

    const struct {
        int page;
        const std::set<std::string>& names;
    } pages[] = {{0, articles}, {beer, beers}};
    for (const QSize size : {QSize(800, 600), QSize(1920, 1080), QSize(1024, 768)}) {
        forms().main->showNormal();
        forms().main->resize(size);
        // The sales window is maximised inside the main window at each size, so the pad takes
        // whatever room that screen size leaves.
        forms().main->MdiArea->maximise(forms().sales);
        settle();
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        for (const auto& [page, names] : pages) {
            pad->setCurrentIndex(page);
            settle();
            const std::vector<QPushButton*> buttons = buttonsOn(pad->page(page));
            const std::vector<std::string> shown = captions(buttons);
            // The set check finds missing or foreign articles, and the size check finds
            // duplicates.
            EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), names);
            EXPECT_EQ(shown.size(), names.size());
            for (QPushButton* button : buttons) {
                const std::string name = button->text().toStdString();
                EXPECT_TRUE(shownWholeWhenScrolledTo(button)) << name;
                // A button's "tag" property indexes productCodes. The code found there must belong
                // to the article on the button's caption.
                const STRING code = forms().sales->PageControlProducts->productCodes[static_cast<unsigned>(
                    button->property("tag").toInt())];
                EXPECT_EQ(articleOfCode[code.c_str()], name);
            }
        }
    }
    // The last button on "Top", scrolled to and clicked, books its article.
    pad->setCurrentIndex(0);
    QPushButton* last = buttonsOn(forms().sales->TabSheetTop).back();
    // Wein was never sold and is last by name, so it is the last button on Top.
    ASSERT_EQ(last->text(), "Wein") << "never sold, by name";
    ASSERT_TRUE(shownWholeWhenScrolledTo(last));
    click(last);
    // The last clicks of this test made no sale, so the click opens a new sale with Wein at 5.
    EXPECT_EQ(sales(), "Kasse 5: Weinx1");
}

// A scanner types into whatever has the focus: after another window was in
// front, F1 must leave the focus in the entry field.
TEST_F(SalesWindow, F1BringsTheEntryFieldBackForTheScanner) {
    forms().main->activateWindow();
    for (int tries = 0; !forms().main->isActiveWindow() && tries < 100; ++tries)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(forms().main->isActiveWindow());
    const std::pair<int, QWidget*> others[] = {
        {Qt::Key_F3, forms().accounts}, {Qt::Key_F4, forms().articles}, {Qt::Key_F2, forms().bookings}};
    for (const auto& [key, form] : others) {
        // F3, F4 and F2 bring accounts, articles and bookings to the front in turn. Each time F1
        // must return to the sales window with the focus and green colour in the entry field.
        typeOnKeyboard(key);
        ASSERT_EQ(forms().main->MdiArea->activeSubWindow()->widget(), form);
        typeOnKeyboard(Qt::Key_F1);
        ASSERT_EQ(forms().main->MdiArea->activeSubWindow()->widget(), forms().sales);
        EXPECT_EQ(QApplication::focusWidget(), forms().sales->EditNumbers);
        EXPECT_EQ(forms().sales->EditNumbers->palette().color(QPalette::Base), QColor(0x55, 0xFF, 0x55));
        // Digits go to whatever has the focus, as a scanner's would. Each round books one Pils, so
        // three rounds give a total of 6.
        for (const char digit : std::string("4001"))
            typeOnKeyboard(Qt::Key_0 + (digit - '0'), QString(QChar(digit)));
        typeOnKeyboard(Qt::Key_Return, "\r");
    }
    EXPECT_EQ(sales(), "Kasse 6: Pilsx3");
}

// The total in the monospace font it names, every column title in view, and
// whole names at 1024 x 768, where the articles window needs no scrolling either.
TEST_F(SalesWindow, FontsAndColumnsFitTheScreen) {
    // The total's font is checked as resolved on this machine, not as requested.
    const QFontInfo total(forms().sales->DBTextGesamtpreis->font());
    EXPECT_EQ(total.family(), "Liberation Mono") << "fonts-liberation stands in for Courier New";
    EXPECT_EQ(total.pixelSize(), 24);
    EXPECT_TRUE(total.bold());

    // Account 2 gets a longer name with an umlaut, so the name column has to fit a wide non-ASCII
    // text.
    sql("update MITARBEITER set NAME = 'Jürgen Schulz' where ID = 2"_ansi);
    forms().sales->FormActivate();
    // Entering account 2's code makes it the sale's account, so the last row's name column shows
    // the new name.
    enter("20000002");
    forms().main->showNormal();
    forms().main->resize(1024, 768);
    forms().main->MdiArea->maximise(forms().sales);
    settle();
    for (ui::DBGrid* grid : {forms().sales->DBGridVerkauf, forms().sales->DBGridVerkaufArtikel}) {
        const QHeaderView* header = grid->horizontalHeader();
        for (int column = 0; column < header->count(); ++column) {
            const QString title = grid->model()->headerData(column, Qt::Horizontal).toString();
            // Each column title must end inside the viewport: its section position plus the
            // title's text width.
            EXPECT_LE(header->sectionViewportPosition(column) + grid->fontMetrics().horizontalAdvance(title),
                      grid->viewport()->width())
                << title.toStdString();
        }
    }
    ui::DBGrid* sales = forms().sales->DBGridVerkauf;
    EXPECT_EQ(sales->horizontalScrollBar()->maximum(), 0);
    const QModelIndex name = sales->model()->index(sales->model()->rowCount() - 1, 2);
    EXPECT_EQ(name.data().toString(), QString::fromUtf8("Jürgen Schulz"));
    // The name in column 2 of the last row must fit, with 6 px to spare, inside the viewport
    // width.
    EXPECT_LE(sales->visualRect(name).left() +
                  sales->fontMetrics().horizontalAdvance(name.data().toString()) + 6,
              sales->viewport()->width());

    forms().main->bringToFront(forms().articles);
    forms().main->MdiArea->maximise(forms().articles);
    settle();
    EXPECT_EQ(forms().articles->DBGridArtikel->horizontalScrollBar()->maximum(), 0);
}

namespace {

// Closes the modal dialog in front as soon as the event loop runs in it.
void closeModalSoon() {
    // A zero timer fires inside the event loop of the modal that opens next. It closes whatever
    // modal is active then, and does nothing if none is.
    QTimer::singleShot(0, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
}

// Digits only: Key_0 + digit gives the key code, so any other character would produce a wrong key.
// Return then enters the code.
void typeCode(const std::string& code) {
    for (const char digit : code)
        typeOnKeyboard(Qt::Key_0 + (digit - '0'), QString(QChar(digit)));
    typeOnKeyboard(Qt::Key_Return, "\r");
}

} // namespace

// A scanner types into whatever has the focus: after a click on a row of the
// sales or of their lines, the next code still books.
TEST_F(SalesWindow, AScanTypedIntoTheSalesListsGoesToTheEntryField) {
    forms().main->activateWindow();
    for (int tries = 0; !forms().main->isActiveWindow() && tries < 100; ++tries)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(forms().main->isActiveWindow());
    for (ui::DBGrid* grid : {forms().sales->DBGridVerkauf, forms().sales->DBGridVerkaufArtikel}) {
        // MouseFocusReason puts the focus on the grid as a click on a row would.
        grid->setFocus(Qt::MouseFocusReason);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), grid);
        // The digits are sent while the grid has the focus. They must end up in the entry field,
        // be booked and leave it empty.
        typeCode("4001");
        EXPECT_EQ(QApplication::focusWidget(), forms().sales->EditNumbers)
            << grid->objectName().toStdString();
        EXPECT_TRUE(forms().sales->EditNumbers->text().isEmpty());
    }
    // One Pils per grid, so two Pils at a total of 4.
    EXPECT_EQ(sales(), "Kasse 4: Pilsx2");
}

// One Escape out of a menu opened from the menu bar gives the keyboard back
// to the entry field, where the next code books.
TEST_F(SalesWindow, EscapeOutOfAMenuGivesTheKeyboardBackToTheEntryField) {
    forms().main->activateWindow();
    for (int tries = 0; !forms().main->isActiveWindow() && tries < 100; ++tries)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(forms().main->isActiveWindow());
    ASSERT_EQ(QApplication::focusWidget(), forms().sales->EditNumbers);
    for (QMenu* menu : {forms().main->Datei1, forms().main->Aufgaben1}) {
        // Making a menu's action active on the bar opens its popup, as a click on the bar would.
        forms().main->menuBar()->setActiveAction(menu->menuAction());
        settle();
        ASSERT_EQ(QApplication::activePopupWidget(), menu);
        // One Escape must close the popup and give the keyboard back to the entry field, not leave
        // it on the menu bar.
        pressKey(menu, Qt::Key_Escape);
        settle();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), forms().sales->EditNumbers)
            << menu->objectName().toStdString();
        typeCode("4001");
    }
    EXPECT_EQ(sales(), "Kasse 4: Pilsx2");
}

// F5 brings the deliveries to the front on the newest delivery, whose entry
// field takes the codes at once.
TEST_F(SalesWindow, F5OpensTheNewestDeliveryReadyForCodes) {
    // Delivery 1 has the later date, so it is the newest, even though its id is lower.
    sql("insert into LIEFERUNG (ID, DATUM, INVENTUR) values (1, '2026-12-10 00:00:00.000', 0), "
        "(2, '2026-12-01 00:00:00.000', 0)");
    forms().main->activateWindow();
    for (int tries = 0; !forms().main->isActiveWindow() && tries < 100; ++tries)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(forms().main->isActiveWindow());
    typeOnKeyboard(Qt::Key_F5);
    settle();
    ASSERT_EQ(forms().main->MdiArea->activeSubWindow()->widget(), forms().deliveries);
    EXPECT_EQ(QApplication::focusWidget(), forms().deliveries->EditNumbers);
    EXPECT_EQ(forms().deliveries->TableLieferung.fieldByName("ID").asInteger(), 1);
    // The delivery's entry field takes both entries. Afterwards delivery 1 holds exactly one line,
    // for article 1.
    typeCode("4001");
    typeCode("2");
    EXPECT_EQ(value("select LIEFERUNG || ':' || ARTIKEL from LIEFERUNG_ARTIKEL"), "1:1");
}

// Real message boxes and dialogs, real keys: after each of them the scanner's
// next code books and the function keys switch windows.
TEST_F(SalesWindow, AfterEveryMessageAndDialogTheNextScanBooksAndFunctionKeysWork) {
    forms().main->activateWindow();
    for (int tries = 0; !forms().main->isActiveWindow() && tries < 100; ++tries)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(forms().main->isActiveWindow());
    // The recorder is taken out so real boxes open. It is restored at the end, and no fatal
    // assertion lies in between, so the restore is always reached.
    ui::MessageBoxService* recorder = ui::replaceMessageBoxService(nullptr);
    struct Case {
        const char* kind;
        std::function<void()> open;
    };
    const std::vector<Case> cases = {
        {"message of an unknown code",
         [] {
             // The zero timer closes the box that the unknown code brings up.
             closeModalSoon();
             typeCode("12345678");
         }},
        {"refusal from the default handler",
         [] {
             closeModalSoon();
             // The default handler shows the refusal in a box, which the timer closes.
             ui::Application::instance().showException(
                 std::make_exception_ptr(ApplicationError("Kreditrahmen überzogen"_ansi)));
         }},
        {"question of the main window",
         [this] {
             closeModalSoon();
             // The main window's inventory action asks a question, which the timer closes.
             forms().main->Inventur1->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // After each box closes, the focus must be back in the entry field. A Pils is booked, and
        // F3 then F1 must still switch windows, so three Pils give a total of 6.
        c.open();
        settle();
        EXPECT_EQ(QApplication::focusWidget(), forms().sales->EditNumbers);
        typeCode("4001");
        typeOnKeyboard(Qt::Key_F3);
        EXPECT_EQ(forms().main->MdiArea->activeSubWindow()->widget(), forms().accounts);
        typeOnKeyboard(Qt::Key_F1);
        EXPECT_EQ(forms().main->MdiArea->activeSubWindow()->widget(), forms().sales);
    }
    ui::replaceMessageBoxService(recorder);
    EXPECT_EQ(sales(), "Kasse 6: Pilsx3");
}

namespace {

// Once the dialog is the active modal window with the focus in field, types
// the keys there as the user would; a dialog that never comes is rejected
// after the bound, so that the test fails instead of hanging.
void typeIntoDialogSoon(QDialog* dialog, QWidget* field, std::vector<std::pair<int, QString>> keys,
                        bool& typed) {
    // The caller's flag is captured by reference, so it must outlive the dialog's run.
    typed = false;
    // The timer is parented to the dialog, so it goes with the dialog. The deadline timer sits on
    // the heap because the callback outlives this function.
    auto* poll = new QTimer(dialog);
    auto* bound = new QElapsedTimer;
    bound->start();
    QObject::connect(poll, &QTimer::timeout, dialog, [=, &typed] {
        // Typing waits until the dialog is the active modal, its window is active, and the focus
        // is in the field. Keys sent earlier would go elsewhere.
        const bool ready = QApplication::activeModalWidget() == dialog && dialog->isActiveWindow() &&
                           QApplication::focusWidget() == field;
        // After 10 s the callback runs once more with ready false and rejects the dialog, so the
        // test fails instead of hanging.
        if (!ready && bound->elapsed() < 10000) return;
        poll->deleteLater();
        delete bound;
        if (!ready) {
            dialog->reject();
            return;
        }
        typed = true;
        for (const auto& [key, text] : keys)
            typeOnKeyboard(key, text);
    });
    // The timer polls every 10 ms. It starts before the caller opens the dialog and keeps polling
    // inside the dialog's own event loop.
    poll->start(10);
}

// Only digits and commas: "12,5" gives Key_1, Key_2, Key_Comma, Key_5, each with its character as
// text.
std::vector<std::pair<int, QString>> keysOf(const std::string& text) {
    std::vector<std::pair<int, QString>> keys;
    for (const char c : text)
        keys.push_back({c == ',' ? Qt::Key_Comma : Qt::Key_0 + (c - '0'), QString(QChar(c))});
    return keys;
}

} // namespace

// The completion dialog (blank, the amount given, Enter) and the cash audit
// (the counted amount and Enter, or Escape), all by keys: afterwards the next
// scan books and the function keys switch windows.
TEST_F(SalesWindow, AfterTheCompletionAndTheCashAuditTheNextScanBooksAndFunctionKeysWork) {
    forms().main->activateWindow();
    for (int tries = 0; !forms().main->isActiveWindow() && tries < 100; ++tries)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(forms().main->isActiveWindow());
    ui::MessageBoxService* recorder = ui::replaceMessageBoxService(nullptr);
    // The text up to the first blank of the expected amount, so an amount shown with a unit after
    // a space yields just the number that keysOf types.
    const auto cashInTill = [this] {
        std::string shown = forms().cashAudit->EditSollBestand->text().toStdString();
        return shown.substr(0, shown.find(' '));
    };
    struct Case {
        const char* kind;
        std::function<void(bool& typed)> run;
    };
    const std::vector<Case> cases = {
        {"completion with the amount given",
         [this](bool& typed) {
             // A blank opens the completion dialog, which is then given 5 and Enter.
             std::vector<std::pair<int, QString>> keys = keysOf("5");
             keys.push_back({Qt::Key_Return, "\r"});
             typeIntoDialogSoon(forms().completion, forms().completion->EditGiven, keys, typed);
             typeOnKeyboard(Qt::Key_Space, " ");
         }},
        {"cash audit with the amount in the till",
         [this, &cashInTill](bool& typed) {
             // A zero-interval timer runs inside the audit's modal loop. Once the dialog is
             // visible it reads the amount shown there, then arms the typing of it and Enter.
             auto* poll = new QTimer(forms().cashAudit);
             // The amount is known once the dialog shows it.
             QObject::connect(poll, &QTimer::timeout, forms().cashAudit, [=, this, &typed] {
                 if (!forms().cashAudit->isVisible()) return;
                 poll->deleteLater();
                 std::vector<std::pair<int, QString>> keys = keysOf(cashInTill());
                 keys.push_back({Qt::Key_Return, "\r"});
                 typeIntoDialogSoon(forms().cashAudit, forms().cashAudit->EditIstbestand, keys, typed);
             });
             poll->start(0);
             forms().main->Kassenprfung1->trigger();
         }},
        {"cash audit left with Escape",
         [this](bool& typed) {
             // Escape leaves the audit without a counted amount.
             typeIntoDialogSoon(forms().cashAudit, forms().cashAudit->EditIstbestand,
                                {{Qt::Key_Escape, QString()}}, typed);
             forms().main->Kassenprfung1->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each case starts with a scan, so a sale is open: the completion closes it, and the
        // audits run with it open.
        typeCode("4001");
        bool typed = false;
        c.run(typed);
        settle();
        EXPECT_TRUE(typed);
        EXPECT_FALSE(forms().completion->isVisible());
        EXPECT_FALSE(forms().cashAudit->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), forms().sales->EditNumbers);
        // A scan after the dialog, then F2, F3 and F4, each followed by F1, must all work as they
        // did before it.
        typeCode("4001");
        for (const auto& [key, form] :
             std::vector<std::pair<int, QWidget*>>{{Qt::Key_F2, forms().bookings},
                                                   {Qt::Key_F3, forms().accounts},
                                                   {Qt::Key_F4, forms().articles}}) {
            typeOnKeyboard(key);
            EXPECT_EQ(forms().main->MdiArea->activeSubWindow()->widget(), form);
            typeOnKeyboard(Qt::Key_F1);
        }
        // F6 starts a new sale in the sales window.
        typeOnKeyboard(Qt::Key_F6);
        EXPECT_EQ(forms().main->MdiArea->activeSubWindow()->widget(), forms().sales);
        EXPECT_EQ(QApplication::focusWidget(), forms().sales->EditNumbers);
    }
    ui::replaceMessageBoxService(recorder);
    // Both audits met the shown amount, so no correction booking was made.
    EXPECT_EQ(value("select count(*) from BUCHUNG"), "0") << "the counted cash matched";
    // Each F6 began a sale; the last one is still empty.
    EXPECT_EQ(sales(), "Kasse 2 done: Pilsx1; Kasse 2: Pilsx1; Kasse 4: Pilsx2; Kasse 4: Pilsx2; Kasse 0:");
}

namespace {

// Makes the window the active one, as the user's click would.
bool activeSoon(QWidget& window) {
    // Tries for up to 100 rounds of 10 ms and returns whether the window became active.
    window.activateWindow();
    for (int tries = 0; !window.isActiveWindow() && tries < 100; ++tries)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return window.isActiveWindow();
}

} // namespace

// While the completion dialog is open, keys and clicks on the main window are
// refused; once it is closed, the window takes them again.
TEST_F(SalesWindow, WhileTheCompletionIsOpenTheWindowTakesNoKeyOrClick) {
    ASSERT_TRUE(activeSoon(*forms().main));
    const std::vector<QPushButton*> top = buttonsOn(forms().sales->TabSheetTop);
    const auto pils =
        std::find_if(top.begin(), top.end(), [](QPushButton* b) { return b->text() == "Pils"; });
    ASSERT_NE(pils, top.end());
    typeCode("4001");
    TCompleteForm& dialog = *forms().completion;
    QString entryWhileOpen;
    // Runs inside the dialog's modal loop. A key and a click on the main window must not reach the
    // entry field or the pad. Escape then closes the dialog without completing the sale.
    QTimer::singleShot(0, &dialog, [&] {
        keyOnWindow(forms().main, Qt::Key_4, "4");
        clickOnWindow(*pils);
        entryWhileOpen = forms().sales->EditNumbers->text();
        keyOnWindow(&dialog, Qt::Key_Escape);
    });
    typeOnKeyboard(Qt::Key_Space, " ");
    settle();
    // The field still holds the blank that opened the dialog, so the 4 typed on the main window
    // never arrived.
    EXPECT_EQ(entryWhileOpen, " ");
    EXPECT_FALSE(dialog.isVisible());
    // The sale stays open with one Pils. The click after the dialog closed adds a second, for a
    // total of 4.
    EXPECT_EQ(sales(), "Kasse 2: Pilsx1");
    clickOnWindow(*pils);
    EXPECT_EQ(sales(), "Kasse 4: Pilsx2");
}

// After a completion the screen shows the product pad as before it, and both
// grids as they draw themselves anew.
TEST_F(SalesWindow, AfterTheCompletionThePadAndTheGridsShowAsDrawnAnew) {
    TVerkaufForm& window = *forms().sales;
    const auto shown = [this](QWidget* part) {
        // The window is grabbed from the screen and cropped to the part's rectangle mapped into
        // the main window. Both images are converted to RGB32 so they compare regardless of
        // format.
        const QImage screen = forms().main->screen()->grabWindow(forms().main->winId()).toImage();
        return screen.copy(QRect(part->mapTo(forms().main, QPoint(0, 0)), part->size()))
            .convertToFormat(QImage::Format_RGB32);
    };
    enter("4001");
    settle();
    // The pad as the screen showed it before the completion.
    const QImage pad = shown(window.PageControlProducts);
    completeWith("5");
    settle();
    ASSERT_TRUE(dialogShown);
    EXPECT_EQ(shown(window.PageControlProducts), pad);
    for (QWidget* grid : std::initializer_list<QWidget*>{window.DBGridVerkauf, window.DBGridVerkaufArtikel}) {
        SCOPED_TRACE(grid->objectName().toStdString());
        // Each grid's screen pixels must equal the grid drawn anew by grab().
        EXPECT_EQ(shown(grid), grid->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}

// Completions one after another, by keys: each dialog shows its own sale and
// has the keys, and afterwards the entry field has them again.
TEST_F(SalesWindow, EachCompletionShowsItsSaleAndGivesTheKeysBack) {
    ASSERT_TRUE(activeSoon(*forms().main));
    // The recorder is swapped out and restored at the end, with no fatal assertion in between.
    ui::MessageBoxService* recorder = ui::replaceMessageBoxService(nullptr);
    const struct {
        const char* code;
        const char* given;
        const char* sum;
        const char* change;
    } cases[] = {
        {"4001", "5", "Summe: 2.00 €", "Zurück: 3.00 €"},
        {"4004", "20", "Summe: 12.50 €", "Zurück: 7.50 €"},
        {"4003", "", "Summe: 5.00 €", "Zurück: -5.00 €"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        typeCode(c.code);
        std::vector<std::pair<int, QString>> keys = keysOf(c.given);
        keys.push_back({Qt::Key_Return, "\r"});
        bool typed = false;
        typeIntoDialogSoon(forms().completion, forms().completion->EditGiven, keys, typed);
        typeOnKeyboard(Qt::Key_Space, " ");
        settle();
        EXPECT_TRUE(typed);
        EXPECT_EQ(forms().completion->LabelSumme->text().toStdString(), c.sum);
        EXPECT_EQ(forms().completion->LabelBack->text().toStdString(), c.change);
        // After each dialog the keys are back in the entry field, so the next code books a new
        // sale.
        EXPECT_EQ(QApplication::focusWidget(), forms().sales->EditNumbers);
    }
    ui::replaceMessageBoxService(recorder);
    EXPECT_EQ(sales(), "Kasse 2 done: Pilsx1; Kasse 12.5 done: Sektx1; Kasse 5 done: Weinx1");
}

// A total that gains digits shows whole, the screen shows it as the label
// draws it anew, and the entry row keeps its layout for totals up to 9.999,99;
// a larger total still shows whole.
TEST_F(SalesWindow, TheTotalShowsWholeAsItGainsDigits) {
    TVerkaufForm& window = *forms().sales;
    QLabel& total = *window.DBTextGesamtpreis;
    enter("4001");
    settle();
    // The entry field's position is taken before any total grows. The totals checked in the loop
    // must not move it.
    const QRect entry = window.EditNumbers->geometry();
    for (const char* quantity : {"4", "40", "400"}) {
        SCOPED_TRACE(quantity);
        enter(quantity);
        settle();
        // The label must show the sale's total as the currency format gives it, and its text width
        // must fit the label's contents.
        EXPECT_EQ(total.text(), ui::toQString(ui::Format::currency(window.sale.total())));
        EXPECT_LE(total.fontMetrics().horizontalAdvance(total.text()), total.contentsRect().width());
        const QImage screen = forms().main->screen()->grabWindow(forms().main->winId()).toImage();
        EXPECT_EQ(screen.copy(QRect(total.mapTo(forms().main, QPoint(0, 0)), total.size()))
                      .convertToFormat(QImage::Format_RGB32),
                  total.grab().toImage().convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(window.EditNumbers->geometry(), entry);
    }
    // Past 9.999,99 the label takes the room its total needs.
    enter("4004");
    enter("999");
    settle();
    // A total of at least 10000 reaches the digits past which the label may take more room. Only
    // its fit is checked there, not the entry row's layout.
    ASSERT_GE(window.sale.total(), 10000);
    EXPECT_EQ(total.text(), ui::toQString(ui::Format::currency(window.sale.total())));
    EXPECT_LE(total.fontMetrics().horizontalAdvance(total.text()), total.contentsRect().width());
}

// The entry row's parts fill themselves with the window's colour: after each
// step the screen shows the row as the window draws it with the panels behind
// the parts showing through.
TEST_F(SalesWindow, TheEntryRowShowsAsWithTheWindowBehindIt) {
    TVerkaufForm& window = *forms().sales;
    // The union of the three parts' rectangles, in main-window coordinates, is the area compared.
    const std::vector<QWidget*> parts = {window.EditNumbers, window.CheckBoxKonto, window.DBTextGesamtpreis};
    QRect row;
    for (QWidget* part : parts)
        row |= QRect(part->mapTo(forms().main, QPoint(0, 0)), part->size());
    const auto onScreen = [&] {
        return forms()
            .main->screen()
            ->grabWindow(forms().main->winId())
            .toImage()
            .copy(row)
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto withTheWindowBehind = [&] {
        // The parts' own fill is turned off only for the grab and then turned on again, so the
        // grab shows the panels behind them.
        for (QWidget* part : parts)
            part->setAutoFillBackground(false);
        const QImage image = forms().main->grab(row).toImage().convertToFormat(QImage::Format_RGB32);
        for (QWidget* part : parts)
            part->setAutoFillBackground(true);
        return image;
    };
    // A steady cursor: the screen and the drawing meet it in the same phase.
    const int flashTime = QApplication::cursorFlashTime();
    // A flash time of 0 stops the cursor blinking, so the screen and the grab never differ by the
    // cursor's phase. The old value is restored after the loop, which holds no fatal assertion.
    QApplication::setCursorFlashTime(0);
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"as opened", [] {}},
        {"an article entered", [&] { enter("4001"); }},
        {"a code typed", [&] { typeText(window.EditNumbers, "4003"); }},
        {"Kontenwechsel checked", [&] { window.CheckBoxKonto->setChecked(true); }},
        {"the focus elsewhere", [&] { window.DBGridVerkauf->setFocus(); }},
        {"the focus back, the code entered",
         [&] {
             window.focusEntry();
             pressKey(window.EditNumbers, Qt::Key_Return, "\r");
         }},
        {"completed", [&] { completeWith("20"); }},
    };
    // The cases build on each other, each starting from the state the previous one left.
    for (const auto& [title, change] : cases) {
        SCOPED_TRACE(title);
        change();
        settle();
        const QImage shown = onScreen();
        EXPECT_EQ(shown, withTheWindowBehind());
    }
    QApplication::setCursorFlashTime(flashTime);
}

// The entry field draws its panel from the picture of the same look: green
// or red, with the focus or without, empty or holding a code, it looks as the
// style draws it.
TEST_F(SalesWindow, TheEntryFieldLooksAsTheStyleDrawsIt) {
    TVerkaufForm& window = *forms().sales;
    QLineEdit& field = *window.EditNumbers;
    QStyle* const entryStyle = field.style();
    const auto asTheStyleDraws = [&] {
        // The field is switched to the application's style only for this grab, then given back its
        // own style.
        field.setStyle(QApplication::style());
        const QImage image = field.grab().toImage();
        field.setStyle(entryStyle);
        return image;
    };
    struct Case {
        const char* title;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"focused, empty", [&] { window.focusEntry(); }},
        {"a code typed", [&] { field.setText("4001"); }},
        {"the focus elsewhere", [&] { window.DBGridVerkauf->setFocus(); }},
        {"the code entered", [&] { enter("4001"); }},
        {"the focus back", [&] { window.focusEntry(); }},
        {"another colour, the focus kept",
         [&] {
             // The palette is replaced from outside while the field keeps the focus. The field
             // must still draw as the style would.
             QPalette colours = field.palette();
             colours.setColor(QPalette::Base, Qt::yellow);
             field.setPalette(colours);
         }},
        {"the first colour again, in a palette of its own",
         [&] {
             // Leaving and entering again sets the entry colour anew, in a palette of its own.
             window.EditNumbersExit();
             window.EditNumbersEnter();
         }},
        {"narrower", [&] { field.setFixedWidth(field.width() / 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        c.change();
        settle();
        // In every case the field's own drawing must match the application style's drawing pixel
        // for pixel.
        EXPECT_EQ(field.grab().toImage(), asTheStyleDraws());
    }
}
