/*
 * Tests how the application shows exceptions from event handlers and guarded slots, the recorder's
 * scripted answers, notices that do not block, the event pump, terminate before the loop, the
 * focus after modal dialogs, the German text of a required field and the width of dialogs. Each
 * test starts from testApplication. Where a message box would block, the test installs a
 * MessageRecorder, which captures the boxes for the assertions and gives the service back when the
 * test returns.
 */
#include "platform/ui/application.h"

#include "core/charset.h"
#include "core/errors.h"
#include "core/threads.h"
#include "platform/db/errors.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"
#include "platform/ui/tests/guitest.h"
#include "platform/ui/translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

using namespace vesk;
using namespace vesk::ui;

TEST(Application, AnExceptionFromAnEventHandlerIsShownAndTheProgramGoesOn) {
    Application& application = testApplication();
    // The title set here is expected as the caption of every message below.
    application.setTitle("VESK Schankwerk");
    // The recorder is live before any click, so each shown exception is recorded instead of
    // opening a real modal box.
    MessageRecorder recorder;
    QPushButton button("Go");
    button.resize(80, 30);
    std::function<void()> handler;
    // The slot calls through handler, so each case swaps in its lambda without connecting again.
    QObject::connect(&button, &QPushButton::clicked, [&] { handler(); });

    struct Case {
        std::function<void()> handler;
        const char* text;
    };
    // There is one case for each kind of throw: a library exception, a standard exception, and a
    // plain value that is shown as Unknown exception.
    const std::vector<Case> cases = {
        {[] { throw LibraryException("Bitte erst Verkaufsvorgang abschließen"_ansi); },
         "Bitte erst Verkaufsvorgang abschließen"_ansi},
        {[] { throw std::runtime_error("plain"); }, "plain"},
        {[] { throw 42; }, "Unknown exception"},
    };
    for (const Case& c : cases) {
        handler = c.handler;
        // click has to return normally for the loop to go on; the count below checks that each
        // throw was shown exactly once.
        click(&button);
    }
    ASSERT_EQ(recorder.messages().size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const MessageRecorder::Message& message = recorder.messages()[i];
        EXPECT_STREQ(message.text.c_str(), cases[i].text);
        EXPECT_STREQ(message.caption.c_str(), "VESK Schankwerk");
        EXPECT_EQ(message.icon, MessageIcon::Error);
        EXPECT_EQ(message.buttons, MessageButtons::Ok);
    }
}

// A guarded slot shows what it throws where it is thrown: the code that emits
// the signal goes on, and so do the slots after it.
TEST(Application, AGuardedSlotShowsItsExceptionAndTheSignalGoesOn) {
    Application& application = testApplication();
    application.setTitle("VESK Schankwerk");
    MessageRecorder recorder;
    QLineEdit entry;
    std::vector<QString> seen;
    // The slots run in the order they were connected: the first throws, the second must still see
    // the text, and the third throws a plain value.
    QObject::connect(&entry, &QLineEdit::textChanged, guarded([](const QString& text) {
        throw LibraryException("bad " + fromQString(text));
    }));
    QObject::connect(&entry, &QLineEdit::textChanged,
                     guarded([&seen](const QString& text) { seen.push_back(text); }));
    // guarded also takes a callable without the signal's argument.
    QObject::connect(&entry, &QLineEdit::textChanged, guarded([] { throw 42; }));
    // No exception may leave setText; both throws end up as messages instead.
    EXPECT_NO_THROW(entry.setText("x"));
    EXPECT_EQ(seen, std::vector<QString>{"x"});
    ASSERT_EQ(recorder.messages().size(), 2u);
    EXPECT_STREQ(recorder.messages()[0].text.c_str(), "bad x");
    EXPECT_STREQ(recorder.messages()[1].text.c_str(), "Unknown exception");
    EXPECT_EQ(recorder.messages()[0].icon, MessageIcon::Error);
}

