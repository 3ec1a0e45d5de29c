// The year-end closing as the main window runs it.
#include "apps/common/Statusfrm.h"
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Tillstart.h"
#include "apps/kasse/Verkauffrm.h"
#include "apps/kasse/tests/tillwindow.h"
#include "apps/kasse/till/Abschluss.h"
#include "apps/kasse/till/Apperror.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/charset.h"
#include "core/datetime.h"
#include "platform/db/errors.h"
#include "platform/ui/mdi.h"

#include <QApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

using namespace vesk;

namespace {

// 15 June 2025, 12:00 UTC: the cut-off is 1 January 2024.
constexpr std::time_t runTime = 1749988800;

} // namespace

// The closing as the main window runs it, on the till's windows.
class ClosingCommand : public TillWindowTest {
public:
    // Fixes the clock and seeds rows on both sides of the cut-off: sale 1 at 23:59 on the last day
    // before it, sale 2 exactly at it, and a delivery and a booking before it.
    void SetUp() override {
        TillWindowTest::SetUp();
        Clock::set(std::chrono::system_clock::from_time_t(runTime));
        // Cola's stock and Inventur's balance are NULL, so the fold has to handle missing values.
        sql("insert into ARTIKEL (ID, BEZEICHNUNG, BESTAND) values (1, 'Pils', 10), (2, 'Cola', NULL)");
        sql("insert into MITARBEITER (ID, CODE, NAME, KONTOSTAND) values (1, NULL, 'Kasse', 0), "
            "(2, '1', 'Inventur', NULL), (3, '4711', 'Anna', 5)");
        sql("insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) values "
            "(1, '2023-12-31 23:59:00.000', 12.34, 3, 0, 1), (2, '2024-01-01 00:00:00.000', 2.5, 1, 0, 1)");
        sql("insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (1, 1, 1, 3), (2, 1, 2, 1), "
            "(3, 2, 1, 1)");
        sql("insert into LIEFERUNG (ID, DATUM, INVENTUR) values (1, '2023-05-01 00:00:00.000', 0)");
        sql("insert into LIEFERUNG_ARTIKEL (ID, LIEFERUNG, ARTIKEL, MENGE) values (1, 1, 1, 24), (2, 1, 2, "
            "6)");
        sql("insert into BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) values "
            "(1, '2023-02-01 10:00:00.000', 3, 1, 20)");
        // Made after the seeding so that the windows open on these rows.
        windows = std::make_unique<TillWindows>(programFile());
        ASSERT_TRUE(windows->started());
        // Articles go to the front so that the test can show the closing brings the sales window
        // back in front.
        forms().main->bringToFront(forms().articles);
    }
    void TearDown() override {
        // The windows go before the base fixture's tear-down, while their database still exists.
        windows.reset();
        TillWindowTest::TearDown();
    }

    // Rows of every table, so that a run that changes nothing shows.
    std::string rows() {
        // For each table the row count and the sum of IDs, such as "2/3" for ARTIKEL, then every
        // stock and balance with N for NULL; the account IDs are offset by 100 so that they sort
        // after the articles.
        std::string all;
        for (const char* table : {"ARTIKEL", "MITARBEITER", "VERKAUF", "VERKAUF_ARTIKEL", "LIEFERUNG",
                                  "LIEFERUNG_ARTIKEL", "BUCHUNG"})
            all +=
                value((STRING("select count(*) || '/' || coalesce(sum(ID), 0) from ") + table).c_str()) + " ";
        return all +
               value("select group_concat(coalesce(BESTAND, 'N') || ':' || coalesce(KONTOSTAND, 'N')) from "
                     "(select ID, BESTAND, NULL as KONTOSTAND from ARTIKEL union all "
                     "select ID + 100, NULL, KONTOSTAND from MITARBEITER order by 1)");
    }
    // A waiting order file in the temporary folder: not a valid order, so the
    // order import would set it aside at once.
    std::string waitingOrder() {
        const std::string path = temp() + "/order0001.csv";
        std::ofstream(path) << "no such code,1\r\n";
        return path;
    }

    const TillForms& forms() const { return windows->forms(); }
    std::unique_ptr<TillWindows> windows;
};

