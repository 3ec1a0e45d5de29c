#pragma once
// Abschluss: the year-end closing. Every sale, delivery and booking dated
// before the cut-off is deleted and folded into the articles' initial stock
// (BESTAND) and the accounts' initial balance (KONTOSTAND), so that every stock
// and every balance stays as it was. Money is summed in whole cents, and what
// amounts stored before the cent rule hold below a cent is folded as it stands.

#include "platform/db/session.h"

#include "core/strings.h"

#include <cstdint>
#include <functional>
#include <optional>

struct ClosingCounts {
    std::int64_t sales = 0;
    std::int64_t soldPieces = 0;
    std::int64_t deliveries = 0;
    std::int64_t deliveredPieces = 0;
    std::int64_t bookings = 0;
};

// Main rows (sales, deliveries, bookings) folded per step; the status shows after each.
inline constexpr int closingStepRows = 10000;

// 1 January of the year before that of now, 00:00.
double closingCutOff(double now);

// Cents of an amount, rounded half away from zero: 12.34 is 1234, -12.345 is -1235.
std::int64_t cents(double amount);

// Shown after each step with a status text and its detail; true stops the closing.
using ClosingProgress = std::function<bool(const vesk::STRING& text, const vesk::STRING& detail)>;

// Folds and deletes in one transaction: a failure or a stop leaves the
// database as it was. The counts once committed; none when stopped.
std::optional<ClosingCounts> closeYear(vesk::db::Database& database, double cutOff,
                                       const ClosingProgress& progress, int stepRows = closingStepRows);

// "Löschen aller Datensätze bis <cut-off>?"
vesk::STRING closingQuestion(double cutOff);
// The three lines of the report box.
vesk::STRING closingReport(const ClosingCounts& counts);
