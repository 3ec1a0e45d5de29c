#pragma once
// Day counts (days since 30 December 1899, the time of day as fraction) and
// their texts: the engines' ISO-8601 storage form and the fixed German form
// in which field values read as text ("dd.MM.yyyy", "hh:mm:ss").

#include "platform/db/errors.h"

#include "core/strings.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::db {

struct CivilTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The value rounded to the millisecond and split into its calendar parts.
CivilTime decodeDayCount(double days);
double encodeDayCount(const CivilTime& parts);

// "YYYY-MM-DD HH:MM:SS.SSS".
std::string isoText(double days);
// The same text into out (room for isoTextRoom bytes, a NUL after the text); returns its length.
constexpr size_t isoTextRoom = 48;
size_t writeIsoText(double days, char* out);
// "YYYY-MM-DD", the day alone.
std::string isoDateText(double days);
// Reads "YYYY-MM-DD", optionally followed by " " or "T" and "HH:MM", ":SS" and a
// fraction of any length, or a time alone "HH:MM[:SS[.f]]". False when it is neither.
bool parseIsoText(const char* text, size_t length, double& days);

enum class DisplayForm { date, time, dateTime };
// Writes the text of dateText, timeText or dateTimeText into out (room for 32
// bytes) and returns its length.
size_t writeDisplayText(double days, DisplayForm form, char* out);

// "dd.MM.yyyy".
STRING dateText(double days);
// "hh:mm:ss".
STRING timeText(double days);
// "dd.MM.yyyy hh:mm:ss"; at midnight the date alone, on 30.12.1899 the time alone.
STRING dateTimeText(double days);

// "d.M.yyyy", optionally followed by a blank and "h:mm" or "h:mm:ss"; blanks
// around are allowed. Raises ConvertError for anything else.
double textToDateTime(const STRING& text);
// "h:mm" or "h:mm:ss".
double textToTime(const STRING& text);

} // namespace vesk::db
