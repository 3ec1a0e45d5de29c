#include "apps/awrViewer/tests/viewer.h"

#include "apps/awrViewer/Exportthreads.h"
#include "core/charset.h"
#include "platform/os/desktop.h"
#include "platform/os/tests/failingopener.h"
#include "platform/ui/qtext.h"

#include <QRegularExpression>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>

using namespace vesk;

namespace {

using test::fileText;

int lineCount(const std::string& text) {
    int count = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++count;
    return count;
}

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    if (pipe) {
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    if (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

bool isCount(const QString& status) {
    return QRegularExpression("^Export [0-9]+$").match(status).hasMatch();
}

// Each status reaches the dialog as a queued call; the label's text as the next call
// arrives is the one the previous call set. So no status is missed, however busy the
// machine is and however quickly the worker posts the next one.
class StatusRecorder : public QObject {
public:
    StatusRecorder(const QLabel& label, std::vector<QString>& statuses) : label(label), statuses(statuses) {}
    // Each update of the dialog runs in an event of its own: the text is noted
    // before every event, so each one shows up.
    bool eventFilter(QObject*, QEvent*) override {
        note();
        return false;
    }
    void note() {
        const QString text = label.text();
        if (statuses.empty() || statuses.back() != text) statuses.push_back(text);
    }

private:
    const QLabel& label;
    std::vector<QString>& statuses;
};

// A result of many rows, made by the engine without a table.
const char* const manyRows =
    "with recursive n(i) as (select 1 union all select i + 1 from n where i &lt; 300000) "
    "select i as NR, 'Zeile' as TEXT from n";

} // namespace

class ExportTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        if (HasFatalFailure()) return;
        os::setDesktopOpener([this](const STRING& path) { opened.emplace_back(path.c_str()); });
        exec("testdb", "create table ARTIKEL (ID integer, NAME varchar(40), PREIS double precision, "
                       "SEIT timestamp)");
        exec("testdb", "insert into ARTIKEL values (1, 'Pils \"hell\"', 1.5, '2024-05-01 00:00:00'), "
                       "(2, 'Weißbier', 2.25, '2024-05-02 18:30:00'), (3, NULL, NULL, NULL)"_ansi);
    }
    void TearDown() override {
        os::setDesktopOpener({});
        ViewerTest::TearDown();
    }

    std::string exported(const char* name) const {
        return std::string(privateFolderPath().c_str()) + "/" + name;
    }

    // Runs the export behind its dialog; each text the dialog's label shows is noted,
    // and atStatus may act on the text shown (click "Stop", say) at every look.
    void exportWith(void (TawrViewerForm::*click)(),
                    const std::function<void(const QString&)>& atStatus = {}) {
        statuses.clear();
        StatusRecorder recorder(*status->StatusLabel, statuses);
        QCoreApplication::instance()->installEventFilter(&recorder);
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (atStatus) atStatus(status->StatusLabel->text());
        });
        watch.start(1);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this] { status->QDialog::done(QDialog::Rejected); });
        guard.start(20000);
        (form.get()->*click)();
        EXPECT_TRUE(guard.isActive()) << "the dialog did not close";
        // The worker's last status may still wait in the queue.
        QCoreApplication::processEvents();
        recorder.note();
        QCoreApplication::instance()->removeEventFilter(&recorder);
    }

    void clickStop() {
        status->BitBtnStop->click();
        stopClicked = true;
    }

    // The worker waits after its first rows until "Stop" is clicked, so that the
    // stop lands mid-export however fast the machine writes.
    void holdWorkerUntilStop() {
        auto scrolled = std::make_shared<int>(0);
        form->QueryMain.afterScroll = [this, scrolled](db::DataSet&) {
            if (++*scrolled != 100) return;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stopClicked && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }

    std::atomic<bool> stopClicked = false;

    std::vector<std::string> opened;
    std::vector<QString> statuses;
};

TEST_F(ExportTest, CsvExportWritesTheResultAndOpensIt) {
    open(report("select ID, NAME, PREIS, SEIT from ARTIKEL order by ID"));
    exportWith(&TawrViewerForm::ButtonCSVexportClick);
    EXPECT_EQ(fileText(exported("export.csv")), "id,name,preis,seit\r\n"
                                                "1,\"Pils \"\"hell\"\"\",1.500000,01.05.2024\r\n"
                                                "2,\"Weiß"
                                                "bier\",2.250000,02.05.2024 18:30:00\r\n"
                                                "3,,,\r\n");
    EXPECT_EQ(opened, std::vector<std::string>{exported("export.csv")});
    EXPECT_EQ(status->windowTitle(), "Export CSV in progress...");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "Finish ");
    EXPECT_FALSE(status->isVisible());
    EXPECT_TRUE(messages.messages().empty());
    // The grid shows the rows again afterwards.
    EXPECT_EQ(form->DBGridMain->model()->rowCount(), 3);
    EXPECT_TRUE(form->PageControl->updatesEnabled());
}

