/*
 * Tests that a program's language reaches both its own texts and Qt's. These are the buttons of
 * message boxes, the navigator's question and tool tips, the default locale, and the dates and
 * type names of the file dialog's list. A test opens each modal dialog and posts a zero timer
 * before it, so the timer runs inside the dialog's loop, reads the dialog and closes it. Every
 * test that changes the language sets English again at its end, because the language belongs to
 * the one application object that all tests share.
 */
#include "platform/ui/translations.h"

#include "platform/ui/dbnavigator.h"
#include "platform/ui/filedialog.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"
#include "platform/ui/tests/datawidgets.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::ui;

namespace {

// Fixture that runs in German and fails at once when Qt's German translation files cannot be
// loaded.
class GermanTexts : public DataWidgets {
protected:
    void SetUp() override {
        DataWidgets::SetUp();
        ASSERT_TRUE(testApplication().setLanguage(Language::german))
            << "Qt's German translations (qt6-translations-l10n) are missing";
    }
    // Set back to English before the data widgets go, so that tests after this one start in
    // English.
    void TearDown() override {
        testApplication().setLanguage(Language::english);
        DataWidgets::TearDown();
    }
};

// The texts of the buttons of the message box that opens next, which is then closed as with Escape.
std::vector<std::string> buttonTexts(MessageButtons buttons) {
    // The zero timer fires inside the message box's modal loop. It reads the buttons without their
    // accelerator ampersands and clicks the escape button to end the box. The texts are sorted so
    // that button order does not matter.
    std::vector<std::string> texts;
    QTimer::singleShot(0, [&texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons())
            texts.push_back(button->text().remove('&').toStdString());
        box->escapeButton()->click();
    });
    messageBox("?", "Program", MessageIcon::Question, buttons);
    std::sort(texts.begin(), texts.end());
    return texts;
}

} // namespace

// Each program speaks one language, Qt's buttons included, whatever language
// a program before it in the same process spoke: the till German, the viewer,
// the tool and the installer English.
TEST(Languages, EveryProgramsMessageBoxesHaveButtonsInItsLanguage) {
    testApplication();
    struct Case {
        const char* program;
        Language language;
        MessageButtons buttons;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"kasse", Language::german, MessageButtons::YesNo, {"Ja", "Nein"}},
        {"kasse", Language::german, MessageButtons::OkCancel, {"Abbrechen", "OK"}},
        {"tillbase", Language::english, MessageButtons::YesNo, {"No", "Yes"}},
        {"awrViewer", Language::english, MessageButtons::OkCancel, {"Cancel", "OK"}},
        {"kasse", Language::german, MessageButtons::Ok, {"OK"}},
        {"setup", Language::english, MessageButtons::YesNo, {"No", "Yes"}},
    };
    // Cases change between German and English in both directions, so a language left behind by the
    // case before would show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_TRUE(testApplication().setLanguage(c.language));
        EXPECT_EQ(testApplication().language(), c.language);
        EXPECT_EQ(buttonTexts(c.buttons), c.texts);
        // The file dialog's dates and names follow the same language.
        EXPECT_EQ(QLocale().language(), c.language == Language::german ? QLocale::German : QLocale::English);
        EXPECT_EQ(QCoreApplication::translate("DBNavigator", "Delete record?").toStdString(),
                  c.language == Language::german ? "Datensatz löschen?" : "Delete record?");
    }
    // The shared application is set back to English for the tests that follow.
    testApplication().setLanguage(Language::english);
}

TEST_F(GermanTexts, MessageBoxesHaveGermanButtons) {
    struct Case {
        MessageButtons buttons;
        std::vector<std::string> texts;
        MessageResult closed;
    };
    const Case cases[] = {
        {MessageButtons::YesNo, {"Ja", "Nein"}, MessageResult::No},
        {MessageButtons::OkCancel, {"OK", "Abbrechen"}, MessageResult::Cancel},
        {MessageButtons::Ok, {"OK"}, MessageResult::Ok},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        QTimer::singleShot(0, [&texts] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons())
                texts.push_back(button->text().remove('&').toStdString());
            box->escapeButton()->click();
        });
        // Closing with the escape button gives No, Cancel or Ok, depending on the buttons that are
        // shown.
        EXPECT_EQ(messageBox("Fortfahren?", "Kasse", MessageIcon::Question, c.buttons), c.closed);
        // Both lists are sorted because the box's button order need not match the case's.
        std::sort(texts.begin(), texts.end());
        std::vector<std::string> expected = c.texts;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected);
    }
}

