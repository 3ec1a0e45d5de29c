#pragma once
// Deliveries: the inventory corrections that a stocktaking writes as lines of
// an inventory delivery, so that each article's stock equals its count after.

#include "platform/db/query.h"
#include "platform/db/session.h"

#include <functional>

namespace till {

class Deliveries {
public:
    explicit Deliveries(vesk::db::Database& database);
    Deliveries(const Deliveries&) = delete;
    Deliveries& operator=(const Deliveries&) = delete;

    // Writes the difference between each counted stock (IST_BESTAND) and the
    // expected stock of the moment as a line of today's inventory delivery
    // (started when there is none) and clears the counts, in one transaction: a
    // failure leaves counts, deliveries and stock as they were. A lost
    // connection raises ApplicationError "Die Inventur wurde nicht gespeichert. ...".
    void transferInventory();

    // Told the inventory delivery once a transfer has stored lines in it.
    std::function<void(int delivery)> onInventoryWritten;

    // The counted articles, in name order; the transfer steps through them.
    vesk::db::Query QueryInventur;

private:
    int writeDifferences();
    int inventoryDelivery();
    void addInventoryLine(int delivery, int articleId, int quantity);

    vesk::db::Database& database;
    vesk::db::Query QueryLieferung;
    vesk::db::Query QueryNeueLieferung;
    vesk::db::Query QueryLieferungArtikel;
    vesk::db::Query QueryIstBestand;
};

} // namespace till
