#include "platform/ui/application.h"

#include "core/threads.h"
#include "platform/db/errors.h"
#include "platform/db/session.h"
#include "platform/ui/logindialog.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace vesk::ui {

namespace {

// The pump only serves the GUI thread; a worker calling processMessages gets nothing.
void pumpMessages() {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) QCoreApplication::processEvents();
}

// What a lost connection to the database cost, and the engine's reason.
STRING connectionLostText(const db::ConnectionLost& lost) {
    const char* text =
        "The connection to the database is lost and could not be restored.\nThe database's message: %1";
    if (lost.loss() == db::ConnectionLost::changeNotSaved)
        text = "The connection to the database was lost and is restored. The change in progress was not "
               "saved.\nThe database's message: %1";
    else if (lost.loss() == db::ConnectionLost::transactionRolledBack)
        text = "The connection to the database was lost and is restored. The open transaction was rolled "
               "back: none of its changes were saved.\nThe database's message: %1";
    return fromQString(QCoreApplication::translate("Database", text).arg(toQString(lost.reason())));
}

// Shown once the event at hand is done, so that no message loop runs inside the database work.
void tellRestored(db::Database& database) {
    const QString alias = toQString(database.aliasName());
    QTimer::singleShot(0, QCoreApplication::instance(), [alias] {
        messageBox(fromQString(QCoreApplication::translate(
                                   "Database", "The connection to the database %1 was lost and is restored.")
                                   .arg(alias)),
                   Application::instance().title(), MessageIcon::Information, MessageButtons::Ok);
    });
}

STRING textOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const db::FieldRequired& e) {
        return fromQString(
            QCoreApplication::translate("Database", "Please enter %1").arg(toQString(e.label())));
    } catch (const db::ConnectionLost& e) {
        return connectionLostText(e);
    } catch (const std::exception& e) {
        return STRING(e.what());
    } catch (...) {
        return fromQString(QCoreApplication::translate("Application", "Unknown exception"));
    }
}

} // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), applicationTitle(fromQString(applicationName())) {
    setProcessMessagesHook(pumpMessages);
    db::Database::setDefaultLogin(askLogin);
    db::Database::setRestoredNotice(tellRestored);
    useLanguage(applicationLanguage);
}

Application::~Application() {
    db::Database::setRestoredNotice(nullptr);
    db::Database::setDefaultLogin(nullptr);
    setProcessMessagesHook(nullptr);
}

// The caption of the window the user works in: the focused control's child
// window or window.
STRING Application::focusedCaption() const {
    for (QWidget* w = focusWidget(); w; w = w->parentWidget())
        if ((w->isWindow() || qobject_cast<QMdiSubWindow*>(w)) && !w->windowTitle().isEmpty())
            return fromQString(w->windowTitle());
    return applicationTitle;
}

// An empty required field is the user's to fill in: the message names it and
// stands under the caption of the window he edits in.
void Application::showException(std::exception_ptr error) {
    bool required = false;
    try {
        std::rethrow_exception(error);
    } catch (const db::FieldRequired&) {
        required = true;
    } catch (...) {
    }
    messageBox(textOf(error), required ? focusedCaption() : applicationTitle, MessageIcon::Error,
               MessageButtons::Ok);
}

bool Application::setLanguage(Language language) {
    applicationLanguage = language;
    return useLanguage(language);
}

void Application::terminate() {
    QMetaObject::invokeMethod(this, &QCoreApplication::quit, Qt::QueuedConnection);
}

namespace {

// Only where nothing has the focus: what the program did after the dialog
// (bringing another window to the front) stands.
void giveFocusBack(QWidget* control) {
    if (QApplication::activeWindow() && QApplication::focusWidget()) return;
    if (!control || !control->isVisible() || !control->isEnabled()) return;
    QWidget* window = control->window();
    if (window->isMinimized()) return;
    window->activateWindow();
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget())
        if (auto* child = qobject_cast<QMdiSubWindow*>(w)) {
            if (child->mdiArea()) child->mdiArea()->setActiveSubWindow(child);
            break;
        }
    control->setFocus(Qt::ActiveWindowFocusReason);
}