TEST_F(ExportTest, StopKeepsTheRowsWrittenAndTheNextExportCountsFromOne) {
    open(report(manyRows));
    holdWorkerUntilStop();
    int stoppedAt = 0;
    exportWith(&TawrViewerForm::ButtonCSVexportClick, [&](const QString& text) {
        if (isCount(text) && !stoppedAt) {
            stoppedAt = text.mid(7).toInt();
            clickStop();
        }
    });
    form->QueryMain.afterScroll = {};
    ASSERT_TRUE(stopClicked);
    ASSERT_GT(stoppedAt, 0);
    EXPECT_EQ(statuses.back(), "Finish ");
    const std::string text = fileText(exported("export.csv"));
    EXPECT_EQ(text.rfind("nr,text\r\n1,\"Zeile\"\r\n", 0), 0u);
    const int rows = lineCount(text) - 1;
    EXPECT_GE(rows, stoppedAt);
    EXPECT_LT(rows, 300000);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(opened.size(), 1u);

    // The first status of a second export is its first row again.
    exportWith(&TawrViewerForm::ButtonCSVexportClick, [&](const QString& text) {
        if (isCount(text)) clickStop();
    });
    auto first = std::find_if(statuses.begin(), statuses.end(), isCount);
    ASSERT_NE(first, statuses.end());
    EXPECT_EQ(*first, "Export 1");
}

TEST_F(ExportTest, XmlExportOfAReportWithoutNamesIsWellFormed) {
    const std::string utf8 =
        "insert into ARTIKEL values (4, '\xC5\xBBubr \xE2\x82\xAC <&> \"x\" \x01', 0.125, NULL)";
    exec("testdb", db::textFromEngine(utf8.data(), utf8.size()));
    open(report("select ID, NAME, PREIS from ARTIKEL order by ID"));
    exportWith(&TawrViewerForm::ButtonXMLexportClick);
    EXPECT_EQ(statuses.back(), "Finish ");
    EXPECT_EQ(status->windowTitle(), "Export XML in progress...");
    const std::string path = exported("export.xml");
    EXPECT_EQ(opened, std::vector<std::string>{path});
    const std::string text = fileText(path);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n"
                         "<!DOCTYPE data SYSTEM \"data.dtd\">\r\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("<entry id=\"1\" name=\"Pils &quot;hell&quot;\" preis=\"1.50\""), std::string::npos)
        << text;
    // Latin-1 text as its bytes, anything else as references.
    EXPECT_NE(text.find("name=\"Weißbier\""_ansi), std::string::npos);
    EXPECT_NE(text.find("&#379;ubr &#8364; &lt;&amp;&gt;"), std::string::npos) << text;
    EXPECT_EQ(run("xmllint --noout '" + path + "' 2>&1"), "");
    EXPECT_EQ(run("xmllint --xpath 'string(/data/entry[2]/@name)' '" + path + "'"), "Weiß"
                                                                                    "bier");
    EXPECT_EQ(run("xmllint --xpath 'string(/data/entry[4]/@name)' '" + path + "'"),
              "\xC5\xBBubr \xE2\x82\xAC <&> \"x\" \xEF\xBF\xBD");
    EXPECT_EQ(run("xmllint --xpath 'count(/data/entry)' '" + path + "'"), "4");
}

TEST_F(ExportTest, XmlExportUsesTheReportsNamesAndStopsWithoutAFile) {
    open("<sql_report table_name='lager' record_name='artikel'><query><sql>" + std::string(manyRows) +
         "</sql></query></sql_report>");
    holdWorkerUntilStop();
    exportWith(&TawrViewerForm::ButtonXMLexportClick, [&](const QString&) { clickStop(); });
    form->QueryMain.afterScroll = {};
    ASSERT_TRUE(stopClicked);
    EXPECT_EQ(statuses.back(), "Finish ");
    EXPECT_FALSE(std::filesystem::exists(exported("export.xml")));
    EXPECT_FALSE(std::filesystem::exists(exported("export.xml.new")));
    EXPECT_TRUE(opened.empty());

    open("<sql_report table_name='lager' record_name='artikel'><query><sql>select 1 as A</sql></query>"
         "</sql_report>");
    exportWith(&TawrViewerForm::ButtonXMLexportClick);
    const std::string text = fileText(exported("export.xml"));
    EXPECT_NE(text.find("<!DOCTYPE lager SYSTEM \"lager.dtd\">"), std::string::npos);
    EXPECT_NE(text.find("<lager>"), std::string::npos);
    EXPECT_NE(text.find("<artikel a=\"1\""), std::string::npos) << text;
}