TEST_F(GermanTexts, NavigatorAsksAndHintsInGerman) {
    MessageRecorder recorder;
    DBNavigator navigator;
    navigator.setDataSet(articles.get());
    articles->open();
    click(navigator.button(DBNavigator::nbDelete));
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(toQString(recorder.messages()[0].caption), QString::fromUtf16(u"Bestätigung"));
    EXPECT_EQ(toQString(recorder.messages()[0].text), QString::fromUtf16(u"Datensatz löschen?"));
    // The record count stays at 5: the delete did not go ahead after the question was recorded.
    EXPECT_EQ(articles->recordCount(), 5) << "cancelled";
    EXPECT_EQ(navigator.button(DBNavigator::nbFirst)->toolTip(), "Erster Datensatz");
    EXPECT_EQ(navigator.button(DBNavigator::nbRefresh)->toolTip(), "Daten aktualisieren");
}

// The file dialog's list writes dates in the program's language, not the
// system's, and its columns are wide enough for their texts ("Verzeichnis").
TEST(Languages, TheFileDialogListsDatesInTheProgramsLanguage) {
    testApplication();
    // A folder for this test alone, holding one subfolder as the list's only row.
    const vesk::test::TemporaryFolder temporary("vesk-dialog");
    const QString folder = QString::fromStdString(temporary.folder);
    QDir(folder).mkdir("Unterordner");
    // A fixed modification time, so that the expected date text can be made from the same value.
    const QDateTime modified(QDate(2026, 12, 17), QTime(14, 13));
    for (Language language : {Language::german, Language::english}) {
        testApplication().setLanguage(language);
        QString date, type;
        int typeColumnWidth = 0;
        // Runs inside the file dialog's modal loop, queued before the dialog opens.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(folder);
            // The file dialog's own list is found by its object name, "treeView".
            auto* list = dialog->findChild<QTreeView*>("treeView");
            ASSERT_NE(list, nullptr);
            const auto row = [list] { return list->model()->index(0, 0, list->rootIndex()); };
            // The dialog's file list fills in the background, so the loop runs events until the
            // first row has a date in column 3.
            ASSERT_TRUE(waitUntil(
                [&] { return row().isValid() && !row().siblingAtColumn(3).data().toString().isEmpty(); }));
            date = row().siblingAtColumn(3).data().toString();
            type = row().siblingAtColumn(2).data().toString();
            // One more pass of events lets the header adjust its sections before the type column's
            // width is read.
            QCoreApplication::processEvents();
            typeColumnWidth = list->header()->sectionSize(2);
            dialog->reject();
        });
        const utimbuf times{modified.toSecsSinceEpoch(), modified.toSecsSinceEpoch()};
        // The subfolder's time is set after the timer is queued but before the dialog opens and
        // lists it.
        ASSERT_EQ(utime(temporary.path("Unterordner").c_str(), &times), 0);
        FileDialog dialog(FileDialog::Kind::open, "Artikel Import", "CSV-Dateien (*.csv)", "csv");
        // The timer rejects the dialog, so execute() returns false.
        EXPECT_FALSE(dialog.execute());
        const QLocale expected = language == Language::german
                                     ? QLocale(QLocale::German, QLocale::Germany)
                                     : QLocale(QLocale::English, QLocale::UnitedStates);
        EXPECT_EQ(date, expected.toString(modified, QLocale::ShortFormat));
        EXPECT_EQ(type, language == Language::german ? "Verzeichnis" : "Folder");
        // The type column is at least as wide as its text in the application font, so
        // "Verzeichnis" is not cut off.
        EXPECT_GE(typeColumnWidth, QFontMetrics(QApplication::font()).horizontalAdvance(type));
    }
    testApplication().setLanguage(Language::english);
}
