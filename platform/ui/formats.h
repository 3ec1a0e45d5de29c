#pragma once
// The fixed German formats in which the programs show dates, times, numbers
// and money to people, and reading such texts back. A date-time is a day
// count since 30 December 1899 with the time of day as its fraction.

#include "core/strings.h"

namespace vesk::ui {

// The readers raise db::ConvertError (platform/db/datetext.h), whose message
// quotes the text, for a text that does not read as the value asked for.
struct Format {
    // "dd.MM.yyyy".
    static STRING date(double dateTime);
    // "hh:mm:ss".
    static STRING time(double dateTime);
    // "dd.MM.yyyy hh:mm:ss"; at midnight the date alone.
    static STRING dateTime(double dateTime);
    // Up to 15 significant digits, decimal comma, no grouping: "1234,5".
    static STRING number(double value);
    // Two places, grouped thousands and the euro sign: "1.234,50 €", "-3,00 €".
    static STRING currency(double value);

    // "d.M.yyyy" (day and month of one or two digits), blanks around allowed.
    static double toDate(const STRING& text);
    // "h:mm" or "h:mm:ss".
    static double toTime(const STRING& text);
    // A date, optionally followed by a blank and a time.
    static double toDateTime(const STRING& text);
    // A number with decimal comma, optional sign and exponent; no grouping.
    static double toNumber(const STRING& text);
};

} // namespace vesk::ui
