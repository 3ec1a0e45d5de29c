/*
 * Closes a year by folding every sale, delivery and booking dated before a cut-off into the
 * articles' stock and the accounts' balances, then deleting those rows. closeYear opens one
 * transaction and runs Closing's three folds in turn. Each fold prepares its statements first;
 * inSteps then walks the parent table in ascending ID order, in slices of at most stepRows rows,
 * and sets the same ID range on every statement before each slice is summed and deleted. Piece and
 * cent sums gather in Closing's maps across all folds, and updateStock and updateBalances write
 * them only after all three folds finish, just before the commit.
 */
#include "apps/kasse/till/Abschluss.h"

#include "apps/kasse/till/Rules.h"

#include "platform/db/datetext.h"
#include "platform/db/driver.h"
#include "platform/db/query.h"

#include "core/charset.h"
#include "core/numbers.h"
#include "core/sorted.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace vesk;

namespace {

// The rows of one step: after the last ID of the step before, up to this step's
// last, and older than the cut-off. The first step starts below every 32-bit ID.
const STRING afterStep = "ID > cast(:after as bigint)";
// Every statement built on this needs its after and last set by inSteps and its endDate set by
// setCutOff before it runs.
const STRING inStep = afterStep + " and ID <= :last and DATUM < :endDate";

// The state of one closing: the statements of the fold now running, and the sums that all folds
// add to and that only updateStock and updateBalances read.
class Closing {
public:
    Closing(const db::Database& database, double cutOff, const ClosingProgress& progress, int stepRows)
        : databaseName(database.databaseName()), cutOff(cutOff), progress(progress), stepRows(stepRows) {}

    bool foldSales();
    bool foldDeliveries();
    bool foldBookings();
    // BESTAND less the sold and plus the delivered pieces, NULL as 0.
    void updateStock();
    // KONTOSTAND plus the folded cents, NULL as 0.
    void updateBalances();

    // Main rows are added by inSteps and pieces by the fold steps; closeYear returns a copy only
    // after the commit.
    ClosingCounts counts;

private:
    db::Query& statement(const STRING& sql);
    db::Query& stepStatement(const STRING& sql);
    bool inSteps(const char* table, std::int64_t& folded, const char* status,
                 const std::function<STRING()>& detail, const std::function<void()>& foldStep);
    std::int64_t addPieces(db::Query& lines, int sign);
    void addMoney(int account, double amount, std::int64_t count);

