/*
 * Tests of the installer's form and its folder picker on a temporary machine set up by the
 * InstallerDialog fixture. The first test checks that a malformed setup.xml stops start-up with a
 * single error box that names what is missing. The second checks which path fields Install
 * requires, with and without a database engine section. The third drives the picker through making
 * folders and shows how the form's Select button opens the picker and takes back its choice.
 */
#include "apps/setup/tests/installerdialog.h"

#include "platform/db/aliases.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using namespace vesk;

// Each case leaves out one required part or carries a bad group name, and FormShow must report
// that with exactly one error box.
TEST_F(InstallerDialog, StartUpStopsWithTheTextOfTheMissingPart) {
    const struct {
        const char* xml;
        const char* text;
    } cases[] = {
        {"<other/>", "Wrong format (missing setup) of setup.xml"},
        {"<setup><source/></setup>", "Wrong format (missing application) of setup.xml"},
        {"<setup><application/><source/><bde dbVersion='6' RESOURCE='1'/></setup>",
         "Wrong format (missing alias) of setup.xml"},
        {"<setup><application/><source/><bde AliasName='RIVOD' RESOURCE='1'/></setup>",
         "Wrong format (missing alias) of setup.xml"},
        {"<setup><application/><source/><bde AliasName='RIVOD' dbVersion='6'/></setup>",
         "Wrong format (missing resource) of setup.xml"},
        {"<setup><application/><source><group name='..'/></source></setup>",
         "Wrong format (bad name \"..\") of setup.xml"},
    };
    // The folder is made once, and each case overwrites the same setup.xml in it.
    std::filesystem::create_directories(path("dist"));
    for (const auto& c : cases) {
        write("dist/setup.xml", c.xml);
        // A new recorder for each case, so the count of one covers only this case's FormShow.
        ui::MessageRecorder messages;
        TInstallerForm form(path("dist").c_str());
        form.FormShow();
        // ASSERT ends the case before an empty list is indexed, and the streamed xml names the
        // failing case.
        ASSERT_EQ(messages.messages().size(), 1u) << c.xml;
        EXPECT_EQ(messages.messages()[0].text, c.text);
        EXPECT_EQ(messages.messages()[0].caption, "Error");
        EXPECT_EQ(messages.messages()[0].icon, ui::MessageIcon::Error);
    }
}

TEST_F(InstallerDialog, InstallIsAvailableWhenEveryNeededPathIsFilledIn) {
    // With dbVersion 6 the distribution has an engine section, so all four paths are proposed and
    // Install starts enabled.
    makeDistribution(6);
    TInstallerForm form(path("dist").c_str());
    form.FormShow();
    EXPECT_TRUE(form.ButtonInstall->isEnabled());
    QLineEdit* edits[] = {form.EditDestination, form.EditBDE, form.EditDataPath, form.EditStartMenu};
    // filled is a four-bit mask over edits, and bit i fills edits[i] with "/x". For example, 5
    // (binary 0101) fills the destination and the data path only and leaves Install off; only 15
    // fills all four.
    for (int filled = 0; filled < 16; ++filled) {
        for (int i = 0; i < 4; ++i)
            edits[i]->setText(filled & (1 << i) ? "/x" : "");
        EXPECT_EQ(form.ButtonInstall->isEnabled(), filled == 15) << filled;
    }

    // Without an engine: its path and the data path are off, and need nothing.
    write("dist/setup.xml", "<setup><application title='A' author='B'/><source/><icons Group='G'/></setup>");
    // A second form reads the rewritten setup.xml, which has no bde element.
    TInstallerForm plain(path("dist").c_str());
    plain.FormShow();
    EXPECT_FALSE(plain.EditBDE->isEnabled());
    EXPECT_FALSE(plain.ButtonSelectBDE->isEnabled());
    EXPECT_FALSE(plain.EditDataPath->isEnabled());
    EXPECT_TRUE(plain.EditDataPath->text().isEmpty());
    EXPECT_FALSE(plain.ButtonInstall->isEnabled()); // no destination variable: nothing proposed
    plain.EditDestination->setText("/d");
    EXPECT_TRUE(plain.ButtonInstall->isEnabled());
    // The start menu path is still required without an engine.
    plain.EditStartMenu->clear();
    EXPECT_FALSE(plain.ButtonInstall->isEnabled());
    plain.EditStartMenu->setText("/m");
    EXPECT_TRUE(plain.ButtonInstall->isEnabled());
}

TEST_F(InstallerDialog, ThePickerStartsAtTheNearestFolderAndMakesNewOnes) {
    std::filesystem::create_directories(path("a/b"));
    selector->setDirectory(path("a").c_str());
    ui::MessageRecorder messages;
    selector->FormShow();
    // The field for a new folder's name stays hidden until Mkdir is clicked.
    EXPECT_TRUE(selector->EditMkdir->isHidden());
    // OK with the name left empty closes the field and keeps the picker at a.
    selector->ButtonMkdirClick();
    selector->ButtonOKClick();
    EXPECT_TRUE(selector->EditMkdir->isHidden());
    EXPECT_EQ(selector->directory(), path("a").c_str());
    // A plain name makes the folder under the current one and moves the picker and its label into
    // it.
    selector->ButtonMkdirClick();
    selector->EditMkdir->setText("neu");
    selector->ButtonOKClick();
    EXPECT_TRUE(std::filesystem::is_directory(path("a/neu")));
    EXPECT_EQ(selector->directory(), path("a/neu").c_str());
    EXPECT_EQ(selector->LabelDirectory->text().toStdString(), path("a/neu"));
    selector->ButtonMkdirClick();
    // A name two levels below neu fails with a message, keeps the field open and leaves the
    // directory at a/neu.
    selector->EditMkdir->setText("neu/x/y");
    EXPECT_NE(messageOf([&] { selector->ButtonOKClick(); }).find("Directory Creation Failed"),
              std::string::npos);
    EXPECT_FALSE(selector->EditMkdir->isHidden());
    EXPECT_EQ(selector->directory(), path("a/neu").c_str());
    // The picker's list of places starts at the root folder.
    EXPECT_EQ(pickerPlaces().front(), "/");

    // Select... opens at the longest existing folder of what was typed, and takes the choice.
    makeDistribution(6);
    TInstallerForm form(path("dist").c_str());
    // The form uses this selector rather than its own, so the timer below can reach it.
    form.selectFoldersWith(*selector);
    form.FormShow();
    form.EditDataPath->setText(QString::fromStdString(path("a/b/not/there")));
    // The zero-delay timer fires once the event loop runs, which happens inside SelectPath while
    // the picker is open. Of a/b/not/there, only a/b exists, so the picker must start there.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(selector->directory(), path("a/b").c_str());
        selector->accept();
    });
    form.SelectPath(form.ButtonSelectDataPath);
    // The accepted folder replaces the typed path in the field.
    EXPECT_EQ(form.EditDataPath->text().toStdString(), path("a/b"));
}
