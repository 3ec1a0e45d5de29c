#pragma once
// Lieferungfrm: the deliveries window, an MDI child of the main window; its
// tables also show the inventory corrections.

#include "apps/kasse/till/Articles.h"
#include "apps/kasse/till/Deliveries.h"
#include "platform/db/table.h"

#include "core/strings.h"

#include <QWidget>

class QColor;
class QLineEdit;
class QSplitter;

namespace vesk::ui {
class DBGrid;
class DBNavigator;
} // namespace vesk::ui

class TLieferungForm : public QWidget {
public:
    // Shows the inventory delivery of each transfer of deliveries.
    TLieferungForm(till::Articles& articles, till::Deliveries& deliveries, QWidget* owner = nullptr);
    ~TLieferungForm() override;

    // The entry logic: carriage return or line feed enters the field's text as
    // an article code, a number of packs, or after a letter a number of pieces.
    void EditNumbersKeyPress(char key);

    void FormShow();
    void FormActivate();
    // Whether a delivery or one of its lines is being edited.
    bool editing() const;
    // Escape: the line being entered, unposted, is dropped; false when there is none.
    bool dropPendingLine();
    void EditNumbersEnter();
    void EditNumbersExit();

    vesk::db::Table TableLieferung;
    vesk::db::Table TableLieferungArtikel;
    vesk::db::Table TableArtikel;

    QSplitter* Splitter1;
    QWidget* PanelLeft;
    vesk::ui::DBNavigator* DBNavigatorLieferung;
    vesk::ui::DBGrid* DBGridLieferung;
    QWidget* PanelRight;
    vesk::ui::DBNavigator* DBNavigatorLieferungArtikel;
    QLineEdit* EditNumbers;
    vesk::ui::DBGrid* DBGridLieferungArtikel;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addFields();
    void connectHandlers();
    void TableLieferungAfterInsert();
    void TableLieferungAfterPost();
    void enterText(vesk::STRING text);
    void enterArticle(int article);
    void enterQuantity(int quantity, bool pieces);
    bool lineHasArticle() const;
    void openTables();
    void showDelivery(int delivery);
    void colourEntry(const QColor& colour);

    till::Articles& articles;
    till::Deliveries& deliveries;
};
