// The sales window's product buttons on each engine: on PostgreSQL NULL sorts
// last in ascending order and so first in descending order, on SQLite first.
#include "apps/kasse/Completefrm.h"
#include "apps/kasse/Verkauffrm.h"
#include "apps/kasse/tests/tillschema.h"
#include "apps/kasse/till/Till.h"
#include "apps/kasse/till/Tilldb.h"
#include "platform/ui/tests/guitest.h"
#include "testsupport/db/engines.h"

#include <string>
#include <vector>

template <typename Engine> class TopSellerButtons : public TillTablesTest<Engine> {};
TYPED_TEST_SUITE(TopSellerButtons, engines::All, engines::Names);

// Pils has two codes; its pieces count once, with its smallest code.
TYPED_TEST(TopSellerButtons, ArticlesNeverSoldComeLast) {
    exec("testdb",
         "insert into ARTIKEL (ID, BEZEICHNUNG, VERKAUFSPREIS) values (1, 'Cola', 1), (2, 'Pils', 2), "
         "(3, 'Wein', 5)");
    exec("testdb", "insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (1, '4001', 1), (2, '4002', 2), "
                   "(3, '4003', 3), (4, '4012', 2)");
    exec("testdb", "insert into MITARBEITER (ID, NAME) values (1, 'Kasse')");
    exec("testdb", "insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER) values "
                   "(1, '2024-05-01 20:00:00', 0, 1)");
    exec("testdb",
         "insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (1, 1, 3, 1), (2, 1, 2, 3)");
    till::Till rules(this->till);
    TCompleteForm completion;
    TVerkaufForm form(rules.sale, completion);
    std::vector<std::string> order;
    for (form.QueryTopSeller.open(); !form.QueryTopSeller.eof(); form.QueryTopSeller.next())
        order.push_back(std::string(form.QueryTopSeller.fieldByName("BEZEICHNUNG").asString().c_str()) + " " +
                        form.QueryTopSeller.fieldByName("MENGE").asString().c_str() + " " +
                        form.QueryTopSeller.fieldByName("CODE").asString().c_str());
    EXPECT_EQ(order, (std::vector<std::string>{"Pils 3 4002", "Wein 1 4003", "Cola  4001"}));
}
