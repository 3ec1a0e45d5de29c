#pragma once
// Tillstart: the till's start-up. Its windows are made in a fixed order (main
// window, settings, party, completion, cash audit, articles, accounts,
// deliveries, bookings, sales, about box, status); each window gets the ones it
// works with by reference from their owner. The start-up ends after the main
// window when its first showing found no usable database, so nothing is
// written to such a database.

#include "apps/common/Config.h"
#include "apps/kasse/Kassenserver.h"
#include "apps/kasse/Tillforms.h"
#include "core/strings.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace till {
class Bookings;
class OrderImport;
struct Till;
} // namespace till

class TillWindows {
public:
    // programFile as for the main window.
    explicit TillWindows(const vesk::STRING& programFile = {});
    TillWindows(const TillWindows&) = delete;
    TillWindows& operator=(const TillWindows&) = delete;
    // Destroys the windows in the reverse order, then the rules and the database.
    ~TillWindows();

    // Whether all windows were made on a usable database.
    bool started() const;
    // The order server, started once the sales window has written the top-seller
    // file; the settings command restarts it.
    OrderServer& orders() { return orderServer; }
    // The till's database and its settings store.
    vesk::db::Database& tillDatabase() { return database; }
    TConfigDataModule& settings() { return config; }
    // The windows made so far; each entry is null again once its window is gone.
    const TillForms& forms() const { return made; }
    // The rules the windows share; null when start-up ended before them.
    till::Till* tillRules() const { return rules.get(); }

    // Makes sure the accounts Kasse (empty code) and Inventur (code "1") exist and
    // that the accounts know their ids; a failure is shown and start-up goes on.
    void ensureInternalAccounts();

    class Window;

private:
    template <typename Form, typename... Args> Form& make(Form*& entry, Args&&... args);
    void topSellersWritten(std::optional<std::string> list, bool first, const vesk::STRING& path);

    // The till's database and its settings store, which every window and rule
    // works on: made first and gone last.
    vesk::db::Database database;
    TConfigDataModule config;
    // Made before the windows and stopped after them: its threads read no window.
    OrderServer orderServer;
    // The rules the windows share; they outlive every window.
    std::unique_ptr<till::Till> rules;
    // The bookings, for the user of the main window.
    std::unique_ptr<till::Bookings> bookings;
    // The orders that the server stores in the temporary folder, booked through the rules' sale.
    std::unique_ptr<till::OrderQueue> orderQueue;
    std::unique_ptr<till::OrderImport> orderImport;
    TillForms made;
    std::vector<std::unique_ptr<Window>> windows;
};

namespace vesk::ui {
class Application;
}

// The till program: claims its database (one till per database), makes the
// windows and runs until the main window closes; the exit status. A till that
// finds another on its database says so and ends with 1 before any window opens.
int runTill(vesk::ui::Application& application, const vesk::STRING& programFile = {});

// The till's look, before its windows are made: German standard texts of Qt and
// of the GUI layer, and the windows' font, Arial of 8 points as on the desktop the
// till was made for (Liberation Sans, its metric twin, where Arial is missing).
void useTillLook();
