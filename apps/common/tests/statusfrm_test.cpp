#include "apps/common/Statusfrm.h"

#include "core/charset.h"
#include "core/errors.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/tests/guitest.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

using namespace vesk;

namespace {

// A worker whose work is given as a function of the dialog.
class TestWorker : public StatusThread {
public:
    TestWorker(TStatusForm& form, std::function<void(TStatusForm&)> work,
               std::atomic<bool>* deleted = nullptr)
        : StatusThread(form), work(std::move(work)), deleted(deleted) {}
    ~TestWorker() override {
        if (deleted) *deleted = true;
    }
    STRING getTitle() const override { return "Export CSV"; }

protected:
    void perform() override { work(statusForm); }

private:
    std::function<void(TStatusForm&)> work;
    std::atomic<bool>* deleted;
};

// A gate that the test opens once the dialog is up.
struct Gate {
    std::atomic<bool> open{false};
    void wait() const {
        while (!open)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// Notes the activations of a widget.
class ActivationWatch : public QObject {
public:
    explicit ActivationWatch(QWidget* widget) { widget->installEventFilter(this); }
    std::atomic<bool> activated{false};

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) activated = true;
        return false;
    }
};

void waitUntilEnded(const Thread& thread) {
    while (thread.isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Runs the event loop until the condition holds; false after 10 s.
bool spinUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 10000 && !condition(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

class StatusFormTest : public ::testing::Test {
protected:
    // Shows the dialog modally, runs during() once it is up, and reports whether
    // the modal showing ended on its own within 10 s.
    bool showModal(const std::function<void()>& during = {}) {
        bool ranAway = false;
        if (during) QTimer::singleShot(0, &form, during);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &form, [&] {
            ranAway = true;
            form.QDialog::done(QDialog::Rejected);
        });
        guard.start(10000);
        form.exec();
        return !ranAway;
    }

    QString label() const { return form.StatusLabel->text(); }

    ui::Application& application = testApplication(); // before any widget
    TStatusForm form;
};

} // namespace

TEST_F(StatusFormTest, AWorkerThatFinishedBeforeTheDialogShowsEndsTheModalShowingAtOnce) {
    auto* worker = new TestWorker(form, [](TStatusForm&) {});
    worker->start();
    waitUntilEnded(*worker);
    form.setThread(worker);
    EXPECT_TRUE(showModal());
    EXPECT_FALSE(form.isVisible());
}

TEST_F(StatusFormTest, SuccessShowsFinishAndCloses) {
    Gate gate;
    auto* worker = new TestWorker(form, [&](TStatusForm& statusForm) {
        gate.wait();
        statusForm.setStatus("Zeile", "1");
    });
    const SharedObjectPointer<StatusThread> keep(worker); // read after the dialog lets go
    worker->start();
    form.setThread(worker);
    EXPECT_TRUE(showModal([&] {
        EXPECT_TRUE(form.BitBtnStop->isEnabled());
        gate.open = true;
    }));
    EXPECT_EQ(label(), "Finish ");
    EXPECT_TRUE(worker->isFinished());
}

// The dialog may close as soon as it sees the worker's end; the last text must
// be on its way by then, and the worker done with the dialog, which goes next.
TEST(StatusFormEnd, ADialogClosedAtTheWorkersEndShowsItsLastText) {
    testApplication();
    for (int round = 0; round < 200; ++round) {
        const bool fails = round % 2 == 1;
        TStatusForm form;
        auto* worker = new TestWorker(form, [fails](TStatusForm&) {
            if (fails) throw std::runtime_error("bad row");
        });
        const SharedObjectPointer<StatusThread> keep(worker);
        form.setThread(worker);
        worker->start();
        form.show();
        while (!worker->hasEnded()) {
        }
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&form, &activate);
        form.close();
        QCoreApplication::processEvents();
        ASSERT_EQ(form.StatusLabel->text(), fails ? "bad row " : "Finish ") << "round " << round;
        ASSERT_FALSE(form.isVisible());
    }
}

TEST_F(StatusFormTest, AFailedWorkShowsItsTextAndStopCloses) {
    struct Case {
        std::function<void()> fail;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {[] { throw LibraryException("File Open For Write Failed: export.csv"); },
         "File Open For Write Failed: export.csv "},
        {[] { throw std::runtime_error("bad row"); }, "bad row "},
        {[] { throw 42; }, "Unkown error "},
    };
    for (const Case& c : cases) {
        Gate gate;
        auto* worker = new TestWorker(form, [&](TStatusForm&) {
            gate.wait();
            c.fail();
        });
        const SharedObjectPointer<StatusThread> keep(worker); // read after the dialog lets go
        worker->start();
        form.setThread(worker);
        bool stayedOpen = false;
        ActivationWatch watch(&form);
        EXPECT_TRUE(showModal([&] {
            // Activation closes a dialog whose worker has ended, so the work fails only once it is active.
            EXPECT_TRUE(spinUntil([&] { return watch.activated.load(); }));
            gate.open = true;
            EXPECT_TRUE(spinUntil([&] { return label() == c.shown; })) << label().toStdString();
            stayedOpen = form.isVisible();
            click(form.BitBtnStop);
        }));
        EXPECT_TRUE(stayedOpen);
        EXPECT_FALSE(worker->isFinished());
    }
}

// A failed worker whose thread has not yet ended when the user sees the error:
// Stop closes the dialog all the same, it does not only ask the thread to stop.
TEST_F(StatusFormTest, StopClosesWhileAFailedWorkerIsStillWindingDown) {
    class LingeringWorker : public TestWorker {
    public:
        LingeringWorker(TStatusForm& form, Gate& leave)
            : TestWorker(form, [](TStatusForm&) { throw std::runtime_error("bad row"); }), leave(leave) {}

    protected:
        void executeThread() override {
            TestWorker::executeThread();
            leave.wait();
        }

    private:
        Gate& leave;
    };
    Gate leave;
    auto* worker = new LingeringWorker(form, leave);
    const SharedObjectPointer<StatusThread> keep(worker); // read after the dialog lets go
    // Attached before it starts, as the programs do: an end before the attachment would go unseen.
    form.setThread(worker);
    worker->start();
    EXPECT_TRUE(showModal([&] {
        EXPECT_TRUE(spinUntil([&] { return label() == "bad row "; })) << label().toStdString();
        EXPECT_TRUE(worker->isRunning());
        click(form.BitBtnStop);
    }));
    leave.open = true;
    waitUntilEnded(*worker);
}

TEST_F(StatusFormTest, StopAsksTheWorkerToEndThroughSetStatus) {
    auto* worker = new TestWorker(form, [](TStatusForm& statusForm) {
        for (int row = 0; !statusForm.setStatus("Zeile", "gelesen"); ++row)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const SharedObjectPointer<StatusThread> keep(worker); // read after the dialog lets go
    worker->start();
    form.setThread(worker);
    EXPECT_TRUE(showModal([&] {
        EXPECT_TRUE(spinUntil([&] { return label() == "Zeile gelesen"; }));
        click(form.BitBtnStop);
    }));
    EXPECT_TRUE(worker->terminated());
    EXPECT_TRUE(worker->isFinished());
}

TEST_F(StatusFormTest, StopAsksFirstWhenTold) {
    ui::MessageRecorder recorder;
    recorder.answer(ui::MessageResult::No);
    recorder.answer(ui::MessageResult::Yes);
    auto* worker = new TestWorker(form, [](TStatusForm& statusForm) {
        while (!statusForm.setStatus("Zeile", ""))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const SharedObjectPointer<StatusThread> keep(worker); // read after the dialog lets go
    worker->start();
    form.setThread(worker, {.askBeforeStop = true});
    bool stillRunning = false;
    EXPECT_TRUE(showModal([&] {
        click(form.BitBtnStop);
        stillRunning = !worker->terminated();
        click(form.BitBtnStop);
    }));
    EXPECT_TRUE(stillRunning);
    ASSERT_EQ(recorder.messages().size(), 2u);
    EXPECT_STREQ(recorder.messages()[0].text.c_str(), "Stop Export CSV");
    EXPECT_STREQ(recorder.messages()[0].caption.c_str(), "Stop");
    EXPECT_EQ(recorder.messages()[0].icon, ui::MessageIcon::Error);
    EXPECT_EQ(recorder.messages()[0].buttons, ui::MessageButtons::YesNo);
}

TEST_F(StatusFormTest, WithoutWorkerSetStatusShowsTheTextAndStopCloses) {
    form.show();
    EXPECT_FALSE(form.BitBtnStop->isEnabled());
    EXPECT_FALSE(form.setStatus("Verkäufe"_ansi, "100/250 gelöscht."_ansi));
    EXPECT_EQ(label(), QString::fromUtf8("Verkäufe 100/250 gelöscht."));
    // Activation does not end a showing that is not modal.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&form, &activate);
    EXPECT_TRUE(form.isVisible());
    form.BitBtnStop->setEnabled(true);
    click(form.BitBtnStop);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(StatusFormTest, AnotherRunningThreadDoesNotKeepTheDialogOpen) {
    class Server : public Thread {
    public:
        Server() : Thread(false) {}
        ~Server() override { stopAndWait(); }

    protected:
        void executeThread() override {
            while (!terminated())
                waitForWakeUp(-1);
        }
    } server;
    server.start();
    std::atomic<bool> deleted{false};
    auto* worker = new TestWorker(
        form, [](TStatusForm&) {}, &deleted);
    worker->start();
    waitUntilEnded(*worker);
    form.setThread(worker);
    EXPECT_TRUE(showModal());
    EXPECT_TRUE(spinUntil([&] {
        Thread::purgeThreads();
        return deleted.load();
    }));
}
