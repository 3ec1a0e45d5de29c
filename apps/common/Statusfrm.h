#pragma once
// Statusfrm: the stay-on-top progress dialog with its Stop button, and the
// worker thread that it can own.
//
// Without a worker, a loop on the GUI thread shows the dialog non-modally and
// reports through setStatus, which keeps the windows alive. With a worker,
// the caller starts it, attaches it with setThread and shows the dialog
// modally; the dialog closes when the work has returned. The worker never
// touches a widget: its status and its close request are queued to the GUI
// thread. Its status shows unless another worker has been attached since; its
// close request applies only while it is still the dialog's worker, so that it
// cannot end a later showing.

#include "core/strings.h"
#include "core/threads.h"

#include <QDialog>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QLabel;
class QPushButton;
class QWidget;
class TStatusForm;

class StatusThread : public vesk::Thread {
public:
    // Deleted automatically when the last reference goes.
    explicit StatusThread(TStatusForm& statusForm) : vesk::Thread(true), statusForm(statusForm) {}

    // Set only when the work returned normally.
    bool isFinished() const { return finished; }
    // Set once the work has returned or failed and its last text is queued to
    // the dialog: the thread may still be winding down when the user sees that text.
    bool hasEnded() const { return ended; }
    virtual vesk::STRING getTitle() const = 0;

protected:
    // Runs perform; then "Finish" and the close request, or the error's text.
    void executeThread() override;
    // The work; it reports through statusForm.setStatus and ends when that returns true.
    virtual void perform() = 0;

    TStatusForm& statusForm;

private:
    friend class TStatusForm;

    std::atomic<bool> finished{false};
    std::atomic<bool> ended{false};
};

// How the dialog treats its worker; every program attaches with the defaults.
struct WorkerOptions {
    // "Stop" asks the user first.
    bool askBeforeStop = false;
    // Minimising the dialog minimises the whole application.
    bool minimizeApplication = false;
};

class TStatusForm : public QDialog {
public:
    explicit TStatusForm(QWidget* owner = nullptr);
    ~TStatusForm() override;

    // Shows text, a blank and detail; returns the worker's stop request (false
    // without a worker). From the GUI thread without a worker it also lets the
    // pending window messages run.
    bool setStatus(const vesk::STRING& text, const vesk::STRING& detail);
    // Attaches a started worker before the dialog is shown modally.
    void setThread(StatusThread* worker, WorkerOptions options = {});

    int exec() override;
    // Every way of closing asks FormCloseQuery first.
    void done(int result) override;

    QLabel* StatusLabel;
    QWidget* Panel1;
    QPushButton* BitBtnStop;
    QLabel* IdleLabel;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class StatusThread;
    using WorkerPointer = vesk::SharedObjectPointer<StatusThread>;

    void FormShow();
    void CheckThread();
    bool FormCloseQuery();
    void FormClose();
    void BitBtnStopClick();

    WorkerPointer currentWorker();
    void setWorker(const WorkerPointer& next);
    void releaseEndedWorker();
    // An update of a worker, waiting for the GUI thread.
    struct Posted {
        std::uint64_t attachment = 0;
        bool whileAttached = false;
        std::function<void()> update;
    };

    // Queues update to the GUI thread when from is the worker now. There it runs
    // unless another worker has been attached meanwhile, and with whileAttached
    // only while from is still attached.
    void postFrom(const StatusThread* from, bool whileAttached, std::function<void()> update);
    // The worker's last text and, after a normal return, the close request;
    // then marks the worker ended.
    void postEnd(StatusThread& from, const vesk::STRING& text);
    // Under workerMutex.
    void queue(bool whileAttached, std::function<void()> update);
    // On the GUI thread, once for each update queued: the first update waiting;
    // false when none waits.
    bool runPosted();
    void showStatus(const vesk::STRING& text, const vesk::STRING& detail);

    std::mutex workerMutex;
    WorkerPointer worker;         // guarded by workerMutex; replaced on the GUI thread only
    std::uint64_t attachment = 0; // guarded by workerMutex; counts the workers attached
    std::deque<Posted> posted;    // guarded by workerMutex
    // Receives the wake-ups of postFrom on the GUI thread; made once the dialog is whole.
    std::unique_ptr<QObject> wakeUps;
    bool askBeforeStop = false;
    bool minimizeApplication = false;
    bool inModalLoop = false;
};
