#include "apps/kasse/till/OrderImport.h"

#include "core/charset.h"
#include "platform/db/errors.h"

using namespace vesk;

namespace till {

// While an import runs: no second import starts, the sale's data sets are
// read again once when it ends rather than at every post, and "Party" is as
// it was before once it ends, whichever way it ends.
class OrderImport::ImportScope {
public:
    explicit ImportScope(OrderImport& import) : import(import), wasParty(import.sale.party) {
        import.importing = true;
        import.sale.TableVerkauf.disableControls();
        import.sale.TableVerkaufArtikel.disableControls();
        import.sale.party = true;
    }
    ImportScope(const ImportScope&) = delete;
    ImportScope& operator=(const ImportScope&) = delete;
    ~ImportScope() {
        import.sale.TableVerkaufArtikel.enableControls();
        import.sale.TableVerkauf.enableControls();
        import.sale.party = wasParty;
        import.importing = false;
    }

private:
    OrderImport& import;
    bool wasParty;
};

OrderImport::OrderImport(OrderQueue& queue, Sale& sale, Clock clock)
    : queue(queue), sale(sale), clock(std::move(clock)) {}

void OrderImport::tick() {
    if (queue.retryDue() && !sale.isOpen()) importClientOrders();
}

void OrderImport::afterSale() {
    if (queue.mayWait()) importClientOrders();
}

void OrderImport::importClientOrders() {
    if (importing || onHold || !sale.QueryArtikel.active()) return;
    const std::vector<STRING> files = queue.waiting();
    if (files.empty()) return;
    std::vector<STRING> setAside;
    try {
        bookSlice(files, setAside);
        queue.succeeded();
    } catch (const LibraryException& error) {
        importFailed(error);
    }
    reportSetAside(setAside);
}

// The order that failed, and every one after it, waits for the next try. A
// failure that lasts is told once, not at every try, with its own cause: only
// the database's failures send the cashier to the database's check.
void OrderImport::importFailed(const LibraryException& error) {
    if (!queue.failed()) return;
    STRING text = error.what();
    if (!dynamic_cast<const OrderFolderError*>(&error)) {
        text = STRING("Bestellungen konnten nicht gebucht werden und warten: ") + text;
        if (dynamic_cast<const db::DatabaseError*>(&error))
            text += "\nDie Datenbank ist vielleicht beschädigt; bitte mit tillbase prüfen (Check)."_ansi;
    }
    notice(text);
}

void OrderImport::bookSlice(const std::vector<STRING>& files, std::vector<STRING>& setAside) {
    ImportScope scope(*this);
    // One next slice at most, however many timer ticks and completions start
    // slices meanwhile: every extra one would hold the screen longer.
    if (!queue.bookUntil(files, clock() + slice, setAside) && onRestLeft) onRestLeft();
}

// One notice for the orders a slice set aside; it waits for nobody, so the
// orders after them are booked while it is shown.
void OrderImport::reportSetAside(const std::vector<STRING>& names) {
    if (names.empty()) return;
    STRING text = "Bestellung fehlerhaft, beiseitegelegt: ";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + names[i];
    notice(text);
}

void OrderImport::notice(const STRING& text) {
    if (onNotice) onNotice(text);
}

} // namespace till
