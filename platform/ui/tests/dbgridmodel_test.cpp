#include "platform/ui/dbgrid.h"

#include "platform/ui/tests/datawidgets.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLoggingCategory>

#include <functional>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::ui;

namespace {

// What Qt's model tester reports, kept for the test to look at: it tells of a
// broken rule as a warning of its own category and goes on.
class TesterReports {
public:
    TesterReports() : previous(qInstallMessageHandler(&TesterReports::take)) { reports().clear(); }
    TesterReports(const TesterReports&) = delete;
    TesterReports& operator=(const TesterReports&) = delete;
    ~TesterReports() { qInstallMessageHandler(previous); }

    static std::vector<std::string>& reports() {
        static std::vector<std::string> taken;
        return taken;
    }

private:
    static void take(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type != QtDebugMsg && context.category &&
            std::string(context.category).starts_with("qt.modeltest"))
            reports().push_back(message.toStdString());
    }

    QtMessageHandler previous;
};

struct Step {
    const char* title;
    std::function<void()> change;
};

} // namespace

// The grid's model keeps the rules of Qt's item models through every change of
// its data set: rows that come and go at the end or in the middle, other
// columns, an edit, closing and opening; the tester checks each signal against
// the counts and cells before and after it.
TEST_F(DataWidgets, TheGridsModelKeepsTheRulesOfItemModels) {
    const TesterReports tester;
    DBGrid grid;
    grid.setDataSet(articles.get());
    grid.resize(500, 300);
    grid.show();
    QAbstractItemModelTester check(grid.model(), QAbstractItemModelTester::FailureReportingMode::Warning);

    const std::vector<Step> steps = {
        {"opened", [&] { articles->open(); }},
        {"a row appended",
         [&] {
             articles->append();
             articles->fieldByName("ID").setAsInteger(6);
             articles->fieldByName("BEZEICHNUNG").setAsString("Radler");
             articles->post();
         }},
        {"a cell edited",
         [&] {
             ASSERT_TRUE(articles->locate("ID", {db::Value(int64_t(3))}));
             articles->edit();
             articles->fieldByName("PREIS").setAsString("9,75");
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
        {"a column hidden", [&] { articles->fieldByName("PREIS").setVisible(false); }},
        {"the grid made read-only", [&] { grid.setReadOnly(true); }},
        {"closed", [&] { articles->close(); }},
        {"opened again", [&] { articles->open(); }},
        {"another data set", [&] { grid.setDataSet(groups.get()); }},
        {"no data set", [&] { grid.setDataSet(nullptr); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        step.change();
        QApplication::processEvents();
        EXPECT_EQ(tester.reports(), std::vector<std::string>());
        tester.reports().clear();
    }
}
