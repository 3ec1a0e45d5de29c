// The till on a PostgreSQL server that is stopped and started again during a
// sale: it reports the loss, reconnects, the sale goes on, and every posted
// row is there. The server is a cluster of this test's own, so that stopping
// it disturbs no other test: the suite is over the server alone only for its
// name, by which the build runs it with the PostgreSQL cases.
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Completefrm.h"
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Lieferungfrm.h"
#include "apps/kasse/Tillstart.h"
#include "apps/kasse/Verkauffrm.h"
#include "apps/kasse/tests/tillschema.h"
#include "apps/kasse/till/Till.h"
#include "core/files.h"
#include "platform/os/process.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"
#include "platform/ui/tests/guitest.h"
#include "testsupport/db/engines.h"

#include <QApplication>
#include <QElapsedTimer>

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace vesk;

namespace {

const std::string clusterScript = std::string(VESK_SHIPPED_DATA) + "/../scripts/pg-cluster.sh";

template <typename Engine> class ServerRestart : public ::testing::Test {
protected:
    void SetUp() override {
        testApplication();
        ui::Application::instance().setTitle("VESK Schankwerk");
        useTillLook();
        ASSERT_EQ(cluster("start"), 0) << "no cluster of its own";
        setenv("VESK_PG_ENV", (aliases.path("cluster") + "/env").c_str(), 1);
        server = pgtest::settings();
        pgtest::admin(server, "CREATE DATABASE kasse TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C'");
        aliases.writeConfig("[RIVOD]\nTYPE=POSTGRESQL\nHOST=" + server["VESK_PG_HOST"] +
                            "\nPORT=" + server["VESK_PG_PORT"] +
                            "\nDATABASE NAME=kasse\nUSER NAME=" + server["VESK_PG_USER"] + "\n");
        createTillTables("RIVOD", aliases.path("setup"));
        std::filesystem::create_directory(aliases.path("temp"));
        setenv("TEMP", aliases.path("temp").c_str(), 1);
        sql("insert into ARTIKEL (ID, BEZEICHNUNG, VERKAUFSPREIS) values (1, 'Pils', 2), (2, 'Cola', 1.5)");
        sql("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (1, '4001', 1), (2, '4002', 2)");
        windows = std::make_unique<TillWindows>(STRING(aliases.path("program/kasse").c_str()));
        ASSERT_TRUE(windows->started());
        windows->ensureInternalAccounts();
        forms().sales->FormActivate();
        // The product pad is read beside the screen: the server goes down only after it is filled.
        QElapsedTimer bound;
        bound.start();
        while (forms().sales->topSellerPath.isEmpty() && bound.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        ASSERT_FALSE(forms().sales->topSellerPath.isEmpty());
    }
    void TearDown() override {
        windows.reset();
        db::Session::defaultSession().close();
        unsetenv("TEMP");
        cluster("stop");
        unsetenv("VESK_PG_ENV");
    }

    int cluster(const std::string& action) {
        return os::runProgram({fromSystemName(clusterScript.c_str()), fromSystemName(action.c_str()),
                               fromSystemName(aliases.path("cluster").c_str())});
    }

    // Runs SQL on the till's database through a connection of its own.
    std::string sql(const STRING& statement) {
        db::Database database;
        database.setDatabaseName("setupdb");
        database.setAliasName("RIVOD");
        database.open();
        if (!statement.beginsWith("select")) return std::to_string(exec("setupdb", statement));
        return scalar("setupdb", statement);
    }

    void enter(const std::string& code) {
        forms().sales->EditNumbers->setText(QString::fromStdString(code));
        pressKey(forms().sales->EditNumbers, Qt::Key_Return, "\r");
        QApplication::processEvents();
    }

    std::string lastMessage() const {
        return messages.messages().empty() ? std::string()
                                           : ui::toQString(messages.messages().back().text).toStdString();
    }

    AliasFolder aliases;
    std::map<std::string, std::string> server;
    ui::MessageRecorder messages;
    const TillForms& forms() const { return windows->forms(); }
    std::unique_ptr<TillWindows> windows;
};
TYPED_TEST_SUITE(ServerRestart, engines::PostgresOnly, engines::Names);

} // namespace

TYPED_TEST(ServerRestart, TheSaleGoesOnAndEveryPostedRowIsKept) {
    this->enter("4001");
    this->enter("4002");
    ASSERT_TRUE(this->messages.messages().empty()) << this->lastMessage();

    ASSERT_EQ(this->cluster("halt"), 0);
    this->enter("4001");
    ASSERT_EQ(this->messages.messages().size(), 1u);
    EXPECT_EQ(this->lastMessage().rfind(
                  "Die Verbindung zur Datenbank ist unterbrochen: die Eingabe 4001 wurde nicht "
                  "gebucht, bitte noch einmal eingeben.\n",
                  0),
              0u)
        << this->lastMessage();
    EXPECT_EQ(this->messages.messages().back().icon, ui::MessageIcon::Error);

    ASSERT_EQ(this->cluster("resume"), 0);
    this->enter("4001");
    ASSERT_EQ(this->messages.messages().size(), 2u);
    EXPECT_EQ(this->lastMessage(),
              "Die Verbindung zur Datenbank RIVOD war unterbrochen und ist wiederhergestellt.");
    EXPECT_EQ(this->messages.messages().back().icon, ui::MessageIcon::Information);
    this->enter("4002");

    QTimer::singleShot(0, this->forms().completion, [this] {
        if (this->forms().completion->isVisible()) this->forms().completion->ButtonOK->click();
    });
    pressKey(this->forms().sales->EditNumbers, Qt::Key_Space, " ");
    QApplication::processEvents();
    EXPECT_EQ(this->messages.messages().size(), 2u) << this->lastMessage();

    EXPECT_EQ(this->sql("select count(*) from VERKAUF"), "1");
    EXPECT_EQ(this->sql("select GESAMTPREIS from VERKAUF"), "7");
    EXPECT_EQ(this->sql("select FERTIG from VERKAUF"), "1");
    EXPECT_EQ(this->sql("select string_agg(ARTIKEL || 'x' || MENGE, ' ' order by ID) from VERKAUF_ARTIKEL"),
              "1x1 2x1 1x1 2x1");
}

// The code scanned while the server is away, and the one that meets its
// return: neither is lost without a word. What could not be booked is said
// to be so, once, and no window's activation tells the loss again (each
// message's closing activates the window); what is entered again once the
// server is back is on the sale.
TYPED_TEST(ServerRestart, AnEntryTheServerMissedIsToldNotBookedAndBookedWhenEnteredAgain) {
    this->sql("insert into ARTIKEL (ID, BEZEICHNUNG, VERKAUFSPREIS) values (3, 'Brezel', 1)");
    this->sql("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (3, '4003', 3)");
    this->enter("4001");
    ASSERT_TRUE(this->messages.messages().empty()) << this->lastMessage();
    const std::string notBooked =
        "Die Verbindung zur Datenbank ist unterbrochen: die Eingabe 4003 wurde nicht "
        "gebucht, bitte noch einmal eingeben.\n";

    ASSERT_EQ(this->cluster("halt"), 0);
    for (const int entry : {1, 2}) {
        this->enter("4003");
        ASSERT_EQ(this->messages.messages().size(), static_cast<size_t>(entry));
        EXPECT_EQ(this->lastMessage().rfind(notBooked, 0), 0u) << this->lastMessage();
        EXPECT_GT(this->lastMessage().size(), notBooked.size()) << "no engine text";
        EXPECT_TRUE(this->forms().sales->EditNumbers->text().isEmpty());
        for (QWidget* form : std::initializer_list<QWidget*>{this->forms().deliveries, this->forms().sales}) {
            this->forms().main->bringToFront(form);
            QApplication::processEvents();
        }
        EXPECT_EQ(this->messages.messages().size(), static_cast<size_t>(entry)) << this->lastMessage();
    }

    ASSERT_EQ(this->cluster("resume"), 0);
    this->enter("4003");
    QApplication::processEvents();
    ASSERT_EQ(this->messages.messages().size(), 3u);
    EXPECT_EQ(this->lastMessage(),
              "Die Verbindung zur Datenbank RIVOD war unterbrochen und ist wiederhergestellt.");
    EXPECT_EQ(this->sql("select string_agg(ARTIKEL || 'x' || MENGE, ' ' order by ID) from VERKAUF_ARTIKEL"),
              "1x1 3x1");
    EXPECT_EQ(this->sql("select GESAMTPREIS from VERKAUF"), "3");
    EXPECT_EQ(this->sql("select count(*) from VERKAUF"), "1");
}

// The server goes away once the first correction line is stored: the transfer
// says once, in German, that nothing was saved; the articles window keeps its
// rows, and once the server is back the transfer runs as if never begun.
TYPED_TEST(ServerRestart, AnInventoryTransferCutOffSavesNothingAndSaysSoOnce) {
    const struct {
        const char* name;
        bool restarted;
    } cases[] = {{"stopped", false}, {"restarted", true}};
    for (const auto& c : cases) {
        this->sql("update ARTIKEL set IST_BESTAND = 7 where ID = 1");
        this->sql("update ARTIKEL set IST_BESTAND = 3 where ID = 2");
        this->forms().articles->FormActivate();
        const size_t before = this->messages.messages().size();
        // Stepping to the second counted article: the first one's line is stored.
        db::DataSet& counted = this->windows->tillRules()->deliveries.QueryInventur;
        bool cut = false;
        counted.beforeScroll = [&](db::DataSet&) {
            if (cut) return;
            cut = true;
            ASSERT_EQ(this->cluster("halt"), 0);
            if (c.restarted) {
                ASSERT_EQ(this->cluster("resume"), 0);
            }
        };
        try {
            this->forms().articles->transferInventory();
            ADD_FAILURE() << c.name << ": the transfer went through";
        } catch (...) {
            ui::Application::instance().showException(std::current_exception());
        }
        counted.beforeScroll = nullptr;
        // A reconnect's notice would arrive through the event loop; with the server
        // still away, the windows' own timers would report the loss there.
        if (c.restarted) QApplication::processEvents();
        ASSERT_EQ(this->messages.messages().size(), before + 1) << c.name << ": " << this->lastMessage();
        EXPECT_EQ(this->lastMessage().rfind(
                      "Die Inventur wurde nicht gespeichert. Sie kann erneut ausgeführt werden, "
                      "sobald die Datenbank wieder erreichbar ist.\n",
                      0),
                  0u)
            << this->lastMessage();
        EXPECT_GT(this->lastMessage().size(), this->lastMessage().find('\n') + 1) << "no engine text";
        EXPECT_TRUE(this->forms().articles->TableArtikel.active()) << c.name;
        EXPECT_EQ(this->forms().articles->TableArtikel.recordCount(), 2) << c.name;

        if (!c.restarted) {
            ASSERT_EQ(this->cluster("resume"), 0);
        }
        EXPECT_EQ(this->sql("select count(*) from LIEFERUNG_ARTIKEL"), "0") << c.name;
        EXPECT_EQ(this->sql("select string_agg(IST_BESTAND::text, ' ' order by ID) from ARTIKEL"), "7 3")
            << c.name;
        this->forms().articles->transferInventory();
        QApplication::processEvents();
        EXPECT_EQ(this->sql("select count(*) from LIEFERUNG_ARTIKEL"), "2") << c.name;
        EXPECT_EQ(this->sql("select count(*) from ARTIKEL where IST_BESTAND is not null"), "0") << c.name;
        this->sql("delete from LIEFERUNG_ARTIKEL");
        this->sql("delete from LIEFERUNG");
        this->forms().deliveries->TableLieferungArtikel.close();
        this->forms().deliveries->TableLieferung.close();
        this->forms().deliveries->FormActivate();
        QApplication::processEvents();
    }
}
