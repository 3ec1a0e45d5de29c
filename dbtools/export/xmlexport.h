#pragma once
// Records of a data set as XML elements.

#include "platform/db/dataset.h"
#include "platform/db/query.h"

#include "xml/element.h"

#include "core/strings.h"

#include <functional>
#include <memory>
#include <string>

namespace vesk {

// The current record as an element named recordTag. Each field gives an
// attribute named after it (lower-cased, and made a valid XML name that is
// unique within the record): floating-point and currency values with
// `precision` decimals (an exact 0 as "0"), a date-time whose day part is 0 as
// its time alone, every other type as its text. A memo field becomes a child
// element holding its text as CDATA.
std::unique_ptr<xml::Any> recordToXml(db::DataSet& dataSet, const STRING& recordTag, int precision);

// An element named tableTag holding recordToXml of every record from the
// first; the data set is left at its end.
std::unique_ptr<xml::Any> datasetToXml(db::DataSet& dataSet, const STRING& tableTag, const STRING& recordTag,
                                       int precision);

// The text of xml::makeXmlDocument(*datasetToXml(...), tableTag, "") handed to
// `write` piece by piece as the records are read, so that no tree of the whole
// data set is held. Before each record `stop` may end the document; it is then
// incomplete and the result is false.
bool writeDatasetXml(db::DataSet& dataSet, const STRING& tableTag, const STRING& recordTag, int precision,
                     const std::function<void(const STRING&)>& write, const std::function<bool()>& stop = {});

// The same document of a query started with Query::startAhead, written to
// fileName as the query reads its rows (so that they are read once), each
// piece as the bytes encode gives for it. After each record stop may end the
// export: when rows follow, no file is written and the result is false; the
// query still reads the rest of its rows. A file that cannot be written
// raises OpenWriteError before any row is read.
bool exportXMLWhileReading(db::Query& query, const STRING& fileName, const STRING& tableTag,
                           const STRING& recordTag, int precision,
                           const std::function<std::string(const STRING&)>& encode,
                           const std::function<bool()>& stop = {});

} // namespace vesk
