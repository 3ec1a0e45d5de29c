/*
 * Turns the records of a data set into XML in two ways that must give the same text. One builds a
 * tree of xml::Any elements through record. The other streams text through Document, whose
 * writeRecord repeats record's choices and the tree writer's layout. Attribute names are worked
 * out once per data set by attributeNames. writeDatasetXml drives Document over a DataSet, and
 * XmlFormat drives the same Document from writeWhileReading's row callbacks, appending each
 * encoded piece to the text it is handed.
 */
#include "dbtools/export/xmlexport.h"

#include "dbtools/export/rowfile.h"

#include "platform/db/datetext.h"

#include "xml/markup.h"

#include "core/numbers.h"

#include <cctype>
#include <cmath>
#include <utility>
#include <vector>

namespace vesk {

namespace {

// Besides ASCII letters and "_", bytes from 0xC0 up count as letters except two excluded values,
// so accented letters in single-byte names are kept.
bool nameLetter(unsigned char c) {
    return std::isalpha(c) || c == '_' || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

// Digits, "-" and "." are allowed only after the first character; xmlName checks the first
// character separately with nameLetter.
bool nameChar(unsigned char c) {
    return nameLetter(c) || std::isdigit(c) || c == '-' || c == '.';
}

// The lower-cased field name as an XML name: other characters become "_", a
// name that starts with none of a letter and "_" gets one in front.
STRING xmlName(const STRING& fieldName) {
    STRING lower = fieldName;
    lower.toLower();
    STRING name;
    for (unsigned i = 0; i < lower.strlen(); ++i) {
        auto c = static_cast<unsigned char>(lower[i]);
        name += nameChar(c) ? static_cast<char>(c) : '_';
    }
    // For example, "1st" becomes "_1st" and an empty field name becomes "_".
    if (name.isEmpty() || !nameLetter(static_cast<unsigned char>(name[0]))) name = "_" + name;
    return name;
}

std::vector<STRING> attributeNames(const std::vector<STRING>& fieldNames) {
    std::vector<STRING> names;
    for (const STRING& fieldName : fieldNames) {
        STRING base = xmlName(fieldName);
        STRING name = base;
        // Tries base, then base_2, base_3 and so on against every name given so far. Fields ID, id
        // and id_2 become id, id_2 and id_2_2: the third one's base "id_2" is already taken by the
        // second field.
        for (int n = 2;; ++n) {
            bool taken = false;
            for (const STRING& other : names)
                taken = taken || other == name;
            if (!taken) break;
            name = base + "_" + decimal(n);
        }
        names.push_back(name);
    }
    return names;
}

std::vector<STRING> attributeNames(db::DataSet& dataSet) {
    std::vector<STRING> fieldNames;
    for (int i = 0; i < dataSet.fieldCount(); ++i)
        fieldNames.push_back(dataSet.field(i).fieldName());
    return attributeNames(fieldNames);
}

std::unique_ptr<xml::Any> record(db::DataSet& dataSet, const std::vector<STRING>& names, const STRING& tag,
                                 int precision) {
    auto element = std::make_unique<xml::Any>(tag);
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        const db::Field& f = dataSet.field(i);
        const STRING& name = names[static_cast<size_t>(i)];
        switch (f.dataType()) {
        case db::ftFloat:
        case db::ftCurrency:
            // An exact 0 comes out as "0" rather than with decimals, as the tests show.
            element->setStringAttribute(name, formatFloat(f.asFloat(), 0, precision, 0));
            break;
        case db::ftDateTime: {
            double days = f.asDateTime();
            // A day part that truncates to 0 gives only the time, from timeText; any other day
            // part keeps the field's full text.
            element->setStringAttribute(name, std::trunc(days) != 0 ? f.asString() : db::timeText(days));
            break;
        }
        case db::ftMemo: {
            // The memo child is named like the attribute would be, and its text goes into a CDATA
            // node instead of an attribute value.
            std::unique_ptr<xml::Element> child = std::make_unique<xml::Any>(name);
            std::unique_ptr<xml::Element> text = std::make_unique<xml::CData>(f.asString());
            child->addObject(text, true);
            element->addObject(child, true);
            break;
        }
        default:
            element->setStringAttribute(name, f.asString());
            break;
        }
    }
    return element;
}

} // namespace

std::unique_ptr<xml::Any> recordToXml(db::DataSet& dataSet, const STRING& recordTag, int precision) {
    // Works out the names on each call; datasetToXml works them out once for all records.
    return record(dataSet, attributeNames(dataSet), recordTag, precision);
}

std::unique_ptr<xml::Any> datasetToXml(db::DataSet& dataSet, const STRING& tableTag, const STRING& recordTag,
                                       int precision) {
    auto table = std::make_unique<xml::Any>(tableTag);
    std::vector<STRING> names = attributeNames(dataSet);
    // Starts from first(), so the data set's earlier position does not matter.
    for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
        std::unique_ptr<xml::Element> child = record(dataSet, names, recordTag, precision);
        table->addObject(child, true);
    }
    return table;
}