    STRING databaseName;
    double cutOff;
    const ClosingProgress& progress;
    int stepRows;
    // Whole cents per MITARBEITER id, summed as integers across sales and bookings so that no
    // rounding builds up.
    PairMap<int, std::int64_t> money;
    // What amounts finer than a cent, kept from before the till refused them, add below the cent.
    PairMap<int, double> belowCent;
    // Per article id, the sold pieces less the delivered ones; updateStock subtracts this from
    // BESTAND.
    PairMap<int, std::int64_t> pieces;
    // The statements of the movements being folded; each takes the range of every step.
    std::vector<std::unique_ptr<db::Query>> stepStatements;
};

db::Query& Closing::statement(const STRING& sql) {
    // Each statement lives behind a unique_ptr, so the reference handed back stays valid when
    // later push_backs grow the vector.
    auto query = std::make_unique<db::Query>();
    query->setDatabaseName(databaseName);
    query->setSQL(sql);
    stepStatements.push_back(std::move(query));
    return *stepStatements.back();
}

// Older versions stored some days alone ('2024-01-01'), which as text sorts
// before the same day's midnight in full form: a cut-off at midnight is given
// as the day alone, which neither form of that day is below.
void setCutOff(db::Query& query, double cutOff) {
    db::Param& endDate = query.paramByName("endDate");
    if (cutOff == std::floor(cutOff))
        endDate.setAsDate(cutOff);
    else
        endDate.setAsDateTime(cutOff);
}

db::Query& Closing::stepStatement(const STRING& sql) {
    db::Query& query = statement(sql);
    setCutOff(query, cutOff);
    return query;
}

// The steps follow the primary key, so each one reads, sums and deletes a
// bounded part through the key and the lines' index.
bool Closing::inSteps(const char* table, std::int64_t& folded, const char* status,
                      const std::function<STRING()>& detail, const std::function<void()>& foldStep) {
    // Finds the next step: how many of the next stepRows or fewer old rows after :after there are,
    // in ID order, and the highest of their IDs, which becomes :last. This query is stored in
    // stepStatements too, which is why the loop below skips it by pointer.
    db::Query& next =
        statement(STRING("select count(*), max(ID) from (select ID from ") + table + " where " + afterStep +
                  " and DATUM < :endDate order by ID limit " + decimal(stepRows) + ") part");
    setCutOff(next, cutOff);
    // Starting at the lowest bigint puts every possible ID after it, so the first step takes the
    // lowest old rows.
    std::int64_t after = std::numeric_limits<std::int64_t>::min();
    for (;;) {
        next.paramByName("after").setAsLargeInt(after);
        next.open();
        const std::int64_t rows = next.field(0).asLargeInt();
        const std::int64_t last = next.field(1).asLargeInt();
        next.close();
        // A count of 0 means no old row is left past after. For example, stepRows 10000 and old
        // IDs 1 to 25000 give steps ending at 10000, 20000 and 25000, and the fourth count is 0.
        if (rows == 0) break;
        // Every statement of this fold gets the same range, so the lines, the totals and the
        // deletes all cover exactly the rows just counted.
        for (const auto& query : stepStatements)
            if (query.get() != &next) {
                query->paramByName("after").setAsLargeInt(after);
                query->paramByName("last").setAsLargeInt(last);
            }
        foldStep();
        folded += rows;
        after = last;
        // Progress is reported once the step is fully done; a true answer ends the fold with
        // false, and closeYear then rolls back.
        if (progress(status, detail())) return false;
    }
    // Cleared so that the next fold's inSteps sets ranges only on that fold's own statements.
    stepStatements.clear();
    return true;
}

std::int64_t Closing::addPieces(db::Query& lines, int sign) {
    std::int64_t total = 0;
    for (lines.open(); !lines.eof(); lines.next()) {
        const std::int64_t sum = lines.field(1).asLargeInt();
        // sign is +1 for sales and -1 for deliveries. The returned total ignores the sign and
        // counts pieces for the report.
        pieces[lines.field(0).asInteger()].value += sign * sum;
        total += sum;
    }
    lines.close();
    return total;
}

// The balance adds each amount as stored: whole cents are summed exactly, the
// part of a finer amount below its cent is kept as it is.
void Closing::addMoney(int account, double amount, std::int64_t count) {
    // Worked example: if isWholeCents refuses 2.004 with a count of 3, whole is llround(200.4) =
    // 200, money gains 600 cents, and belowCent gains 0.004 × 3 = 0.012.
    const std::int64_t whole = cents(amount);
    money[account].value += whole * count;
    if (!till::isWholeCents(amount))
        belowCent[account].value += (amount - static_cast<double>(whole) / 100) * static_cast<double>(count);
}

bool Closing::foldSales() {
    // A step's lines are found only through their parent VERKAUF rows in the step's range.
    db::Query& lines = stepStatement("select ARTIKEL, sum(MENGE) from VERKAUF_ARTIKEL where VERKAUF in "
                                     "(select ID from VERKAUF where " +
                                     inStep + ") group by ARTIKEL");
    db::Query& deleteLines = stepStatement("delete from VERKAUF_ARTIKEL where VERKAUF in "
                                           "(select ID from VERKAUF where " +
                                           inStep + ")");
    // Equal totals of an account are rounded once and counted.
    db::Query& totals = stepStatement("select MITARBEITER, GESAMTPREIS, count(*) from VERKAUF where " +
                                      inStep + " group by MITARBEITER, GESAMTPREIS");
    db::Query& deleteSales = stepStatement("delete from VERKAUF where " + inStep);
    return inSteps(
        "VERKAUF", counts.sales, "Verkäufe"_ansi,
        [this] { return decimal(counts.sales) + "/" + decimal(counts.soldPieces) + " gelöscht."_ansi; },
        [&] {
            // The order matters: both line statements find their rows through VERKAUF, so deleting
            // the sales first would leave those lines unread and undeleted.
            counts.soldPieces += addPieces(lines, 1);
            deleteLines.execSQL();
            // Each account and total comes once with its count, so three sales of 4.50 by one
            // account add 450 cents times 3.
            for (totals.open(); !totals.eof(); totals.next())
                addMoney(totals.field(0).asInteger(), totals.field(1).asFloat(),
                         totals.field(2).asLargeInt());
            totals.close();
            deleteSales.execSQL();
        });
}

bool Closing::foldDeliveries() {
    db::Query& lines = stepStatement("select ARTIKEL, sum(MENGE) from LIEFERUNG_ARTIKEL where LIEFERUNG in "
                                     "(select ID from LIEFERUNG where " +
                                     inStep + ") group by ARTIKEL");
    db::Query& deleteLines = stepStatement("delete from LIEFERUNG_ARTIKEL where LIEFERUNG in "
                                           "(select ID from LIEFERUNG where " +
                                           inStep + ")");
    db::Query& deleteDeliveries = stepStatement("delete from LIEFERUNG where " + inStep);
    return inSteps(
        "LIEFERUNG", counts.deliveries, "Lieferungen",
        [this] {
            return decimal(counts.deliveries) + "/" + decimal(counts.deliveredPieces) + " gelöscht."_ansi;
        },
        [&] {
            // Delivered pieces enter pieces negatively, so updateStock's subtraction raises
            // BESTAND; deliveries move no money.
            counts.deliveredPieces += addPieces(lines, -1);
            deleteLines.execSQL();
            deleteDeliveries.execSQL();
        });
}

bool Closing::foldBookings() {
    db::Query& amounts =
        stepStatement("select SOLL_KONTO, HABEN_KONTO, BETRAG, count(*) from BUCHUNG where " + inStep +
                      " group by SOLL_KONTO, HABEN_KONTO, BETRAG");
    db::Query& deleteBookings = stepStatement("delete from BUCHUNG where " + inStep);
    return inSteps(
        "BUCHUNG", counts.bookings, "Buchungen",
        [this] { return decimal(counts.bookings) + " gelöscht."_ansi; },
        [&] {
            for (amounts.open(); !amounts.eof(); amounts.next()) {
                const double amount = amounts.field(2).asFloat();
                const std::int64_t count = amounts.field(3).asLargeInt();
                // The SOLL_KONTO account loses the amount and the HABEN_KONTO account gains it,
                // both times the count. A booking of 10.00 from account 3 to account 5 adds -1000
                // cents to 3 and +1000 cents to 5.
                addMoney(amounts.field(0).asInteger(), -amount, count);
                addMoney(amounts.field(1).asInteger(), amount, count);
            }
            amounts.close();
            deleteBookings.execSQL();
        });
}

// Runs one update per article in pieces; an id with no ARTIKEL row matches nothing. For example, 5
// sold and 12 delivered of one article leave -7 there, so its BESTAND rises by 7.
void Closing::updateStock() {
    db::Query update;
    update.setDatabaseName(databaseName);
    update.setSQL("update ARTIKEL set BESTAND = coalesce(BESTAND, 0) - :pieces where ID = :id");
    for (unsigned i = 0; i < pieces.size(); ++i) {
        update.paramByName("pieces").setAsLargeInt(pieces.elementAt(i).value);
        update.paramByName("id").setAsInteger(pieces.elementAt(i).key);
        update.execSQL();
    }
}

// addMoney always touches money for an account before belowCent, so every belowCent key is also in
// money, and walking money alone misses no remainder.
void Closing::updateBalances() {
    db::Query update;
    update.setDatabaseName(databaseName);
    update.setSQL("update MITARBEITER set KONTOSTAND = coalesce(KONTOSTAND, 0) + :amount where ID = :id");
    for (unsigned i = 0; i < money.size(); ++i) {
        const int account = money.elementAt(i).key;
        const int finer = belowCent.findElement(account);
        // The double nearest to the amount in cents, and what lies below them.
        double amount = static_cast<double>(money.elementAt(i).value) / 100;
        if (finer >= 0) amount += belowCent.elementAt(static_cast<unsigned>(finer)).value;
        update.paramByName("amount").setAsFloat(amount);
        update.paramByName("id").setAsInteger(account);
        update.execSQL();
    }
}

} // namespace