TEST(Application, RecorderAnswersFromItsScriptThenWithTheNegativeButton) {
    testApplication();
    MessageRecorder recorder;
    // There is only one scripted answer: the first box takes Yes, and later boxes fall back to the
    // negative or the only button.
    recorder.answer(MessageResult::Yes);
    EXPECT_EQ(messageBox("Fortfahren?", "Inventur", MessageIcon::Question, MessageButtons::YesNo),
              MessageResult::Yes);
    // With the script used up, YesNo gets No, OkCancel gets Cancel and Ok gets Ok.
    EXPECT_EQ(messageBox("Fortfahren?", "Inventur", MessageIcon::Question, MessageButtons::YesNo),
              MessageResult::No);
    EXPECT_EQ(messageBox("a", "b", MessageIcon::Warning, MessageButtons::OkCancel), MessageResult::Cancel);
    EXPECT_EQ(messageBox("a", "b"), MessageResult::Ok);
    EXPECT_EQ(recorder.messages().size(), 4u);
}

// A notice returns at once and stays open; a second one under its caption joins it.
TEST(Application, ANoticeWaitsForNobody) {
    testApplication();
    // No recorder is live here, so real notice boxes open.
    notice("Erste", "Hinweis", MessageIcon::Error);
    notice("Zweite", "Hinweis", MessageIcon::Error);
    std::vector<QMessageBox*> open;
    // Boxes that are hidden are not counted.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) open.push_back(box);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_FALSE(open[0]->isModal());
    EXPECT_EQ(open[0]->windowTitle(), "Hinweis");
    // The second notice's text is joined to the open box after a line break.
    EXPECT_EQ(open[0]->text(), "Erste\nZweite");
    open[0]->close();
}

TEST(Application, ProcessMessagesPumpsOnlyOnTheGuiThread) {
    Application& application = testApplication();
    int delivered = 0;
    QMetaObject::invokeMethod(
        &application, [&] { ++delivered; }, Qt::QueuedConnection);
    // processMessages called from another thread must not run the queued call.
    std::thread([] { processMessages(); }).join();
    EXPECT_EQ(delivered, 0);
    // On the GUI thread the same call delivers it.
    processMessages();
    EXPECT_EQ(delivered, 1);
}

TEST(Application, TerminateBeforeTheLoopRunsEndsItAtOnce) {
    Application& application = testApplication();
    bool ranAway = false;
    QTimer guard;
    guard.setSingleShot(true);
    // If exec does not end, the timer leaves the loop after ten seconds with code 1 and marks the
    // run.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        ranAway = true;
        QCoreApplication::exit(1);
    });
    guard.start(10000);
    // terminate before exec makes exec return 0 at once.
    application.terminate();
    EXPECT_EQ(application.exec(), 0);
    EXPECT_FALSE(ranAway);
}

