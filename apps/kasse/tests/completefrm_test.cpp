#include "apps/kasse/Completefrm.h"
#include "apps/kasse/tests/windowinput.h"
#include "platform/ui/tests/guitest.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Types the text into the entry key by key, as the user does.
void type(QWidget* entry, const QString& text) {
    for (QChar c : text)
        pressKey(entry, c.toUpper().unicode(), QString(c));
}

// Waits until the window has the keyboard, as a shown dialog soon has.
void waitForActivation(QWidget& window) {
    for (int tries = 0; !window.isActiveWindow() && tries < 100; ++tries)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs the dialog for the total; while it is shown, step acts on it.
int runDialog(TCompleteForm& dialog, double total, const std::function<void()>& step) {
    QTimer::singleShot(0, &dialog, step);
    return dialog.showCompletion(total);
}

class CompletionDialog : public ::testing::Test {
protected:
    vesk::ui::Application& application = testApplication();
    TCompleteForm dialog;
};

// The dialog over a window with an entry field and a button, as the till opens
// it over its main window.
class CompletionOverAWindow : public ::testing::Test {
protected:
    CompletionOverAWindow() {
        auto* layout = new QHBoxLayout(&owner);
        layout->addWidget(entry);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        owner.setGeometry(100, 80, 800, 600);
        owner.show();
        entry->setFocus();
        waitForActivation(owner);
    }

    // Where the dialog stands while it shows the total.
    static QRect shownAt(TCompleteForm& dialog, double total) {
        QRect geometry;
        runDialog(dialog, total, [&] {
            geometry = dialog.geometry();
            dialog.ButtonCancel->click();
        });
        return geometry;
    }

    vesk::ui::Application& application = testApplication();
    QWidget owner;
    QLineEdit* entry = new QLineEdit(&owner);
    QPushButton* button = new QPushButton("Pils", &owner);
    int clicks = 0;
};

} // namespace

