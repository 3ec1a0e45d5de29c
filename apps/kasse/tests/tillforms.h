#pragma once
// Test support for the till's data windows: the main window holds the open
// database "tillbase" and the administrator flag, as it does in the program.
// A window made by a test gets forms, where the main window is entered.

#include "apps/common/Config.h"
#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/tests/tillwindow.h"
#include "apps/kasse/till/Bookings.h"
#include "apps/kasse/till/Till.h"
#include "core/datetime.h"

#include <memory>

class TillFormTest : public TillWindowTest {
public:
    void SetUp() override {
        TillWindowTest::SetUp();
        kasse = std::make_unique<TKasseForm>(database, config, forms, nullptr, programFile());
        forms.main = kasse.get();
        kasse->theDatabase.open();
        rules = std::make_unique<till::Till>(kasse->theDatabase);
        bookings = std::make_unique<till::Bookings>(kasse->theDatabase, rules->accounts, kasse->user);
    }
    void TearDown() override {
        vesk::Clock::reset();
        forms.main = nullptr;
        bookings.reset();
        rules.reset();
        kasse.reset();
        TillWindowTest::TearDown();
    }

    TillForms forms;
    vesk::db::Database database;
    TConfigDataModule config;
    std::unique_ptr<TKasseForm> kasse;
    std::unique_ptr<till::Till> rules;
    std::unique_ptr<till::Bookings> bookings;
};