// The window goes on laying out and painting while a worker reads the query;
// the thread-checker build runs this to find races between the two.
TEST_F(ExportTest, TheWindowLivesOnWhileAWorkerReadsTheQuery) {
    open(report("with recursive n(i) as (select 1 union all select i + 1 from n where i &lt; 20000) "
                "select i as NR, 'Zeile' as TEXT, i * 0.5 as WERT from n"));
    int looks = 0;
    for (auto click : {&TawrViewerForm::ButtonCSVexportClick, &TawrViewerForm::ButtonXMLexportClick}) {
        exportWith(click, [&](const QString&) {
            ++looks;
            form->resize(640 + looks % 100, 420 + looks % 50);
            form->repaint();
            form->DBGridMain->viewport()->update();
        });
        EXPECT_EQ(statuses.back(), "Finish ");
    }
    EXPECT_GT(looks, 0);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(lineCount(fileText(exported("export.csv"))), 20001);
    EXPECT_EQ(run("xmllint --xpath 'count(/data/entry)' '" + exported("export.xml") + "'"), "20000");
    EXPECT_EQ(form->DBGridMain->model()->rowCount(), 20000);
}

TEST_F(ExportTest, AFileThatCannotBeMadeShowsTheErrorAndOpensNothing) {
    open(report("select ID from ARTIKEL"));
    for (auto [click, name] : {std::pair{&TawrViewerForm::ButtonCSVexportClick, "export.csv"},
                               std::pair{&TawrViewerForm::ButtonXMLexportClick, "export.xml"}}) {
        std::filesystem::create_directories(exported(name) + ".new/blocked");
        exportWith(click, [&](const QString& text) {
            if (text.startsWith("File Open For Write Failed")) clickStop();
        });
        EXPECT_TRUE(statuses.back().startsWith("File Open For Write Failed"))
            << statuses.back().toStdString();
        EXPECT_FALSE(status->isVisible());
        EXPECT_FALSE(std::filesystem::exists(exported(name)));
        std::filesystem::remove_all(exported(name) + ".new");
    }
    EXPECT_TRUE(opened.empty());
}

// Without a desktop to open it, the dialog stays up and names the file written.
TEST_F(ExportTest, WithoutADesktopTheDialogNamesTheExportedFile) {
    os::setDesktopOpener([](const STRING& path) -> void { throw os::NoDesktopOpener(path); });
    open(report("select ID from ARTIKEL"));
    for (auto [click, name] : {std::pair{&TawrViewerForm::ButtonCSVexportClick, "export.csv"},
                               std::pair{&TawrViewerForm::ButtonXMLexportClick, "export.xml"}}) {
        const QString expected =
            QString::fromStdString("No program to open the file with; it is saved as " + exported(name));
        exportWith(click, [&](const QString& text) {
            if (text.startsWith(expected)) clickStop();
        });
        ASSERT_FALSE(statuses.empty());
        EXPECT_TRUE(statuses.back().startsWith(expected)) << statuses.back().toStdString();
        EXPECT_TRUE(std::filesystem::exists(exported(name))) << name;
    }
}

// A desktop that has no program for the file: the opener starts and fails
// after the dialog has closed; a notice names the file written.
TEST_F(ExportTest, WhenTheDesktopsOpenerFailsANoticeNamesTheExportedFile) {
    const FailingDesktopOpener failing;
    os::setDesktopOpener({});
    testApplication().setTitle("AWR Report Viewer");
    open(report("select ID from ARTIKEL"));
    for (auto [click, name] : {std::pair{&TawrViewerForm::ButtonCSVexportClick, "export.csv"},
                               std::pair{&TawrViewerForm::ButtonXMLexportClick, "export.xml"}}) {
        const size_t before = messages.messages().size();
        exportWith(click);
        EXPECT_TRUE(std::filesystem::exists(exported(name))) << name;
        ASSERT_TRUE(waitUntil([&] { return messages.messages().size() > before; })) << name;
        const ui::MessageRecorder::Message& notice = messages.messages().back();
        EXPECT_EQ(std::string(notice.text.c_str()),
                  "No program to open the file with; it is saved as " + exported(name));
        EXPECT_STREQ(notice.caption.c_str(), "AWR Report Viewer");
        EXPECT_FALSE(notice.modal);
    }
}

