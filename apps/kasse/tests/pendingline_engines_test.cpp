// A line that waits unposted (refused, or waiting for its quantity) is told
// once and stays as it is, whatever the till does on its own meanwhile: an
// activation, the grids' refresh, a window switch, the order timer. Escape
// drops it, and the next entry books. On each engine.
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Lieferungfrm.h"
#include "apps/kasse/Tillstart.h"
#include "apps/kasse/Verkauffrm.h"
#include "apps/kasse/tests/enginetill.h"
#include "apps/kasse/tests/tillschema.h"
#include "apps/kasse/till/Tilldb.h"
#include "apps/kasse/till/tests/entryscenarios.h"
#include "platform/db/query.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/qtext.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vesk;

namespace {

// What the till does on its own while a line waits.
struct Between {
    const char* name;
    std::function<void(const TillForms&)> run;
};

// Every widget of the main window hears its activation, as a window manager's gives it.
void activate(const TillForms& forms) {
    QEvent activation(QEvent::WindowActivate);
    for (QWidget* widget : forms.main->findChildren<QWidget*>())
        QApplication::sendEvent(widget, &activation);
    forms.main->FormActivate();
}

// Each grid reads its rows again where another data set wrote since.
void refreshGrids(const TillForms& forms) {
    for (ui::DBGrid* grid : forms.main->findChildren<ui::DBGrid*>()) {
        QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(grid, &focus);
    }
}

const Between betweens[] = {
    {"activation", activate},
    {"refresh", refreshGrids},
    {"window switch",
     [](const TillForms& forms) {
         for (QAction* key : {forms.main->Buchungen1, forms.main->Mitarbeiter1, forms.main->Artikel1,
                              forms.main->Lieferungen1, forms.main->Verkauf1})
             key->trigger();
     }},
    {"timer",
     [](const TillForms& forms) {
         forms.sales->TimerClientOrderTimer();
         for (int turn = 0; turn < 20; ++turn)
             QApplication::processEvents(QEventLoop::AllEvents, 5);
     }},
};

// A line left waiting, where it waits, what has been told, and what books afterwards.
struct Pending {
    const char* name;
    // Types the entries that leave the line waiting.
    std::function<void(const TillForms&)> enter;
    // The window and the table of the waiting line; none for a refused account change.
    std::function<QWidget*(const TillForms&)> window;
    std::function<db::Table*(const TillForms&)> table;
    std::vector<std::string> told;
    // Typed after Escape; it books.
    std::function<void(const TillForms&)> next;
    const char* booked;
};

void typeInto(QLineEdit* entry, const char* text) {
    entry->setText(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(entry, &enter);
}

void sell(const TillForms& forms, const char* text) {
    typeInto(forms.sales->EditNumbers, text);
}

void deliver(const TillForms& forms, const char* text) {
    typeInto(forms.deliveries->EditNumbers, text);
}

// Anna (code 20000001) has a limit of 50 and a balance of 45; Pils costs 2, Wasser 1.
const Pending pendings[] = {
    {"refused by the limit",
     [](const TillForms& forms) {
         for (const char* text : {"20000001", "4001", "4"})
             sell(forms, text);
     },
     [](const TillForms& forms) -> QWidget* { return forms.sales; },
     [](const TillForms& forms) { return &forms.sales->TableVerkaufArtikel; },
     {entry::limitPassed},
     [](const TillForms& forms) { sell(forms, "4005"); },
     "sales: Anna 3 (Pils x1, Wasser x1)"},
    {"missing quantity",
     [](const TillForms& forms) {
         forms.main->Lieferungen1->trigger();
         deliver(forms, "4001");
         // Another window writes meanwhile: the deliveries' rows are outdated.
         forms.main->Verkauf1->trigger();
         sell(forms, "4002");
         forms.main->Lieferungen1->trigger();
     },
     [](const TillForms& forms) -> QWidget* { return forms.deliveries; },
     [](const TillForms& forms) { return &forms.deliveries->TableLieferungArtikel; },
     {},
     [](const TillForms& forms) {
         deliver(forms, "4005");
         deliver(forms, "s3");
     },
     "sales: Kasse 1.5 (Cola x1); delivered: Wasser x3"},
    {"refused account change",
     [](const TillForms& forms) {
         for (const char* text : {"4001", "4001", "4001"})
             sell(forms, text);
         forms.sales->CheckBoxKonto->setChecked(true);
         sell(forms, "20000001");
     },
     [](const TillForms& forms) -> QWidget* { return forms.sales; },
     [](const TillForms&) -> db::Table* { return nullptr; },
     {entry::limitPassed},
     [](const TillForms& forms) { sell(forms, "4005"); },
     "sales: Kasse 7 (Pils x3, Wasser x1)"},
};

std::string text(const db::Field& field) {
    return ui::toQString(field.asString()).toStdString();
}

// The sales and the delivered lines as the database has them.
std::string booked() {
    db::Query sales;
    sales.setDatabaseName(tillDatabaseName);
    sales.setSQL(
        "select m.NAME, v.GESAMTPREIS, v.ID from VERKAUF v join MITARBEITER m on m.ID = v.MITARBEITER "
        "order by v.ID");
    db::Query lines;
    lines.setDatabaseName(tillDatabaseName);
    lines.setSQL("select a.BEZEICHNUNG, va.MENGE from VERKAUF_ARTIKEL va join ARTIKEL a on a.ID = va.ARTIKEL "
                 "where va.VERKAUF = :sale order by va.ID");
    std::string result = "sales:";
    for (sales.open(); !sales.eof(); sales.next()) {
        result += " " + text(sales.field(0)) + " " + text(sales.field(1)) + " (";
        lines.paramByName("sale").setAsInteger(sales.field(2).asInteger());
        const char* gap = "";
        for (lines.open(); !lines.eof(); lines.next(), gap = ", ")
            result += gap + text(lines.field(0)) + " x" + text(lines.field(1));
        lines.close();
        result += ")";
    }
    db::Query delivered;
    delivered.setDatabaseName(tillDatabaseName);
    delivered.setSQL(
        "select a.BEZEICHNUNG, la.MENGE from LIEFERUNG_ARTIKEL la join ARTIKEL a on a.ID = la.ARTIKEL "
        "order by la.ID");
    const char* gap = "; delivered: ";
    for (delivered.open(); !delivered.eof(); delivered.next(), gap = ", ")
        result += gap + text(delivered.field(0)) + " x" + text(delivered.field(1));
    return result;
}

} // namespace

template <typename Engine> class PendingLine : public TillOnEngine<Engine> {
protected:
    void SetUp() override {
        TillOnEngine<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        for (const char* statement : entry::tillData)
            this->run(statement);
    }
    void TearDown() override {
        windows.reset();
        TillOnEngine<Engine>::TearDown();
    }

    // The texts told since the first of them.
    std::vector<std::string> told(size_t first) const {
        std::vector<std::string> texts;
        for (size_t at = first; at < this->messages.messages().size(); ++at)
            texts.push_back(this->messages.messages()[at].text.c_str());
        return texts;
    }

    std::unique_ptr<TillWindows> windows;
};
TYPED_TEST_SUITE(PendingLine, engines::All, engines::Names);

TYPED_TEST(PendingLine, IsToldOnceKeptAsItIsAndDroppedByEscape) {
    for (const Pending& pending : pendings)
        for (const Between& between : betweens) {
            SCOPED_TRACE(std::string(pending.name) + ", then " + between.name);
            for (const char* table : {"LIEFERUNG_ARTIKEL", "LIEFERUNG", "VERKAUF_ARTIKEL", "VERKAUF"})
                this->run((std::string("delete from ") + table).c_str());
            const size_t first = this->messages.messages().size();
            this->windows = std::make_unique<TillWindows>(this->programPath().c_str());
            ASSERT_TRUE(this->windows->started());
            this->windows->ensureInternalAccounts();
            const TillForms& forms = this->windows->forms();
            forms.sales->FormActivate();

            pending.enter(forms);
            EXPECT_EQ(this->told(first), pending.told);
            db::Table* table = pending.table(forms);
            const std::string before = booked();
            const int quantity = table ? table->fieldByName("MENGE").asInteger() : 0;

            between.run(forms);
            if (pending.window(forms) == forms.deliveries) forms.main->Lieferungen1->trigger();
            EXPECT_EQ(this->told(first), pending.told);
            EXPECT_EQ(booked(), before);
            if (table) {
                EXPECT_TRUE(beingEdited(*table));
                EXPECT_EQ(table->fieldByName("MENGE").asInteger(), quantity);
            }

            QLineEdit* entry = pending.window(forms) == forms.deliveries ? forms.deliveries->EditNumbers
                                                                         : forms.sales->EditNumbers;
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(entry, &escape);
            if (table) {
                EXPECT_FALSE(beingEdited(*table));
            }
            pending.next(forms);
            EXPECT_EQ(booked(), pending.booked);
            EXPECT_EQ(this->told(first), pending.told);
            this->windows.reset();
        }
}
