#pragma once
// The sale's entry scenarios, one table for the rules' suite and the sales
// window's: what is entered, step by step, the sales it leaves and what is refused.

#include "core/charset.h"

#include <ostream>
#include <string>
#include <vector>

namespace entry {

using vesk::operator""_ansi;

// Articles with their codes (Sekt also has a code that reads as a quantity),
// Anna with limit 50 and balance 45, Bert without a limit, Kasse and Inventur.
inline const char* const tillData[] = {
    "insert into ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, VERKAUFSPREIS, PARTYPREIS) values "
    "(1, 'Pils', 'Bier', 2, 1.5), (2, 'Cola', 'Alkoholfrei', 1.5, 0), (3, 'Wein', 'Wein', 5, 4), "
    "(4, 'Sekt', 'Wein', 12.5, NULL), (5, 'Wasser', 'Alkoholfrei', 1, NULL)",
    "insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (1, '4001', 1), (2, '4002', 2), (3, '4003', 3), "
    "(4, '4004', 4), (5, '42', 4), (6, '4005', 5), (7, '4006', 5)",
    "insert into MITARBEITER (ID, CODE, NAME, KONTOSTAND, MAX_KREDIT) values "
    "(1, '20000001', 'Anna', 45, 50), (2, '20000002', 'Bert', 1000, NULL), (3, NULL, 'Kasse', NULL, NULL), "
    "(4, '1', 'Inventur', NULL, NULL)",
};

// The refusals as the rules' errors word them; notFound: the text is no code.
inline const std::string limitPassed = "Kreditrahmen überzogen"_ansi;
inline const std::string tooLate = "Nicht mehr möglich"_ansi;
inline const std::string notFound = "not found";

// Steps in brackets act on the sale: "[Konto]" moves the sale with the next
// code, "[Party]" switches party, "[new]" starts a sale, "[open]" opens the
// sale again, "[delete]" deletes the current line, "[complete]" completes an
// open sale with a total, 20 € given; "[+61min]" sets the clock on; "sql:" runs
// a statement elsewhere; any other step is entered.
struct Scenario {
    const char* name;
    std::vector<std::string> steps;
    const char* sales;
    std::vector<std::string> refusals = {};
    // The change that the completion shows; empty: no completion was shown.
    const char* change = "";
};

inline const Scenario scenarios[] = {
    {"SameArticleTwiceIsOneLine", {"4001", "4001"}, "Kasse 4: Pilsx2"},
    {"AnotherArticleBetweenMakesSeparateLines", {"4001", "4002", "4001"}, "Kasse 5.5: Pilsx1 Colax1 Pilsx1"},
    {"QuantityAfterArticleAddsTheExtraPieces", {"4001", "5"}, "Kasse 10: Pilsx5"},
    {"CodeThatReadsAsAQuantitySetsTheQuantity", {"4004", "42"}, "Kasse 525: Sektx42"},
    // 999 × 1.2 taken back to one piece leaves the total in whole cents, not 1.20000000000005.
    {"TotalsStayWholeCents",
     {"sql:update ARTIKEL set VERKAUFSPREIS = 1.2 where ID = 5", "4005", "999", "1",
      "sql:update ARTIKEL set VERKAUFSPREIS = 1 where ID = 5"},
     "Kasse 1.2: Wasserx1"},
    {"UnknownCodeChangesNothing", {"4001", "999999"}, "Kasse 2: Pilsx1", {notFound}},
    {"NumberBeyond32BitsIsACode", {"4001", "99999999999999999999"}, "Kasse 2: Pilsx1", {notFound}},
    {"QuantityWithoutLineIsIgnored", {"5", "20000002", "7"}, "Bert 0:"},
    {"MemberCodeFirstStartsTheMembersSale", {"20000002", "4004", "50"}, "Bert 625: Sektx50"},
    {"MemberCodeAfterArticlesStartsAnEmptySale", {"4001", "20000002"}, "Kasse 2: Pilsx1; Bert 0:"},
    {"NewSaleTakesTheMemberCodeEnteredNext", {"[new]", "20000002", "4001"}, "Bert 2: Pilsx1"},
    {"NewSaleAfterArticlesGoesToTheMember", {"4001", "[new]", "20000002"}, "Kasse 2: Pilsx1; Bert 0:"},
    {"KontenwechselMovesTheSale", {"4001", "[Konto]", "20000002"}, "Bert 2: Pilsx1"},
    {"KontenwechselOnlyForTheNextCode",
     {"4001", "[Konto]", "4002", "20000002"},
     "Kasse 3.5: Pilsx1 Colax1; Bert 0:"},
    {"KontenwechselPastTheLimitIsRefused",
     {"4001", "5", "[Konto]", "20000001"},
     "Kasse 10: Pilsx5",
     {limitPassed}},
    {"MovedSaleKeepsToTheLimit",
     {"4001", "[Konto]", "20000001", "4001", "4005", "4001"},
     "Anna 5: Pilsx2 Wasserx1",
     {limitPassed}},
    {"LineReachingTheLimitPassesTheNextIsRefused",
     {"20000001", "4001", "4001", "4005", "4005"},
     "Anna 5: Pilsx2 Wasserx1",
     {limitPassed}},
    {"RefusedQuantityIsCorrectedByTheNextQuantity",
     {"20000001", "4001", "4", "2"},
     "Anna 4: Pilsx2",
     {limitPassed}},
    {"RefusedQuantityGivesWayToTheNextArticle",
     {"20000001", "4001", "4", "4005"},
     "Anna 3: Pilsx1 Wasserx1",
     {limitPassed}},
    {"RefusedCountUpGivesWayToTheNextArticle",
     {"20000001", "4001", "4001", "4001", "4005"},
     "Anna 5: Pilsx2 Wasserx1",
     {limitPassed}},
    {"RefusedNewLineGivesWayToTheNextArticle",
     {"20000001", "4001", "4001", "4004", "4005"},
     "Anna 5: Pilsx2 Wasserx1",
     {limitPassed}},
    {"RefusedLineGivesWayToTheNextAccount",
     {"20000001", "4001", "4", "20000002", "4001"},
     "Anna 2: Pilsx1; Bert 2: Pilsx1",
     {limitPassed}},
    {"LimitCountsBookingsMadeMeanwhile",
     {"20000001", "4001",
      "sql:insert into BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) "
      "values (1, '2024-01-01 00:00:00', 2, 1, 3)",
      "4001"},
     "Anna 2: Pilsx1",
     {limitPassed}},
    {"LimitCountsTheCurrentSaleOnce", {"20000001", "4001", "[open]", "4001"}, "Anna 4: Pilsx2"},
    {"NoLimitIsNeverRefused", {"20000002", "4004", "999", "4003", "999"}, "Bert 17482.5: Sektx999 Weinx999"},
    {"PartySaleTakesPartyPrices",
     {"[Party]", "4001", "4002", "4004"},
     "Kasse 15.5 party: Pilsx1 Colax1 Sektx1"},
    {"PartySaleMovedToMemberAtNormalPrices",
     {"[Party]", "4001", "4001", "4003", "4002", "[Konto]", "20000002"},
     "Bert 10.5: Pilsx2 Weinx1 Colax1"},
    {"OldSaleRefusesChangesNextArticleStartsNewSale",
     {"4001", "[+61min]", "5", "4002"},
     "Kasse 2: Pilsx1; Kasse 1.5: Colax1",
     {tooLate}},
    {"DeletedLineLeavesTheTotal", {"4001", "4002", "4004", "[delete]"}, "Kasse 3.5: Pilsx1 Colax1"},
    {"OldSaleKeepsItsLines", {"4001", "[+61min]", "[delete]"}, "Kasse 2: Pilsx1", {tooLate}},
    {"CompletingAnEmptySaleDoesNothing", {"20000002", "[complete]"}, "Bert 0:"},
    {"CompletingShowsTheChange", {"4004", "[complete]"}, "Kasse 12.5 done: Sektx1", {}, "Zurück: 7.50 €"},
    {"CompletedSaleTakesNoMoreLines",
     {"4004", "[complete]", "4004"},
     "Kasse 12.5 done: Sektx1; Kasse 12.5: Sektx1",
     {},
     "Zurück: 7.50 €"},
};

// A line shows its article with the price of the sale: party or not.
struct LineText {
    bool party;
    const char* code;
    const char* shown;
};
inline const LineText lineTexts[] = {
    {false, "4001", "Pils (2.00)"},
    {true, "4001", "Pils (1.50)"},
    {true, "4002", "Cola (1.50)"},
    {true, "4004", "Sekt (12.50)"},
};

inline void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

} // namespace entry
