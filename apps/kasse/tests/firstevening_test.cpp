// The README's first evening, key by key on the real windows of a till started
// on a fresh copy of the demonstration data: the manual and the program cannot
// part without this test failing.

#include "apps/kasse/Completefrm.h"
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Tillstart.h"
#include "apps/kasse/Verkauffrm.h"
#include "apps/kasse/tests/tillwindow.h"
#include "core/datetime.h"
#include "core/files.h"
#include "dbtools/schema/datascript.h"
#include "platform/ui/qtext.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <sstream>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

// One entry of the README's first evening: the keys to type and whether Enter follows them.
struct Step {
    std::string typed; // " " for Space
    bool enter;
};

// The indented block under the README's heading "## A first evening": each
// line is what is typed, then "Enter" where the entry ends with it.
std::vector<Step> firstEvening() {
    // An unreadable README gives no steps, and the test's check for at least three steps reports
    // that.
    std::ifstream readme(VESK_README);
    std::vector<Step> steps;
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        // A second "## " heading after the section ends the reading; the section starts only at
        // the exact heading.
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            inSection = line == "## A first evening";
        } else if (inSection && line.rfind("    ", 0) == 0) {
            std::istringstream words(line);
            std::string typed, next;
            words >> typed >> next;
            steps.push_back({typed == "Space" ? " " : typed, next == "Enter"});
        }
    }
    return steps;
}

void typeStep(const Step& step) {
    // Qt's key code for a letter is its capital; the text carries the character as typed.
    for (char c : step.typed)
        typeOnKeyboard(c == ' ' ? Qt::Key_Space : std::toupper(static_cast<unsigned char>(c)),
                       QString(QChar(c)));
    if (step.enter) typeOnKeyboard(Qt::Key_Return, "\r");
}

class FirstEvening : public TillWindowTest {
public:
    void SetUp() override {
        TillWindowTest::SetUp();
        // A fixed clock for the sale's time, undone in TearDown.
        Clock::set(std::chrono::sys_days{std::chrono::year{2026} / 6 / 12} + 20h);
        vcl::runDataScript(vcl::DBconnector{"RIVOD", "", ""}, fromSystemName(VESK_DEMO_SCRIPT));
        useTillLook();
    }
    void TearDown() override {
        Clock::reset();
        TillWindowTest::TearDown();
    }

    // The newest sale: account, total, completion and its lines.
    std::string newestSale() {
        // The highest ID is taken as the newest sale. The result reads the account name, the
        // total, done: or open:, and then the lines.
        const std::string sale = value("select max(ID) from VERKAUF");
        return value("select m.NAME from VERKAUF v join MITARBEITER m on m.ID = v.MITARBEITER where v.ID = " +
                     STRING(sale.c_str())) +
               " " + value("select GESAMTPREIS from VERKAUF where ID = " + STRING(sale.c_str())) +
               (value("select FERTIG from VERKAUF where ID = " + STRING(sale.c_str())) == "1" ? " done:"
                                                                                              : " open:") +
               lines(sale);
    }
    std::string lines(const std::string& sale) {
        std::string text;
        const std::string count =
            value("select count(*) from VERKAUF_ARTIKEL where VERKAUF = " + STRING(sale.c_str()));
        // One query per line, with offset i over va.ID, so lines come in the order they were
        // added, each as the article name and x with the quantity.
        for (int i = 0; i < std::stoi(count); ++i) {
            const STRING row =
                " from VERKAUF_ARTIKEL va join ARTIKEL a on a.ID = va.ARTIKEL where va.VERKAUF = " +
                STRING(sale.c_str()) + " order by va.ID limit 1 offset " + STRING(std::to_string(i).c_str());
            text += " " + value("select a.BEZEICHNUNG" + row) + " x" + value("select va.MENGE" + row);
        }
        return text;
    }
};

TEST_F(FirstEvening, TheReadmesKeysCompleteASaleOnTheMembersAccount) {
    const std::vector<Step> steps = firstEvening();
    ASSERT_GE(steps.size(), 3u) << "no first evening in " << VESK_README;
    const TillWindows windows(programFile());
    ASSERT_TRUE(windows.started());
    ASSERT_TRUE(waitForProductPad(*windows.forms().sales));
    windows.forms().main->activateWindow();
    // Waits at most 100 rounds of 10 ms for the main window to become active.
    for (int tries = 0; !windows.forms().main->isActiveWindow() && tries < 100; ++tries)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(QApplication::focusWidget(), windows.forms().sales->EditNumbers)
        << "the till opens on the entry field";
    const std::string salesBefore = value("select count(*) from VERKAUF");

    bool dialogTyped = false;
    QString sum, change;
    for (size_t i = 0; i < steps.size(); ++i) {
        // Keys before Space go straight to the till window.
        if (steps[i].typed != " ") {
            typeStep(steps[i]);
            continue;
        }
        // Space opens the completion dialog, which runs its own event loop:
        // what follows is typed there.
        QTimer::singleShot(0, windows.forms().completion, [&, rest = i + 1] {
            if (!windows.forms().completion->isVisible()) return;
            for (int tries = 0; !windows.forms().completion->isActiveWindow() && tries < 100; ++tries)
                QApplication::processEvents(QEventLoop::AllEvents, 10);
            sum = windows.forms().completion->LabelSumme->text();
            if (QApplication::focusWidget() == windows.forms().completion->EditGiven) {
                for (size_t j = rest; j < steps.size(); ++j)
                    typeStep(steps[j]);
                dialogTyped = true;
                change = windows.forms().completion->LabelBack->text();
            }
            // A dialog the keys did not close must not hold the test.
            if (windows.forms().completion->isVisible()) windows.forms().completion->reject();
        });
        typeStep(steps[i]);
        // The later steps were already typed inside the dialog.
        break;
    }
    QApplication::processEvents();

    EXPECT_TRUE(dialogTyped) << "Space opened no completion dialog, or its entry field had no focus";
    EXPECT_FALSE(windows.forms().completion->isVisible());
    EXPECT_EQ(sum.toStdString(), "Summe: 5.50 €");
    EXPECT_EQ(change.toStdString(), "Zurück: 4.50 €");
    EXPECT_EQ(messageTexts(), std::vector<std::string>{});
    EXPECT_EQ(std::stoi(value("select count(*) from VERKAUF")), std::stoi(salesBefore) + 1);
    // The demonstration account, a total of 5.5, completed, with three Pils and one Kaffee.
    EXPECT_EQ(newestSale(), "Anna Berger 5.5 done: Pils 0,3 l x3 Kaffee x1");
    // The entry field is empty again after the sale.
    EXPECT_EQ(windows.forms().sales->EditNumbers->text(), "");
}

} // namespace
