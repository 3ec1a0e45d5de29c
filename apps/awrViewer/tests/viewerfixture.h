#pragma once
// Test support for the report viewer on a fixture that opens the database
// "testdb" on the alias TESTDB (an EngineTest). $TEMP is a folder of the
// test's own, reports are written into it, and every message box is recorded.

#include "apps/awrViewer/Awrviewerfrm.h"
#include "apps/common/Statusfrm.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/tests/guitest.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

template <typename Base> class ViewerFixture : public Base {
protected:
    void SetUp() override {
        testApplication();
        Base::SetUp();
        if (this->HasFatalFailure()) return;
        std::filesystem::create_directory(temp());
        setenv("TEMP", temp().c_str(), 1);
    }
    void TearDown() override {
        if (form) form->close();
        form.reset();
        unsetenv("TEMP");
        Base::TearDown();
    }

    std::string temp() const { return this->aliases.path("temp"); }

    std::string writeReport(const std::string& xml, const std::string& name = "report.awr") {
        const std::string path = this->aliases.path(name);
        std::ofstream(path) << xml;
        return path;
    }

    // A window on a report of that text; the test fails when it does not open.
    TawrViewerForm& open(const std::string& xml) {
        // One window a process, as in the program: the old one and its private folder go first.
        form.reset();
        form = std::make_unique<TawrViewerForm>();
        status = std::make_unique<TStatusForm>();
        form->statusForm = status.get();
        EXPECT_TRUE(form->FormShow({"TESTDB", writeReport(xml).c_str()}));
        return *form;
    }

    // A report of just a statement (and parameters), without a chart.
    static std::string report(const std::string& sql, const std::string& params = "") {
        return "<sql_report><query><sql>" + sql + "</sql>" +
               (params.empty() ? "" : "<params>" + params + "</params>") + "</query></sql_report>";
    }

    static bool anyWindowShown() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible()) return true;
        return false;
    }

    vesk::ui::MessageRecorder messages;
    std::unique_ptr<TawrViewerForm> form;
    std::unique_ptr<TStatusForm> status;
};