TEST_F(CompletionDialog, ShowsTheChangeOfTheAmountGiven) {
    const struct {
        double total;
        const char* given;
        const char* sum;
        const char* change;
    } cases[] = {
        {12.5, "", "Summe: 12.50 €", "Zurück: -12.50 €"},
        {12.5, "20", "Summe: 12.50 €", "Zurück: 7.50 €"},
        {12.5, "20,50", "Summe: 12.50 €", "Zurück: 8.00 €"},
        {12.5, "20.5", "Summe: 12.50 €", "Zurück: 8.00 €"},
        {12.5, "  15", "Summe: 12.50 €", "Zurück: 2.50 €"},
        {12.5, "x20", "Summe: 12.50 €", "Zurück: -12.50 €"},
        {12.5, "12,5", "Summe: 12.50 €", "Zurück: 0.00 €"},
        // 0.1 + 0.2 lies just above 0.3: the change is no "-0.00".
        {0.1 + 0.2, "0.3", "Summe: 0.30 €", "Zurück: 0.00 €"},
        {3.333, "5", "Summe: 3.33 €", "Zurück: 1.67 €"},
    };
    for (const auto& c : cases) {
        QString sum, change;
        const int result = runDialog(dialog, c.total, [&] {
            type(dialog.EditGiven, c.given);
            sum = dialog.LabelSumme->text();
            change = dialog.LabelBack->text();
            dialog.ButtonOK->click();
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(sum.toStdString(), c.sum) << c.given;
        EXPECT_EQ(change.toStdString(), c.change) << c.given;
    }
}

TEST_F(CompletionDialog, EachShowingStartsWithAnEmptyEntry) {
    runDialog(dialog, 4, [&] {
        type(dialog.EditGiven, "10");
        dialog.ButtonCancel->click();
    });
    QString entry, change;
    runDialog(dialog, 2, [&] {
        entry = dialog.EditGiven->text();
        change = dialog.LabelBack->text();
        dialog.ButtonCancel->click();
    });
    EXPECT_EQ(entry, "");
    EXPECT_EQ(change.toStdString(), "Zurück: -2.00 €");
}

// Enter means OK and Escape Cancel wherever the focus was; mouse clicks close
// with their button's result.
TEST_F(CompletionDialog, ClosesWithTheResultOfKeyOrButton) {
    const struct {
        const char* what;
        std::function<void(TCompleteForm&)> close;
        int result;
    } cases[] = {
        {"Enter", [](TCompleteForm& d) { pressKey(d.EditGiven, Qt::Key_Return, "\r"); }, QDialog::Accepted},
        {"Escape", [](TCompleteForm& d) { pressKey(d.EditGiven, Qt::Key_Escape); }, QDialog::Rejected},
        {"click OK", [](TCompleteForm& d) { click(d.ButtonOK); }, QDialog::Accepted},
        {"click Abbruch", [](TCompleteForm& d) { click(d.ButtonCancel); }, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        QWidget* focusAfterButton = nullptr;
        const int result = runDialog(dialog, 1, [&] {
            waitForActivation(dialog);
            dialog.ButtonCancel->setFocus();
            focusAfterButton = QApplication::focusWidget();
            c.close(dialog);
        });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(focusAfterButton, dialog.EditGiven) << c.what;
    }
}

TEST_F(CompletionOverAWindow, TheWindowTakesNoKeyOrClickWhileTheDialogIsOpen) {
    TCompleteForm dialog(&owner);
    QString given;
    const int result = runDialog(dialog, 4, [&] {
        waitForActivation(dialog);
        keyOnWindow(&owner, Qt::Key_7, "7");
        clickOnWindow(button);
        keyOnWindow(&dialog, Qt::Key_5, "5");
        given = dialog.EditGiven->text();
        keyOnWindow(&dialog, Qt::Key_Return, "\r");
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(given, "5");
    EXPECT_EQ(entry->text(), "");
    EXPECT_EQ(clicks, 0);

    QApplication::processEvents();
    keyOnWindow(&owner, Qt::Key_7, "7");
    clickOnWindow(button);
    EXPECT_EQ(entry->text(), "7") << "the window takes keys again";
    EXPECT_EQ(clicks, 1) << "and clicks";
}

// Whatever happened between two showings, the second one stands where Qt puts
// a dialog of that size that it shows over the window for the first time.
TEST_F(CompletionOverAWindow, EachShowingStandsWhereQtPlacesTheDialog) {
    const struct {
        const char* what;
        std::function<void(QWidget&window, TCompleteForm&)> whileShown, between;
        double total;
    } cases[] = {
        {"nothing", {}, {}, 4},
        {"the window moved", {}, [](QWidget& w, TCompleteForm&) { w.move(180, 40); }, 4},
        {"the window resized", {}, [](QWidget& w, TCompleteForm&) { w.resize(1000, 500); }, 4},
        // As the user drags it: the window system moves it.
        {"the dialog dragged while shown",
         [](QWidget&, TCompleteForm& d) {
             d.windowHandle()->setPosition(d.pos() + QPoint(60, -30));
             QApplication::processEvents();
         },
         {},
         4},
        {"a total too wide for the dialog as it was", {}, {}, 1e20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        owner.setGeometry(100, 80, 800, 600);
        QApplication::processEvents();
        TCompleteForm dialog(&owner);
        runDialog(dialog, 4, [&] {
            if (c.whileShown) c.whileShown(owner, dialog);
            dialog.ButtonOK->click();
        });
        if (c.between) c.between(owner, dialog);
        QApplication::processEvents();
        const QRect second = shownAt(dialog, c.total);
        TCompleteForm fresh(&owner);
        fresh.resize(second.size());
        EXPECT_EQ(second, shownAt(fresh, c.total));
    }
}

namespace {

// Counts what a widget is told of its window's blocking and activation, and its paints.
class WindowNews : public QObject {
public:
    explicit WindowNews(QWidget& widget) { widget.installEventFilter(this); }
    int told = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::WindowBlocked:
        case QEvent::WindowUnblocked:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            ++told;
            break;
        case QEvent::Paint:
            ++paints;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The dialog's showing and closing stop at the window: its widgets are neither
// told nor painted again, and afterwards the window has the keyboard back.
TEST_F(CompletionOverAWindow, TheWindowsWidgetsHearNothingOfTheDialog) {
    QApplication::processEvents();
    WindowNews news(*button);
    TCompleteForm dialog(&owner);
    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE(showing);
        runDialog(dialog, 4, [&] {
            waitForActivation(dialog);
            QApplication::processEvents();
            dialog.ButtonOK->click();
        });
        waitForActivation(owner);
        QApplication::processEvents();
        EXPECT_TRUE(owner.isActiveWindow());
        EXPECT_EQ(QApplication::focusWidget(), entry);
        EXPECT_EQ(news.told, 0);
        EXPECT_EQ(news.paints, 0);
    }
    keyOnWindow(&owner, Qt::Key_7, "7");
    EXPECT_EQ(entry->text(), "7");
}