TEST_F(ClosingCommand, AsksFoldsAndReportsAfterTheCommit) {
    const std::string untouched = rows();
    // Answering No must leave every row as it was.
    messages.answer(ui::MessageResult::No);
    forms().main->AbschlussClick();
    EXPECT_EQ(messageTexts(),
              std::vector<std::string>{"Kasse: Löschen aller Datensätze bis 01.01.2024?"_ansi});
    EXPECT_EQ(messages.messages()[0].icon, ui::MessageIcon::Question);
    EXPECT_EQ(messages.messages()[0].buttons, ui::MessageButtons::YesNo);
    EXPECT_EQ(rows(), untouched);

    // While it runs the progress dialog is in front of every window, and the
    // order import leaves waiting orders alone.
    const std::string order = waitingOrder();
    bool modal = false;
    bool orderWaited = false;
    // Fires inside the progress dialog's own event loop, so it samples the state while the closing
    // runs.
    QTimer::singleShot(0, [&] {
        modal = QApplication::activeModalWidget() == forms().status;
        forms().sales->TimerClientOrderTimer();
        orderWaited = std::filesystem::exists(order);
    });
    // Stock and balance as the till computes them from all rows; the balance is taken in whole
    // cents so that it compares exactly.
    const int stockBefore = articleStock(1);
    const std::int64_t balanceBefore = std::llround(accountBalance(3) * 100);
    messages.answer(ui::MessageResult::Yes);
    forms().main->AbschlussClick();
    EXPECT_TRUE(modal);
    EXPECT_TRUE(orderWaited);
    EXPECT_FALSE(forms().status->isVisible());
    EXPECT_EQ(forms().status->StatusLabel->text().toStdString(), "Buchungen 1 gelöscht.");
    // The question answered No, the question answered Yes and the report.
    ASSERT_EQ(messages.messages().size(), 3u);
    // Sale 1 has lines of 3 and 1, which makes 4 articles; the delivery has 24 and 6, which makes
    // 30.
    EXPECT_EQ(messageTexts()[2], "Kassenabschluß: 1/4 Verkäufe/Artikel gelöscht.\n"_ansi
                                 "1/30 Lieferungen/Artikel  gelöscht.\n"_ansi
                                 "1 Buchungen gelöscht."_ansi);
    EXPECT_EQ(messages.messages()[2].icon, ui::MessageIcon::Information);

    EXPECT_EQ(value("select ID from VERKAUF"), "2");
    EXPECT_EQ(value("select count(*) from LIEFERUNG"), "0");
    EXPECT_EQ(value("select count(*) from BUCHUNG"), "0");
    // Pils folds to 10 + 24 delivered − 3 sold = 31; Cola, NULL taken as 0, to 0 + 6 − 1 = 5.
    EXPECT_EQ(value("select BESTAND from ARTIKEL where ID = 1"), "31");
    EXPECT_EQ(value("select BESTAND from ARTIKEL where ID = 2"), "5");
    // The computed figures are unchanged, so the fold kept in the rows what the deleted rows had
    // added.
    EXPECT_EQ(articleStock(1), stockBefore);
    EXPECT_EQ(std::llround(accountBalance(3) * 100), balanceBefore);
    EXPECT_EQ(value("select KONTOSTAND from MITARBEITER where ID = 1"), "20");
    EXPECT_EQ(value("select KONTOSTAND from MITARBEITER where ID = 3"), "-2.66");
    // The windows read the database again, and the sales window is in front.
    EXPECT_TRUE(forms().articles->TableArtikel.active());
    EXPECT_EQ(forms().main->MdiArea->activeSubWindow()->widget(), forms().sales);
    // Orders are taken again.
    forms().sales->TimerClientOrderTimer();
    EXPECT_FALSE(std::filesystem::exists(order));
}

TEST_F(ClosingCommand, AFailureOrClosingTheDialogLeavesEverythingAsItWas) {
    const std::string untouched = rows();
    // The fold fails at its first update of an account, after it has started writing.
    sql("create trigger refuse before update on MITARBEITER begin select raise(abort, 'forced failure'); "
        "end");
    messages.answer(ui::MessageResult::Yes);
    EXPECT_THROW(forms().main->AbschlussClick(), db::DatabaseError);
    // The rows are unchanged, so the failed run was rolled back, and the hold on orders was
    // released again.
    EXPECT_EQ(rows(), untouched);
    EXPECT_FALSE(forms().status->isVisible());
    EXPECT_FALSE(forms().sales->orderImport->onHold);
    sql("drop trigger refuse");

    // Closing the progress dialog cancels the run: no rows change, and no report is added after
    // the second question.
    QTimer::singleShot(0, [this] { forms().status->close(); });
    messages.answer(ui::MessageResult::Yes);
    forms().main->AbschlussClick();
    EXPECT_EQ(rows(), untouched);
    EXPECT_EQ(messages.messages().size(), 2u);
    EXPECT_FALSE(forms().sales->orderImport->onHold);
}

TEST_F(ClosingCommand, APendingEditComesFirst) {
    // A pending edit on any window makes the closing refuse with ApplicationError before it asks
    // anything.
    forms().articles->TableArtikel.edit();
    EXPECT_THROW(forms().main->AbschlussClick(), ApplicationError);
    EXPECT_TRUE(messages.messages().empty());
    forms().articles->TableArtikel.cancel();
}