namespace {

// Closes the modal dialog in front as soon as the event loop runs in it.
void closeModalSoon() {
    // The zero timeout fires once the modal's own event loop runs, because the caller is blocked
    // in exec until then.
    QTimer::singleShot(0, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
}

void waitUntilActive(QWidget& window) {
    window.activateWindow();
    // Up to 100 rounds of 10 milliseconds give the window time to become active; the caller
    // asserts the result.
    for (int tries = 0; !window.isActiveWindow() && tries < 100; ++tries)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

// The keyboard goes on where it was: after any modal dialog the window and the
// control that had the focus have it again, whether the dialog had a parent or not.
TEST(Application, AfterAModalDialogTheFocusIsBackWhereItWas) {
    testApplication();
    QWidget window;
    window.setWindowTitle("Verkauf");
    // If the focus were set afresh it would land on this control instead of entry, and the check
    // below would catch it.
    new QLineEdit(&window); // the first control, where an activation afresh puts the focus
    auto* entry = new QLineEdit(&window);
    entry->move(0, 40);
    window.resize(300, 100);
    window.show();
    waitUntilActive(window);
    ASSERT_TRUE(window.isActiveWindow());

    struct Case {
        const char* title;
        std::function<void()> open;
    };
    const std::vector<Case> cases = {
        {"message box",
         [] {
             closeModalSoon();
             messageBox("Kreditrahmen überzogen"_ansi, "Kasse", MessageIcon::Error);
         }},
        {"dialog of the window",
         [&] {
             QDialog dialog(&window);
             closeModalSoon();
             dialog.exec();
         }},
        {"dialog without a parent",
         [] {
             QDialog dialog;
             closeModalSoon();
             dialog.exec();
         }},
        {"message box from a dialog",
         [] {
             QDialog dialog;
             // The timer runs inside the dialog's loop, so the message box opens from the dialog.
             // The first closeModalSoon closes the message box; the second, queued after
             // messageBox returns, closes the dialog.
             QTimer::singleShot(0, [] {
                 closeModalSoon();
                 messageBox("Fehler", "Export", MessageIcon::Error);
                 closeModalSoon();
             });
             dialog.exec();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case starts with the focus on entry, the second control, not the first.
        entry->setFocus();
        c.open();
        // Several passes let the focus and activation events from the closed dialog arrive.
        for (int round = 0; round < 5; ++round)
            QApplication::processEvents();
        EXPECT_TRUE(window.isActiveWindow());
        EXPECT_EQ(QApplication::focusWidget(), entry);
        // Typing proves that the keyboard reaches entry, not just that it is the focus widget.
        typeOnKeyboard(Qt::Key_4, "4");
        EXPECT_EQ(entry->text().right(1), "4");
    }
}

// An empty required field is asked for in German under the caption of the
// window the user edits in, not as the data layer's English text.
TEST(Application, AnEmptyRequiredFieldIsAskedForUnderTheWindowsCaption) {
    Application& application = testApplication();
    // German has to be set so that the data layer's English text is replaced.
    application.setLanguage(Language::german);
    application.setTitle("VESK Schankwerk");
    MessageRecorder recorder;
    QWidget window;
    window.setWindowTitle("Mitarbeiter");
    auto* button = new QPushButton("Go", &window);
    // The window is shown and made active so that its title can serve as the caption.
    window.show();
    waitUntilActive(window);
    button->setFocus();
    QObject::connect(button, &QPushButton::clicked, [] {
        // The throw carries the English text and the field name; the box is expected to use only
        // the name.
        throw db::FieldRequired("TableMitarbeiter: Field 'Name' must have a value", "Name");
    });
    click(button);
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_STREQ(recorder.messages()[0].text.c_str(), "Bitte Name eingeben");
    EXPECT_STREQ(recorder.messages()[0].caption.c_str(), "Mitarbeiter");
}

// A window manager shortens a title wider than the title bar: every kind of
// dialog is as wide as its title needs, in a bold title font of 10 points.
TEST(Application, DialogsAreAsWideAsTheirTitles) {
    testApplication();
    const QString title = QString::fromUtf8("Kassenprüfung und Inventur des Abends");
    // The title font is made at least 10 points and bold, the widest form a title bar may use.
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setPointSizeF(std::max(font.pointSizeF(), 10.0));
    font.setBold(true);
    const int titleWidth = QFontMetrics(font).horizontalAdvance(title);
    const struct {
        const char* kind;
        std::function<void(QDialog&)> build;
    } cases[] = {
        {"grid layout of fixed size",
         [](QDialog& dialog) {
             auto* grid = new QGridLayout(&dialog);
             grid->addWidget(new QLineEdit(&dialog), 0, 0);
             grid->setSizeConstraint(QLayout::SetFixedSize);
         }},
        {"box layout of fixed size",
         [](QDialog& dialog) {
             auto* box = new QVBoxLayout(&dialog);
             box->addWidget(new QPushButton("OK", &dialog));
             box->setSizeConstraint(QLayout::SetFixedSize);
         }},
        {"placed by hand in a fixed size",
         [](QDialog& dialog) {
             (new QPushButton("OK", &dialog))->setGeometry(10, 10, 75, 25);
             dialog.setFixedSize(100, 50);
         }},
        {"free size",
         [](QDialog& dialog) {
             (new QPushButton("OK", &dialog))->setGeometry(10, 10, 75, 25);
             dialog.resize(100, 50);
         }},
    };
    for (const auto& c : cases) {
        QDialog dialog;
        dialog.setWindowTitle(title);
        c.build(dialog);
        dialog.show();
        // One event pass lets the show, and any resize it causes, take effect before the width is
        // measured.
        QCoreApplication::processEvents();
        // Fixed by a layout, fixed by hand or free, every kind has to pass, so the widening cannot
        // depend on how the dialog is sized.
        EXPECT_GT(dialog.width(), titleWidth + 60) << c.kind;
    }
    // A message box sizes itself, so it is checked on its own.
    QMessageBox box(QMessageBox::Critical, title, "Kreditrahmen", QMessageBox::Ok);
    box.show();
    QCoreApplication::processEvents();
    EXPECT_GT(box.width(), titleWidth + 60) << "message box";
}
