#pragma once
// Completefrm: the sale completion dialog: the total, the amount given and the change.

#include <QDialog>
#include <QRect>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class TCompleteForm : public QDialog {
public:
    explicit TCompleteForm(QWidget* owner = nullptr);

    // Shows the total and the change as the amount given is typed; modal.
    // Returns QDialog::Accepted for OK, QDialog::Rejected for Cancel.
    int showCompletion(double total);

    void EditGivenChange();
    void FormShow();
    void FormActivate();
    void NoButtonFocus();

    QLabel* LabelSumme;
    QLabel* Label3;
    QLineEdit* EditGiven;
    QLabel* LabelBack;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

    double total = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What Qt's placing of the dialog over its owner depends on.
    struct Placement {
        QRect owner;
        QRect ownerFrame;
        QRect dialog;
        QRect screen;
        bool operator==(const Placement&) const = default;
    };
    Placement currentPlacement() const;
    int execOverOwner();
    void releaseOwner();
    // The owner's window while the dialog is shown, and after it until the
    // window is active again; null otherwise.
    QWidget* blockedWindow = nullptr;
    bool awaitingActivation = false;
    // Where the dialog stood when Qt last placed it; none before a showing over an owner.
    std::optional<Placement> placement;
};
