#pragma once
// Records of a data set as XML elements.

#include "platform/db/dataset.h"

#include "xml/element.h"

#include "core/strings.h"

#include <functional>
#include <memory>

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

} // namespace vesk