// Only the year of now counts: any moment in year Y gives 1 January of Y-1.
double closingCutOff(double now) {
    db::CivilTime cutOff;
    cutOff.year = db::decodeDayCount(now).year - 1;
    cutOff.month = 1;
    cutOff.day = 1;
    return db::encodeDayCount(cutOff);
}

std::int64_t cents(double amount) {
    // std::llround rounds halves away from zero, which gives the header's -12.345 to -1235.
    return std::llround(amount * 100);
}

std::optional<ClosingCounts> closeYear(db::Database& database, double cutOff, const ClosingProgress& progress,
                                       int stepRows) {
    Closing closing(database, cutOff, progress, stepRows);
    database.startTransaction();
    try {
        // The || short-circuits, so a stop in one fold skips the later folds, and the rollback
        // restores everything already deleted.
        if (!closing.foldSales() || !closing.foldDeliveries() || !closing.foldBookings()) {
            database.rollback();
            return std::nullopt;
        }
        // These run only after all three folds, because each fold adds to the same maps.
        closing.updateStock();
        closing.updateBalances();
        database.commit();
    } catch (...) {
        // Any exception from a fold or an update rolls everything back and is passed on unchanged.
        database.rollback();
        throw;
    }
    // Reached only after a commit; a stop or a failure never flushes.
    database.connection().flush();
    return closing.counts;
}

STRING closingQuestion(double cutOff) {
    return "Löschen aller Datensätze bis "_ansi + db::dateTimeText(cutOff) + "?";
}

STRING closingReport(const ClosingCounts& counts) {
    return decimal(counts.sales) + "/" + decimal(counts.soldPieces) + " Verkäufe/Artikel gelöscht.\n"_ansi +
           decimal(counts.deliveries) + "/" + decimal(counts.deliveredPieces) +
           " Lieferungen/Artikel  gelöscht.\n"_ansi + decimal(counts.bookings) + " Buchungen gelöscht."_ansi;
}
