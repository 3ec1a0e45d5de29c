#pragma once
// Limits of the till's rules.

// The largest quantity of a sale line, a typed quantity or an order line; the
// numbers above it are article codes.
constexpr int maxQuantity = 999;
