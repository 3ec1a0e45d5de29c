#include "platform/ui/application.h"

#include "core/errors.h"
#include "core/threads.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/tests/guitest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <thread>
#include <vector>

using namespace vesk;
using namespace vesk::ui;

TEST(Application, AnExceptionFromAnEventHandlerIsShownAndTheProgramGoesOn) {
    Application& application = testApplication();
    application.setTitle("VESK Schankwerk");
    MessageRecorder recorder;
    QPushButton button("Go");
    button.resize(80, 30);
    std::function<void()> handler;
    QObject::connect(&button, &QPushButton::clicked, [&] { handler(); });

    struct Case {
        std::function<void()> handler;
        const char* text;
    };
    const std::vector<Case> cases = {
        {[] {
             throw LibraryException("Bitte erst Verkaufsvorgang abschlie\xDF"
                                    "en");
         },
         "Bitte erst Verkaufsvorgang abschlie\xDF"
         "en"},
        {[] { throw std::runtime_error("plain"); }, "plain"},
        {[] { throw 42; }, "Unknown exception"},
    };
    for (const Case& c : cases) {
        handler = c.handler;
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

TEST(Application, RecorderAnswersFromItsScriptThenWithTheNegativeButton) {
    testApplication();
    MessageRecorder recorder;
    recorder.answer(MessageResult::Yes);
    EXPECT_EQ(messageBox("Fortfahren?", "Inventur", MessageIcon::Question, MessageButtons::YesNo),
              MessageResult::Yes);
    EXPECT_EQ(messageBox("Fortfahren?", "Inventur", MessageIcon::Question, MessageButtons::YesNo),
              MessageResult::No);
    EXPECT_EQ(messageBox("a", "b", MessageIcon::Warning, MessageButtons::OkCancel), MessageResult::Cancel);
    EXPECT_EQ(messageBox("a", "b"), MessageResult::Ok);
    EXPECT_EQ(recorder.messages().size(), 4u);
}

// A notice returns at once and stays open; a second one under its caption joins it.
TEST(Application, ANoticeWaitsForNobody) {
    testApplication();
    notice("Erste", "Hinweis", MessageIcon::Error);
    notice("Zweite", "Hinweis", MessageIcon::Error);
    std::vector<QMessageBox*> open;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) open.push_back(box);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_FALSE(open[0]->isModal());
    EXPECT_EQ(open[0]->windowTitle(), "Hinweis");
    EXPECT_EQ(open[0]->text(), "Erste\nZweite");
    open[0]->close();
}

TEST(Application, ProcessMessagesPumpsOnlyOnTheGuiThread) {
    Application& application = testApplication();
    int delivered = 0;
    QMetaObject::invokeMethod(
        &application, [&] { ++delivered; }, Qt::QueuedConnection);
    std::thread([] { processMessages(); }).join();
    EXPECT_EQ(delivered, 0);
    processMessages();
    EXPECT_EQ(delivered, 1);
}

TEST(Application, TerminateBeforeTheLoopRunsEndsItAtOnce) {
    Application& application = testApplication();
    bool ranAway = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        ranAway = true;
        QCoreApplication::exit(1);
    });
    guard.start(10000);
    application.terminate();
    EXPECT_EQ(application.exec(), 0);
    EXPECT_FALSE(ranAway);
}
