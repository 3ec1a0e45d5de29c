#pragma once
// Test support for the till's data windows: the main window holds the open
// database "tillbase" and the administrator flag, as it does in the program.
// A window made by a test gets forms, where the main window is entered.

#include "apps/kasse/Kassemainfrm.h"
#include "apps/kasse/till/Till.h"
#include "apps/kasse/tests/tillwindow.h"
#include "core/datetime.h"

#include <memory>

class TillFormTest : public TillWindowTest {
public:
    void SetUp() override {
        TillWindowTest::SetUp();
        kasse = std::make_unique<TKasseForm>(forms, nullptr, programFile());
        forms.main = kasse.get();
        kasse->theDatabase.open();
        rules = std::make_unique<till::Till>(kasse->theDatabase);
    }
    void TearDown() override {
        vesk::Clock::reset();
        forms.main = nullptr;
        rules.reset();
        kasse.reset();
        TillWindowTest::TearDown();
    }

    TillForms forms;
    std::unique_ptr<TKasseForm> kasse;
    std::unique_ptr<till::Till> rules;
};