namespace {

// The text of one record as record() and the tree's writing would give it:
// the attributes in field order, then a child per memo field. Values are the
// record's, one for each type.
template <class Values>
void writeRecord(std::string& out, const std::vector<STRING>& names, const std::vector<db::FieldType>& types,
                 const Values& values, const STRING& tag, int precision) {
    // Each item of Values must give a db::Value, so a vector of values and a ShownRow both fit.
    // Attributes are written in field order and memo fields are kept back, which matches record,
    // where memos become children after the attributes.
    out += '<';
    xml::appendXmlName(out, tag);
    std::vector<size_t> memos;
    for (size_t i = 0; i < types.size(); ++i) {
        const db::Value& v = values[i];
        auto attribute = [&](const STRING& value) {
            out += ' ';
            xml::appendXmlAttribute(out, names[i], value);
        };
        switch (types[i]) {
        case db::ftFloat:
        case db::ftCurrency:
            attribute(formatFloat(db::valueAsFloat(v), 0, precision, 0));
            break;
        case db::ftDateTime: {
            double days = db::valueAsDateTime(v);
            attribute(std::trunc(days) != 0 ? db::valueText(types[i], v) : db::timeText(days));
            break;
        }
        case db::ftMemo:
            memos.push_back(i);
            break;
        default:
            attribute(db::valueText(types[i], v));
            break;
        }
    }
    // Without memos the record uses the empty-element form "<tag ... />".
    if (memos.empty()) {
        out += " />";
        return;
    }
    // Memo children are on their own lines, separated by line feeds, and the closing tag follows
    // on a new line.
    out += ">\n";
    for (size_t i : memos) {
        if (i != memos.front()) out += '\n';
        const STRING& name = names[i];
        out += '<';
        xml::appendXmlName(out, name);
        out += '>';
        xml::appendCDataSection(out, db::valueText(types[i], values[i]));
        out += "</";
        xml::appendXmlName(out, name);
        out += '>';
    }
    out += "\n</";
    xml::appendXmlName(out, tag);
    out += '>';
}

// Records go to `write` in pieces of about this size.
constexpr size_t pieceSize = 64 * 1024;

// The container writer's layout of a root whose children are all elements: the
// opening tag and a line feed, the children one a line, a line feed and the
// closing tag; without children the empty-element form.
class Document {
public:
    Document(const STRING& tableTag, const STRING& recordTag, int precision,
             std::function<void(const STRING&)> write)
        : tableTag(tableTag), recordTag(recordTag), precision(precision), write(std::move(write)) {}

