#pragma once
// Reading comma- or semicolon-separated text field by field and record by
// record, pairing records with a header, and the quoted form the writer uses.
// A backslash takes the next character literally; a doubled quote is one quote.

#include "core/dynamicvar.h"
#include "core/stringarrays.h"
#include "core/strings.h"

#include <istream>

namespace vesk {

// Reads one field; returns true when a line end or the end of the input ended it
// (the end of the record), false when a separator did. The first ',' or ';' that
// separates is stored in *separator (0: not known yet) and is from then on the
// only separator. With a null separator both separate and nothing is stored.
bool readCsvField(std::istream& in, STRING& field, char* separator);

// Reads one record into fields and returns its separator (0 when none was seen).
// Empty fields between separators are kept; an empty last field is not.
char readCsvRecord(std::istream& in, ArrayOfStrings& fields, char separator = 0);

// Pairs names with values in order, appending (not looking up) each entry; names
// without a value get the empty text. Returns the smaller of the two counts.
int makeFieldSet(const ArrayOfStrings& names, const ArrayOfStrings& values, FieldSet& result);

// Reads one record and pairs it with names.
int readCsvFieldSet(std::istream& in, const ArrayOfStrings& names, FieldSet& result);

// The text in double quotes with '"' doubled, apostrophe and backslash escaped by
// a backslash, and carriage returns dropped: the form readCsvField reads back.
STRING csvQuote(const STRING& text);

} // namespace vesk
