/*
 * Tests that the version record is read from the running test binary, and that the about dialog
 * shows its fields in labels named after them. A file with no record, or no file at all, must give
 * empty texts and zero numbers.
 */
#include "apps/common/AboutFrm.h"

#include "core/charset.h"
#include "platform/ui/qtext.h"
#include "platform/ui/tests/guitest.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace vesk;

namespace {

// Reads a child label by its object name, the names under which the dialog shows its fields.
QString text(const TAboutProgramForm& form, const char* name) {
    return form.findChild<QLabel*>(name)->text();
}

} // namespace

TEST(ProgramVersionInfo, ReadsTheRecordOfTheProgramFile) {
    // /proc/self/exe is the running test binary, so the record read is its own.
    const ProgramVersionInfo info("/proc/self/exe");
    EXPECT_STREQ(info.versionText.c_str(), "3.1.2.131");
    EXPECT_EQ(info.major, 3);
    EXPECT_EQ(info.minor, 1);
    EXPECT_EQ(info.release, 2);
    EXPECT_EQ(info.build, 131);
    EXPECT_STREQ(info.productName.c_str(), "VESK Schankwerk");
    EXPECT_STREQ(info.companyName.c_str(), "Nordstadt-Verein");
    EXPECT_STREQ(info.legalCopyright.c_str(), "Copyright \xA9 2024 Nordstadt-Verein");
    EXPECT_STREQ(info.fileDescription.c_str(), "Kasse für den Schankbetrieb"_ansi);
}

TEST(TAboutProgramForm, ShowsTheRunningProgramsVersion) {
    ui::Application& application = testApplication();
    application.setTitle("VESK Schankwerk");
    const TAboutProgramForm form;
    EXPECT_EQ(form.windowTitle(), "VESK Schankwerk by Nordstadt-Verein");
    EXPECT_EQ(text(form, "ProductName"), "VESK Schankwerk");
    EXPECT_EQ(text(form, "Version"), "3.1.2.131");
    EXPECT_EQ(text(form, "Copyright"), QString::fromUtf8("Copyright © 2024 Nordstadt-Verein"));
    EXPECT_EQ(text(form, "Comments"), QString::fromUtf8("Kasse für den Schankbetrieb"));
}

TEST(TAboutProgramForm, AFileWithoutVersionRecordGivesEmptyTexts) {
    testApplication();
    const vesk::test::TemporaryFolder folder("vesk-about");
    const std::string path = folder.path("plain.txt");
    // The file exists and holds plain text, so it opens but gives no record.
    ASSERT_TRUE(std::ofstream(path) << "no program\n");
    for (const char* file : {path.c_str(), "/nonexistent/kasse"}) {
        const ProgramVersionInfo info(file);
        EXPECT_TRUE(info.versionText.isEmpty() && info.productName.isEmpty() && info.companyName.isEmpty());
        EXPECT_EQ(info.major + info.minor + info.release + info.build, 0);
        const TAboutProgramForm form(nullptr, file);
        // The title joins two record fields with " by ", so empty fields leave only that joiner.
        EXPECT_EQ(form.windowTitle(), " by ");
        for (const char* name : {"Version", "Copyright", "Comments"})
            EXPECT_TRUE(text(form, name).isEmpty()) << name;
    }
}