    // Resets names, buffer and the empty flag so the same Document can begin again, then writes
    // the prolog at once.
    void begin(const std::vector<STRING>& fieldNames, std::vector<db::FieldType> fieldTypes) {
        names = attributeNames(fieldNames);
        types = std::move(fieldTypes);
        piece.clear();
        empty = true;
        write(xml::makeXmlProlog(tableTag, STRING()));
    }

    template <class Values> void record(const Values& values) {
        // The table's opening tag is written only with the first record; without records end
        // writes the empty-element form. Records after the first are separated from the one before
        // by a line feed.
        if (empty) {
            write("<" + tableTag + ">\n");
        } else {
            piece += '\n';
        }
        writeRecord(piece, names, types, values, recordTag, precision);
        // Hands the buffer over once it reaches pieceSize, so a piece can be larger than pieceSize
        // by up to one record.
        if (piece.size() >= pieceSize) flush();
        empty = false;
    }

    void flush() {
        if (!piece.empty()) write(STRING(piece.c_str()));
        piece.clear();
    }

    // Flushes any buffered records before the closing tag so the text keeps its order.
    void end() {
        flush();
        write(empty ? "<" + tableTag + " />" : "\n</" + tableTag + ">");
    }

private:
    STRING tableTag;
    STRING recordTag;
    int precision;
    std::function<void(const STRING&)> write;
    std::vector<STRING> names;
    std::vector<db::FieldType> types;
    std::string piece;
    bool empty = true;
};

// The document's pieces as the bytes encode gives for each.
class XmlFormat : public RowFormat {
public:
    // The lambda writes through out, which each callback sets before it calls into document,
    // because each call can pass a different text.
    XmlFormat(const STRING& tableTag, const STRING& recordTag, int precision,
              const std::function<std::string(const STRING&)>& encode)
        : document(tableTag, recordTag, precision,
                   [this, encode](const STRING& piece) { *out += encode(piece); }) {}

    void begin(std::string& text, const std::vector<db::ColumnInfo>& columns) override {
        out = &text;
        std::vector<STRING> names;
        std::vector<db::FieldType> types;
        for (const db::ColumnInfo& column : columns) {
            names.push_back(column.name);
            types.push_back(column.type);
        }
        document.begin(names, std::move(types));
    }

    void row(std::string& text, const ShownRow& values) override {
        out = &text;
        document.record(values);
    }

    void end(std::string& text) override {
        out = &text;
        document.end();
    }

private:
    // Null until begin; the document writes nothing before begin sets it.
    std::string* out = nullptr;
    Document document;
};

} // namespace

bool writeDatasetXml(db::DataSet& dataSet, const STRING& tableTag, const STRING& recordTag, int precision,
                     const std::function<void(const STRING&)>& write, const std::function<bool()>& stop) {
    Document document(tableTag, recordTag, precision, write);
    std::vector<STRING> names;
    std::vector<db::FieldType> types;
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        names.push_back(dataSet.field(i).fieldName());
        types.push_back(dataSet.field(i).dataType());
    }
    document.begin(names, types);
    // One vector of values is reused for every record and refilled from the fields each time.
    std::vector<db::Value> values(types.size());
    for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
        // stop is asked before every record, including the first. When it ends the export, the
        // records buffered so far are still handed to write, but the closing tag is not.
        if (stop && stop()) {
            document.flush();
            return false;
        }
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = dataSet.field(static_cast<int>(i)).value();
        document.record(values);
    }
    document.end();
    return true;
}

bool exportXMLWhileReading(db::Query& query, const STRING& fileName, const STRING& tableTag,
                           const STRING& recordTag, int precision,
                           const std::function<std::string(const STRING&)>& encode,
                           const std::function<bool()>& stop) {
    XmlFormat format(tableTag, recordTag, precision, encode);
    // StoppedFile::isNotWritten gives the behaviour the header describes: after a stop while rows
    // remain, no file is written.
    return writeWhileReading(query, fileName, format, StoppedFile::isNotWritten, stop);
}

} // namespace vesk
