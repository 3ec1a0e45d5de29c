#pragma once
// The till's limits, in one place: every window and every rule reads them here.

#include <cmath>

namespace till {

// The largest quantity that can be typed, entered or ordered on one line.
inline constexpr int maxQuantity = 999;
// A sale stays open for an hour after it was started (in days).
inline constexpr double saleOpenFor = 1.0 / 24;
// The sales window's filter shows the sales of the last twelve hours (in days).
inline constexpr double salesShownFor = 0.5;
// The credit limit of an account that has none.
inline constexpr double noCreditLimit = -1;

// Money compared in whole cents, so that a sum that reaches the limit exactly passes.
inline bool exceedsLimit(double amount, double limit) {
    return std::llround(amount * 100) > std::llround(limit * 100);
}

// Whether an amount is a whole number of cents, up to what floating point adds to one.
inline bool isWholeCents(double amount) {
    const double scaled = amount * 100;
    return std::abs(scaled - std::round(scaled)) < 1e-6;
}

// An amount as the till stores it: rounded to the cent, half away from zero.
inline double roundedToCent(double amount) {
    return std::round(amount * 100) / 100;
}

} // namespace till
