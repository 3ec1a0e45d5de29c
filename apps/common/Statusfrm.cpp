#include "apps/common/Statusfrm.h"

#include "platform/ui/application.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

using namespace vesk;

namespace {

QEvent::Type wakeUpEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// The wake-up is posted by a worker before it lets the lock go, so it is looked
// at only under the lock.
class WakeUpReceiver : public QObject {
public:
    WakeUpReceiver(std::mutex& lock, std::function<void()> wakeUp) : lock(lock), wakeUp(std::move(wakeUp)) {}

protected:
    bool event(QEvent* event) override {
        bool ours = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            ours = event->type() == wakeUpEvent();
        }
        if (!ours) return QObject::event(event);
        wakeUp();
        return true;
    }

private:
    std::mutex& lock;
    std::function<void()> wakeUp;
};

} // namespace

// The body holds no counted reference to itself: one taken before start has
// registered the thread could be the last, and delete the thread on itself.
void StatusThread::executeThread() {
    STRING last = "Finish";
    try {
        perform();
        finished = true;
    } catch (const std::exception& error) {
        last = STRING(error.what());
    } catch (...) {
        last = "Unkown error";
    }
    statusForm.postEnd(*this, last);
}

TStatusForm::TStatusForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      StatusLabel(new QLabel(this)), Panel1(new QWidget(this)), BitBtnStop(new QPushButton("Stop", Panel1)),
      IdleLabel(new QLabel(Panel1)) {
    setObjectName("StatusForm");
    setWindowTitle("Status Form");
    setFixedSize(543, 106);

    StatusLabel->setObjectName("StatusLabel");
    StatusLabel->setWordWrap(true);
    StatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(41);
    BitBtnStop->setObjectName("BitBtnStop");
    BitBtnStop->setGeometry(8, 8, 75, 25);
    BitBtnStop->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    IdleLabel->setObjectName("IdleLabel");
    IdleLabel->move(104, 16);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(StatusLabel, 1);
    layout->addWidget(Panel1);

    connect(BitBtnStop, &QPushButton::clicked, this, ui::guarded([this] { BitBtnStopClick(); }));
    wakeUps = std::make_unique<WakeUpReceiver>(workerMutex, [this] { runPosted(); });
}

// A worker seen to have ended may still be letting the lock go.
TStatusForm::~TStatusForm() {
    std::lock_guard<std::mutex> guard(workerMutex);
}

bool TStatusForm::setStatus(const STRING& text, const STRING& detail) {
    const WorkerPointer current = currentWorker();
    if (QThread::currentThread() == thread()) {
        showStatus(text, detail);
        if (!current) processMessages();
    } else {
        postFrom(current.get(), false, [this, text, detail] { showStatus(text, detail); });
    }
    return current && current->terminated();
}

void TStatusForm::setThread(StatusThread* next, WorkerOptions options) {
    {
        std::lock_guard<std::mutex> guard(workerMutex);
        ++attachment;
    }
    setWorker(WorkerPointer(next));
    askBeforeStop = options.askBeforeStop;
    minimizeApplication = options.minimizeApplication;
}

int TStatusForm::exec() {
    inModalLoop = true;
    const int result = QDialog::exec();
    inModalLoop = false;
    return result;
}

void TStatusForm::done(int result) {
    if (!FormCloseQuery()) return;
    FormClose();
    QDialog::done(result);
}

void TStatusForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

bool TStatusForm::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) CheckThread();
    return QDialog::event(event);
}

// A minimised dialog takes the whole application down with it, when asked to.
void TStatusForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || !minimizeApplication) return;
    hide();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible()) window->showMinimized();
}

void TStatusForm::FormShow() {
    const WorkerPointer current = currentWorker();
    BitBtnStop->setEnabled(static_cast<bool>(current));
    // A worker that has already ended closes the dialog as soon as the modal
    // loop runs; one that is still running sends its own close request.
    if (current && !current->isRunning()) QTimer::singleShot(0, this, ui::guarded([this] { CheckThread(); }));
}

