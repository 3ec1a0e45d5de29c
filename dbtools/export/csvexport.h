#pragma once
// A whole data set as a CSV file.

#include "platform/db/dataset.h"
#include "platform/db/query.h"

#include "core/strings.h"

#include <functional>

namespace vesk {

// How texts reach the file: as the data set holds them, or encoded to UTF-8.
enum class CsvText { asStored, utf8 };

// Writes a header line of the lower-cased field names, then one line per record
// from the first: texts quoted (encoded as text asks), integers in decimal,
// booleans as 1 or 0, floating-point and currency values with six decimals,
// dates and times as "dd.MM.yyyy" and "hh:mm:ss", NULL as nothing. Lines end in
// CR LF. After each record, stop may end the export.
//
// The file replaces the target in one step when done. A field of another type
// raises "Unbekannter Typ"; the file then holds the records before it, as it does
// after any other error while reading. A file that cannot be written raises
// OpenWriteError (or WriteError when it fails later).
void exportCSV(db::DataSet& dataSet, const STRING& fileName, CsvText text,
               const std::function<bool(db::DataSet&)>& stop = {});

// The same file of a query started with Query::startAhead, each row written
// as the query reads it, so that the rows are read once. After stop returns
// true the query reads the rest of its rows without writing them.
void exportCSVWhileReading(db::Query& query, const STRING& fileName, CsvText text,
                           const std::function<bool()>& stop = {});

} // namespace vesk