// A layout that sets its dialog's size from its own gets the width as its minimum.
void widenFixedLayout(QDialog& dialog, QLayout& layout, int width) {
    const QMargins margins = layout.contentsMargins();
    if (auto* box = qobject_cast<QBoxLayout*>(&layout);
        box && (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop))
        box->addStrut(width - margins.left() - margins.right());
    else if (auto* grid = qobject_cast<QGridLayout*>(&layout))
        grid->setColumnMinimumWidth(grid->columnCount() - 1,
                                    grid->cellRect(0, grid->columnCount() - 1).width() + width -
                                        dialog.width());
    layout.activate();
}

// Controls placed by hand in a fixed size move to the middle of the wider dialog.
void widenPlacedByHand(QDialog& dialog, int width) {
    const int shift = (width - dialog.width()) / 2;
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow()) child->move(child->x() + shift, child->y());
    dialog.setFixedWidth(width);
}

// A message box sets its size from its layout when it is shown: the title's
// width goes into the layout as a spacer, once.
void widenMessageBox(QMessageBox& box, int width) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid || box.property("widenedForTitle").toBool()) return;
    const QMargins margins = grid->contentsMargins();
    grid->addItem(new QSpacerItem(width - margins.left() - margins.right(), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
    box.setProperty("widenedForTitle", true);
}

// The dialog with a title that the event shows; file dialogs size themselves.
QDialog* titledDialogShown(QObject* receiver, const QEvent* event) {
    if (event->type() != QEvent::Show || event->spontaneous()) return nullptr;
    auto* dialog = qobject_cast<QDialog*>(receiver);
    if (!dialog || qobject_cast<QFileDialog*>(dialog) || dialog->windowTitle().isEmpty()) return nullptr;
    return dialog;
}

// A window manager shortens a title that is wider than its window's title
// bar: a dialog is made as wide as its title needs.
void widenForTitle(QDialog& dialog, int needed) {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        widenMessageBox(*box, needed);
        return;
    }
    if (dialog.width() >= needed) return;
    QLayout* layout = dialog.layout();
    if (layout && layout->sizeConstraint() == QLayout::SetFixedSize) {
        widenFixedLayout(dialog, *layout, needed);
    } else if (!layout && dialog.minimumWidth() == dialog.maximumWidth()) {
        widenPlacedByHand(dialog, needed);
    } else if (dialog.maximumWidth() >= needed) {
        dialog.setMinimumWidth(needed);
        dialog.resize(needed, dialog.height());
    }
}

} // namespace

// The width a title needs in a window manager's title bar: the title in a
// bold font of 10 points or more (window managers draw titles larger than the
// program's texts), with room for the icon and the buttons beside it. The
// system's title font is looked up once: the look-up costs as much as showing
// a small dialog.
int Application::titleBarWidth(const QString& title) {
    if (!titleMetrics) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
        font.setPointSizeF(std::max(font.pointSizeF(), 10.0));
        font.setBold(true);
        titleMetrics.emplace(font);
    }
    return titleMetrics->horizontalAdvance(title) + 5 * titleMetrics->height() + 30;
}

void Application::noteModal(QObject* receiver, const QEvent* event) {
    if ((event->type() != QEvent::Show && event->type() != QEvent::Hide) || event->spontaneous()) return;
    auto* window = qobject_cast<QWidget*>(receiver);
    if (!window || !window->isWindow() || !window->isModal()) return;
    if (event->type() == QEvent::Show) {
        std::erase_if(modals, [](const auto& modal) { return !modal.first; });
        modals.emplace_back(window, focusWidget());
        return;
    }
    for (auto it = modals.rbegin(); it != modals.rend(); ++it)
        if (it->first == window) {
            QPointer<QWidget> control = it->second;
            modals.erase(std::next(it).base());
            // After the dialog has gone and Qt has done its own activation.
            QTimer::singleShot(0, this, [control] { giveFocusBack(control); });
            return;
        }
}

bool Application::notify(QObject* receiver, QEvent* event) {
    noteModal(receiver, event);
    if (QDialog* dialog = titledDialogShown(receiver, event))
        widenForTitle(*dialog, titleBarWidth(dialog->windowTitle()));
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showException(std::current_exception());
        return false;
    }
}

} // namespace vesk::ui
