#pragma once
// ProductPad: the sales window's product buttons, one per top seller, on the
// tabs "Top" (all), "Privat" (the till's own codes) and one per article group.
// A button types its article's code into the entry field.

#include "apps/kasse/till/TopSellers.h"
#include "platform/ui/pagecontrol.h"

#include "core/stringarrays.h"
#include "core/strings.h"

#include <QSize>

#include <functional>
#include <vector>

class QLineEdit;

class ProductPad : public vesk::ui::PageControl {
public:
    ProductPad(QLineEdit& entry, QWidget* parent);

    // The buttons of these rows, most sold first, on the tabs of these groups.
    void build(std::vector<till::TopSeller> rows, std::vector<vesk::STRING> groups);
    // Without the buttons of these codes (of a deleted article).
    void drop(const std::vector<vesk::STRING>& codes);
    // Types the code of this button into the entry field.
    void typeCode(QObject* button);

    const std::vector<till::TopSeller>& rows() const { return topSellers; }
    const std::vector<vesk::STRING>& groups() const { return productGroups; }

    // Told the button clicked; none by default.
    std::function<void(QObject*)> onClick;

    QWidget* TabSheetTop;
    QWidget* TabSheetPrivate;
    // The code behind each product button, indexed by the button's tag.
    vesk::ArrayOfStrings productCodes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeProductButtons(QSize room);
    void addProductButtons(QWidget* tab, QSize room,
                           const std::function<bool(const till::TopSeller&)>& wanted);

    QLineEdit& entry;
    // The rows, the group of each tab after "Privat", and the room of the
    // "Top" tab that the buttons were placed for.
    std::vector<till::TopSeller> topSellers;
    std::vector<vesk::STRING> productGroups;
    QSize productRoom;
};
