#pragma once
// Articles: what a sale and a delivery need to know of an article.

#include "platform/db/query.h"
#include "platform/db/session.h"

#include "core/strings.h"

namespace till {

class Articles {
public:
    explicit Articles(vesk::db::Database& database);

    // The article of a code (the first row's when several have it), or -1; a
    // code whose article is gone finds nothing.
    int findByCode(const vesk::STRING& code);
    // PARTYPREIS when party is set and it is not 0, else VERKAUFSPREIS; 0 for an unknown id.
    double price(int articleId, bool party);
    // EINHEIT, 1 when it is 0 or NULL or the id is unknown.
    int packUnit(int articleId);
    // BESTAND - pieces sold + pieces delivered; 0 for an unknown id.
    int stock(int articleId);

private:
    vesk::db::Query QueryArtikelCode;
    vesk::db::Query QueryArtikel;
};

} // namespace till
