// The cash audit on the standard driver.
#include "apps/kasse/Checkmoneyfrm.h"
#include "apps/kasse/tests/dataforms.h"
#include "core/charset.h"
#include "platform/ui/qtext.h"

#include <QLineEdit>
#include <QPushButton>

using vesk::operator""_ansi;

namespace {

// Bookings in id order: "debit>credit amount".
std::string bookingsText() {
    // Opens a new query on each call, so it sees the table as it is at that moment. It returns ""
    // when BUCHUNG has no rows. Each amount goes through asString, so 4.50 appears as "4.5".
    db::Query query;
    query.setDatabaseName(tillDatabaseName);
    query.setSQL("select SOLL_KONTO, HABEN_KONTO, BETRAG from BUCHUNG order by ID");
    std::string text;
    for (query.open(); !query.eof(); query.next()) {
        if (!text.empty()) text += " ";
        text += std::to_string(query.field(0).asInteger()) + ">" +
                std::to_string(query.field(1).asInteger()) + " " + query.field(2).asString().c_str();
    }
    return text;
}

// Each character becomes one key press with itself as text: '\b' as Backspace, anything else with
// its upper-case ASCII code as the key. Letters, '.', '-' and ' ' therefore reach the field's
// filter just as typed keys do.
void type(QWidget* field, const std::string& keys) {
    for (char c : keys)
        pressKey(field, c == '\b' ? Qt::Key_Backspace : static_cast<int>(vesk::asciiUpper(c)),
                 QString(QChar(c)));
}

} // namespace

class CashAudit : public DataForms<engines::Sqlite> {
protected:
    void SetUp() override {
        DataForms<engines::Sqlite>::SetUp();
        if (HasFatalFailure()) return;
        // The first test expects 1 and 2 here after the audit. Zeroing them first shows that the
        // audit finds the Kasse and Inventur accounts itself.
        accounts->kasseId = 0;
        accounts->inventurId = 0;
        dialog =
            std::make_unique<TCheckMoneyForm>(rules->accounts, *bookingRules, [this] { ++bookingsShown; });
    }
    void TearDown() override {
        // The dialog goes before the base tear-down clears the windows, the clock and the tables.
        dialog.reset();
        DataForms<engines::Sqlite>::TearDown();
    }

    std::unique_ptr<TCheckMoneyForm> dialog;
    int bookingsShown = 0;
};

TEST_F(CashAudit, TheDifferenceIsBookedBetweenKasseAndInventur) {
    // The cases share one dialog and one database and run in order. Kasse starts at 100. Counting
    // 95,50 books the missing 4.50 as 1>2. The next showing reads 95,50, so an equal count books
    // nothing and the bookings window is not raised again. Counting 101 books the surplus 5.50 as
    // 2>1 and raises it a second time.
    const struct {
        const char* keys;
        const char* shown; // Kasse's balance when the dialog opens
        const char* bookings;
        int bookingsShown; // how often the bookings window came to the front so far
    } cases[] = {
        {"95,50", "100,00 €"_ansi, "1>2 4.5", 1},      // cash is missing
        {"95,5", "95,50 €"_ansi, "1>2 4.5", 1},        // equal: nothing
        {"101", "95,50 €"_ansi, "1>2 4.5 2>1 5.5", 2}, // surplus
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        dialog->FormShow();
        EXPECT_EQ(ui::fromQString(dialog->EditSollBestand->text()), STRING(c.shown));
        EXPECT_FALSE(dialog->ButtonOK->isEnabled());
        type(dialog->EditIstbestand, c.keys);
        EXPECT_TRUE(dialog->ButtonOK->isEnabled());
        dialog->ButtonOKClick();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(bookingsText(), c.bookings);
        EXPECT_EQ(bookingsShown, c.bookingsShown);
    }
    EXPECT_EQ(accounts->kasseId, 1);
    EXPECT_EQ(accounts->inventurId, 2);

    // Cash counted finer than a cent is refused: the dialog stays open and books nothing.
    dialog->FormShow();
    type(dialog->EditIstbestand, "100,999");
    // Setting Rejected first means a later Rejected proves that the throwing click did not accept.
    dialog->setResult(QDialog::Rejected);
    try {
        dialog->ButtonOKClick();
        ADD_FAILURE() << "booked";
    } catch (const LibraryException& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Istbestand: nur ganze Cent (höchstens zwei Nachkommastellen)"_ansi);
    }
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(bookingsText(), "1>2 4.5 2>1 5.5");
}

TEST_F(CashAudit, OnlyDigitsCommaAndBackspaceReachTheField) {
    dialog->FormShow();
    // Only digits, the comma and Backspace get through. That leaves "1234,5"; Backspace then drops
    // the 5, and 6 and 7 follow, giving 7 characters, which the 7 Backspaces below clear.
    type(dialog->EditIstbestand, "1a2.3-4 ,5\b6e7");
    EXPECT_EQ(dialog->EditIstbestand->text().toStdString(), "1234,67");
    type(dialog->EditIstbestand, std::string(7, '\b'));
    EXPECT_TRUE(dialog->EditIstbestand->text().isEmpty());
    EXPECT_FALSE(dialog->ButtonOK->isEnabled());

    // A lone comma is no number: the dialog stays open and books nothing.
    type(dialog->EditIstbestand, ",");
    dialog->setResult(QDialog::Rejected);
    // A lone comma reaches OK but cannot be read as an amount, so the click throws.
    EXPECT_THROW(dialog->ButtonOKClick(), LibraryException);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(bookingsText(), "");
    EXPECT_EQ(bookingsShown, 0);
}
