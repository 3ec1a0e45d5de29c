#pragma once
// The till's data windows on each engine (a typed suite), made as plain
// widgets on the database "tillbase". The main window only carries the
// administrator flag and the user name; forms holds the windows made, for the
// ones that work with each other and for a window a test adds. Every message
// box is recorded.

#include "apps/common/Config.h"
#include "apps/kasse/Artikelfrm.h"
#include "apps/kasse/Buchungfrm.h"
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/Lieferungfrm.h"
#include "apps/kasse/Mitarbeiterfrm.h"
#include "apps/kasse/tests/tillschema.h"
#include "apps/kasse/till/Till.h"
#include "apps/kasse/till/Tilldb.h"
#include "apps/kasse/till/tests/tillrows.h"
#include "core/datetime.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/tests/guitest.h"
#include "testsupport/clock.h"
#include "testsupport/db/engines.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace vesk;

template <typename Engine> class DataForms : public TillTablesTest<Engine> {
protected:
    // 1 May 2024, 19:00 local time: the till's days are local days, in every zone.
    static std::time_t startTime() { return vesk::test::localInstant(2024, 5, 1, 19); }

    void SetUp() override {
        TillTablesTest<Engine>::SetUp();
        if (this->HasFatalFailure()) return;
        setTime(startTime());
        kasse = std::make_unique<TKasseForm>(mainDatabase, config, forms, nullptr,
                                             this->aliases.path("program/kasse").c_str());
        forms.main = kasse.get();
        kasse->osUserName = "anna";
        rules = std::make_unique<till::Till>(till);
        bookingRules = std::make_unique<till::Bookings>(till, rules->accounts, kasse->user);
        articles = std::make_unique<TArtikelForm>(rules->articles, rules->deliveries, forms);
        forms.articles = articles.get();
        accounts = std::make_unique<TMitarbeiterForm>(rules->accounts, *bookingRules, kasse->user, config);
        forms.accounts = accounts.get();
        deliveries = std::make_unique<TLieferungForm>(rules->articles, rules->deliveries);
        forms.deliveries = deliveries.get();
        bookings = std::make_unique<TBuchungenForm>(*bookingRules, kasse->user);
        forms.bookings = bookings.get();
        exec("testdb", "insert into ARTIKEL (ID, BEZEICHNUNG, BESTAND, EINHEIT) values "
                       "(1, 'Pils', 100, 24), (2, 'Cola', NULL, NULL), (3, 'Wasser', 10, 6)");
        exec("testdb", "insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (1, '4001', 1), (2, '4002', 2), "
                       "(3, '4003', 3)");
        exec("testdb", "insert into MITARBEITER (ID, CODE, NAME, USERNAME, KONTOSTAND) values "
                       "(1, NULL, 'Kasse', NULL, 100), (2, '1', 'Inventur', NULL, NULL), "
                       "(3, '4711', 'Anna', 'Anna', 20), (4, '4712', 'Bert', 'bert', 0), "
                       "(5, '4713', 'Clubheim', NULL, 0)");
        accounts->kasseId = 1;
        accounts->inventurId = 2;
    }
    void TearDown() override {
        forms = {};
        bookings.reset();
        deliveries.reset();
        accounts.reset();
        articles.reset();
        kasse.reset();
        Clock::reset();
        TillTablesTest<Engine>::TearDown();
    }

    static void setTime(std::time_t instant) { vesk::test::setClock(instant); }

    // A sale of pieces of the article on the account, now.
    void sell(int id, int article, int pieces, double total, int account = 1) {
        insertSale(tillDatabaseName, {id, Clock::nowDays(), total, account, false, true});
        const std::string line = "insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (" +
                                 std::to_string(id) + ", " + std::to_string(id) + ", " +
                                 std::to_string(article) + ", " + std::to_string(pieces) + ")";
        exec("testdb", line.c_str());
    }

    std::vector<std::string> messageTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : messages.messages())
            texts.push_back(std::string(m.caption.c_str()) + ": " + m.text.c_str());
        return texts;
    }

    using TillTablesTest<Engine>::till;
    std::unique_ptr<till::Till> rules;
    std::unique_ptr<till::Bookings> bookingRules;
    ui::MessageRecorder messages;
    TillForms forms;
    // The main window's own, never opened here: the windows work on till.
    vesk::db::Database mainDatabase;
    TConfigDataModule config;
    std::unique_ptr<TKasseForm> kasse;
    std::unique_ptr<TArtikelForm> articles;
    std::unique_ptr<TMitarbeiterForm> accounts;
    std::unique_ptr<TLieferungForm> deliveries;
    std::unique_ptr<TBuchungenForm> bookings;
};
