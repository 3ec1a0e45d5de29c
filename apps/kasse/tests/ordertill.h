#pragma once
// Test support: a started till that takes orders. Its settings enable the
// order server on a free port with a password stored as the settings dialog
// stores it, so the sales window's first showing writes the top-seller list
// and starts the server; the tests then talk to it over loopback.

#include "apps/common/Config.h"
#include "apps/kasse/Kassenserver.h"
#include "apps/kasse/Password.h"
#include "apps/kasse/Tillstart.h"
#include "apps/kasse/Verkauffrm.h"
#include "apps/kasse/tests/httpclient.h"
#include "apps/kasse/tests/tillwindow.h"
#include "core/files.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

class OrderTill : public TillWindowTest {
public:
    void TearDown() override {
        windows.reset();
        TillWindowTest::TearDown();
    }

    void startTill() {
        // Port 0: the system picks a free one as the server binds, and no other
        // program can take it in between.
        port = 0;
        storeServerSettings();
        windows = std::make_unique<TillWindows>(programFile());
        ASSERT_TRUE(windows->started());
        windows->ensureInternalAccounts();
        windows->forms().sales->FormActivate();
        ASSERT_TRUE(waitForProductPad(*windows->forms().sales));
        ASSERT_TRUE(windows->orders().isRunning());
        port = windows->orders().getPort();
        ASSERT_GT(port, 0);
    }

    std::string accessPath() const { return std::string("/") + password; }
    std::string topSellerFile() const { return temp() + "/topSeller.CSV"; }

    // Runs the till's event loop until done() holds, checking every 100 ms; whether it held within the bound.
    static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
        QEventLoop loop;
        bool held = false;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!done()) return;
            held = true;
            loop.quit();
        });
        QTimer::singleShot(bound, &loop, &QEventLoop::quit);
        check.start(100);
        loop.exec();
        return held;
    }
    // Lets the sales window's timer book the waiting orders.
    static bool runUntilBooked(std::chrono::milliseconds bound) {
        return runUntil([] { return till::waitingOrderFiles(vesk::tempDirectory()).empty(); }, bound);
    }

    // The names in the temporary folder that orders leave, stored, being stored or set aside.
    std::vector<std::string> orderFilesLeft() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temp())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("order", 0) == 0 || name.rfind(".order", 0) == 0) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static constexpr const char* password = "Theke-24";
    std::unique_ptr<TillWindows> windows;
    int port = 0;

private:
    void storeServerSettings() {
        vesk::db::Database database;
        database.setDatabaseName("settingsdb");
        database.setAliasName("RIVOD");
        database.open();
        TConfigDataModule settings;
        settings.setDatabase(&database);
        settings.setInt("enableServer", 1);
        settings.setInt("serverPort", port);
        settings.setString("password", hashPassword(password));
    }
};
