#pragma once
// The till's rules on its database, made once and handed to the windows.

#include "apps/kasse/till/Accounts.h"
#include "apps/kasse/till/Articles.h"
#include "apps/kasse/till/Deliveries.h"
#include "apps/kasse/till/Sale.h"

namespace till {

struct Till {
    explicit Till(vesk::db::Database& database)
        : articles(database), accounts(database), sale(database, articles, accounts), deliveries(database) {}

    Articles articles;
    Accounts accounts;
    Sale sale;
    Deliveries deliveries;
};

} // namespace till
