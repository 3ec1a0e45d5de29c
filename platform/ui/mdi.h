#pragma once
// The MDI frame's client area: forms become child windows that stay open for
// the program's life; closing one minimises it.

#include <QMdiArea>

namespace vesk::ui {

class MdiArea : public QMdiArea {
public:
    explicit MdiArea(QWidget* parent = nullptr) : QMdiArea(parent) {}

    // Takes the form as a child window and shows it.
    QMdiSubWindow* addChild(QWidget* form);
    // The child window to the front, active, and the form focused.
    void bringToFront(QWidget* form);
    void maximise(QWidget* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMdiSubWindow* childOf(QWidget* form) const;
};

} // namespace vesk::ui
