#pragma once
// The sale-entry benchmarks' database, filled with the raw SQLite C API on
// tables made from the shipped schema.

#include "core/datetime.h"
#include "platform/db/datetext.h"

#include "rawsqlite.h"
#include "saleentry.h"

#include <string>

namespace vesk::bench::sale {

// Articles in six groups with one code each; Kasse, Inventur and the members;
// the completed sales up to an hour ago, two minutes apart, each with its
// lines, a quarter of them on members; a few bookings between the accounts.
inline void fillDatabase(sqlite3* db, int sales) {
    static const char* const groups[] = {"Bier", "Wein", "Softdrinks", "Schnaps", "Snacks", "Kaffee"};
    run(db, "BEGIN");
    Raw article(db, "insert into ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, BESTAND, EINHEIT, EINKAUFSPREIS, "
                    "VERKAUFSPREIS, PARTYPREIS) values (?, ?, ?, 1000, 24, ?, ?, ?)");
    Raw code(db, "insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (?, ?, ?)");
    for (int a = 1; a <= articleCount; ++a) {
        article.bind(1, int64_t(a))
            .bind(2, "Artikel " + std::to_string(a))
            .bind(3, std::string(groups[a % 6]))
            .bind(4, price(a) / 2)
            .bind(5, price(a))
            .bind(6, price(a) - 0.25)
            .step();
        code.bind(1, int64_t(a)).bind(2, articleCode(a)).bind(3, int64_t(a)).step();
    }
    run(db, "insert into MITARBEITER (ID, CODE, NAME) values (1, NULL, 'Kasse'), (2, '1', 'Inventur')");
    Raw account(db,
                "insert into MITARBEITER (ID, CODE, NAME, KONTOSTAND, MAX_KREDIT) values (?, ?, ?, 0, ?)");
    for (int m = firstMemberId; m < firstMemberId + memberCount; ++m)
        account.bind(1, int64_t(m))
            .bind(2, memberCode(m))
            .bind(3, "Mitglied " + std::to_string(m))
            .bind(4, memberLimit)
            .step();
    Raw sale(db, "insert into VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) "
                 "values (?, ?, ?, ?, ?, 1)");
    Raw line(db, "insert into VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) values (?, ?, ?, ?)");
    const double now = vesk::Clock::nowDays();
    int64_t lineId = 0;
    for (int s = 1; s <= sales; ++s) {
        double total = 0;
        for (int l = 0; l < linesPerSale; ++l) {
            int a = (s * 7 + l * 13) % articleCount + 1;
            line.bind(1, ++lineId).bind(2, int64_t(s)).bind(3, int64_t(a)).bind(4, int64_t(1 + l)).step();
            total += price(a) * (1 + l);
        }
        sale.bind(1, int64_t(s))
            .bind(2, vesk::db::isoText(now - (sales - s + 30) * twoMinutes))
            .bind(3, total)
            .bind(4, int64_t(s % 4 == 0 ? member(s) : kasseId))
            .bind(5, int64_t(s % 10 == 0))
            .step();
    }
    Raw booking(db,
                "insert into BUCHUNG (ID, DATUM, SOLL_KONTO, HABEN_KONTO, BETRAG) values (?, ?, ?, ?, ?)");
    for (int b = 1; b <= bookingCount; ++b)
        booking.bind(1, int64_t(b))
            .bind(2, vesk::db::isoText(now - (bookingCount - b + 1) * oneHour))
            .bind(3, int64_t(member(b)))
            .bind(4, int64_t(kasseId))
            .bind(5, (b % 100) * 0.5)
            .step();
    run(db, "COMMIT");
    run(db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

} // namespace vesk::bench::sale