TEST_F(ExportTest, ParametersAreAppliedBeforeEveryExport) {
    open(report("select ID from ARTIKEL where ID &lt;= :bis order by ID",
                "<param name='bis' type='int' value='1'/>"));
    form->ButtonStartClick();
    form->paramEditor[0].edit->setText("2");
    exportWith(&TawrViewerForm::ButtonCSVexportClick);
    EXPECT_EQ(fileText(exported("export.csv")), "id\r\n1\r\n2\r\n");

    // Without parameters the open result is exported as it is.
    open(report("select ID from ARTIKEL order by ID"));
    exec("testdb", "insert into ARTIKEL (ID) values (9)");
    exportWith(&TawrViewerForm::ButtonCSVexportClick);
    EXPECT_EQ(fileText(exported("export.csv")), "id\r\n1\r\n2\r\n3\r\n");
}

// The export of a report with parameters reads the rows once, as it writes
// them; the grid then shows the rows of that run.
TEST_F(ExportTest, TheGridShowsTheRowsTheExportWrote) {
    const struct {
        void (TawrViewerForm::*click)();
        const char* name;
        std::string two;
    } cases[] = {
        {&TawrViewerForm::ButtonCSVexportClick, "export.csv",
         "id,name\r\n1,\"Pils \"\"hell\"\"\"\r\n2,\"Weiß"
         "bier\"\r\n"},
        {&TawrViewerForm::ButtonXMLexportClick, "export.xml",
         "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<!DOCTYPE data SYSTEM "
         "\"data.dtd\">\r\n<data>\r\n"
         "<entry id=\"1\" name=\"Pils &quot;hell&quot;\" />\r\n<entry id=\"2\" name=\"Weißbier\" />\r\n</data>"_ansi},
    };
    for (const auto& c : cases) {
        opened.clear();
        open(report("select ID, NAME from ARTIKEL where ID &lt;= :bis order by ID",
                    "<param name='bis' type='int' value='1'/>"));
        form->ButtonStartClick();
        ASSERT_EQ(form->DBGridMain->model()->rowCount(), 1);
        form->paramEditor[0].edit->setText("2");
        exportWith(c.click);
        EXPECT_EQ(statuses.back(), "Finish ");
        EXPECT_EQ(fileText(exported(c.name)), c.two) << c.name;
        ASSERT_EQ(form->DBGridMain->model()->rowCount(), 2);
        EXPECT_EQ(form->DBGridMain->model()->index(1, 1).data().toString(), QString("Weiß"
                                                                                    "bier"));
        EXPECT_TRUE(form->PageControl->isVisible());

        // Right after "Start", with the parameters as they were, the same rows.
        form->ButtonStartClick();
        exportWith(c.click);
        EXPECT_EQ(fileText(exported(c.name)), c.two) << c.name;
        EXPECT_EQ(form->DBGridMain->model()->rowCount(), 2);
        EXPECT_EQ(opened.size(), 2u);
    }
}

TEST(Latin1Document, KeepsLatin1AndRefersToTheRest) {
    auto engine = [](const std::string& utf8) { return db::textFromEngine(utf8.data(), utf8.size()); };
    struct Case {
        STRING markup;
        std::string bytes;
    } cases[] = {
        {"plain <a/>\n", "plain <a/>\n"},
        {STRING("Weiß"_ansi), "Weiß"_ansi},
        {engine("\xC5\xBB \xE2\x82\xAC \xC3\xA9"), "&#379; &#8364; \xE9"},
        {engine("\xF0\x9F\x8D\xBA"), "&#127866;"},
        {engine("a\x02"
                "b\tc"),
         "a&#65533;b\tc"},
        {engine("\xC5\xBB\x02"), "&#379;&#65533;"},
        {engine("\xC5\xBB\xC2\x85"), "&#379;&#133;"},
        {STRING("\x80 \xA0 \x9F \xFF"), "&#8364; \xA0 &#376; \xFF"},
        {STRING("a\x01"
                "b\r\n"),
         "a&#65533;b\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(latin1Document(c.markup), c.bytes) << c.markup.c_str();
}

// A column of a type the CSV cannot hold ends the export with "Unbekannter
// Typ", which the dialog shows until "Stop" closes it; the file is not opened.
TEST_F(ExportTest, AnUnknownColumnTypeShowsItsErrorInTheDialog) {
    for (const char* sql : {"select x'00FF10' as B, 1 as N", "select 1 as N, x'00FF10' as B"}) {
        SCOPED_TRACE(sql);
        open(report(sql));
        bool shown = false;
        // The text may come before the dialog is in view; it must still be there once it is.
        exportWith(&TawrViewerForm::ButtonCSVexportClick, [&](const QString& text) {
            if (!text.startsWith("Unbekannter Typ") || !status->isVisible()) return;
            shown = true;
            clickStop();
        });
        ASSERT_FALSE(statuses.empty());
        EXPECT_TRUE(statuses.back().startsWith("Unbekannter Typ")) << statuses.back().toStdString();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(opened.empty());
        form->close();
    }
}