void TStatusForm::CheckThread() {
    // The worker's end is looked at before what it queued is shown: all it
    // queued by its end ("Finish", its error) shows before the dialog closes.
    const WorkerPointer current = currentWorker();
    const bool ended = current && current->hasEnded();
    while (runPosted()) {
    }
    Thread::purgeThreads();
    // A worker still at work closes the dialog itself; one that failed stays
    // attached, so that its error is shown until "Stop" closes the dialog.
    if (current && (!ended || !current->isFinished())) return;
    releaseEndedWorker();
    // Only a modal loop has a result to end it with: a dialog merely shown in
    // front of the other windows stays until its loop closes it.
    if (inModalLoop && isVisible() && FormCloseQuery()) accept();
}

bool TStatusForm::FormCloseQuery() {
    Thread::purgeThreads();
    const WorkerPointer current = currentWorker();
    return !current || !current->isRunning() || current->hasEnded();
}

void TStatusForm::FormClose() {
    Thread::purgeThreads();
    setWorker(WorkerPointer());
}

void TStatusForm::BitBtnStopClick() {
    const WorkerPointer current = currentWorker();
    if (!current || !current->isRunning() || current->hasEnded()) {
        close();
        return;
    }
    if (!askBeforeStop || ui::messageBox("Stop " + current->getTitle(), "Stop", ui::MessageIcon::Error,
                                         ui::MessageButtons::YesNo) == ui::MessageResult::Yes)
        current->stop();
}

TStatusForm::WorkerPointer TStatusForm::currentWorker() {
    std::lock_guard<std::mutex> guard(workerMutex);
    return worker;
}

void TStatusForm::setWorker(const WorkerPointer& next) {
    WorkerPointer old;
    {
        std::lock_guard<std::mutex> guard(workerMutex);
        old = worker;
        worker = next;
    }
    // old goes out of scope here, outside the lock: the last reference deletes the worker.
}

// Looks at this dialog's own worker only: other registered threads (the order
// server's, say) may run for the program's whole life.
void TStatusForm::releaseEndedWorker() {
    const WorkerPointer current = currentWorker();
    if (current && !current->isRunning()) setWorker(WorkerPointer());
}

// The updates travel in a list under workerMutex, and Qt's queue carries only
// an empty event, posted under the lock and looked at under it: so the hand-off
// is ordered by a lock that thread checkers see, not by Qt's own.
void TStatusForm::postFrom(const StatusThread* from, bool whileAttached, std::function<void()> update) {
    std::lock_guard<std::mutex> guard(workerMutex);
    if (worker.get() == from) queue(whileAttached, std::move(update));
}

// The end shows only once the last text is queued, so a dialog closed at the
// sight of it still shows that text; and the worker touches the dialog no more
// after this lock is let go.
void TStatusForm::postEnd(StatusThread& from, const STRING& text) {
    std::lock_guard<std::mutex> guard(workerMutex);
    if (worker.get() == &from) {
        queue(false, [this, text] { showStatus(text, STRING()); });
        if (from.finished) queue(true, [this] { close(); });
    }
    from.ended = true;
}

void TStatusForm::queue(bool whileAttached, std::function<void()> update) {
    // Identified by its attachment's number, not its address, which a later worker may reuse.
    posted.push_back({attachment, whileAttached, std::move(update)});
    QCoreApplication::postEvent(wakeUps.get(), new QEvent(wakeUpEvent()));
}

bool TStatusForm::runPosted() {
    Posted next;
    {
        std::lock_guard<std::mutex> guard(workerMutex);
        if (posted.empty()) return false;
        next = std::move(posted.front());
        posted.pop_front();
        if (attachment != next.attachment || (next.whileAttached && !worker)) return true;
    }
    next.update();
    return true;
}

void TStatusForm::showStatus(const STRING& text, const STRING& detail) {
    StatusLabel->setText(ui::toQString(text + " " + detail));
}
