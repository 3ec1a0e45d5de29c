/*
 * Turns rows into CSV lines, either from an open data set that exportCSV walks record by record,
 * or from a query as it reads ahead, through CsvFormat handed to writeWhileReading. Both paths
 * build the header from lower-cased column names, and both build each cell through appendValue,
 * which picks the text form by field type. Each line is built in a string and written whole, so a
 * throw inside a record leaves only complete lines in the file.
 */
#include "dbtools/export/csvexport.h"

#include "dbtools/export/rowfile.h"

#include "platform/db/datetext.h"

#include "core/charset.h"
#include "core/errors.h"
#include "core/safefile.h"

#include <charconv>
#include <string>
#include <vector>

namespace vesk {

namespace {

void appendText(std::string& line, const STRING& text) {
    line.append(text.c_str(), text.strlen());
}

// The text as csvQuote gives it, straight into the line: in quotes, quotes
// doubled, apostrophe and backslash behind a backslash, CR left out; in
// UTF-8 when asked, as encodeUTF8 makes it.
void appendQuoted(std::string& line, const STRING& text, CsvText encoding) {
    // Conversion is needed only when UTF-8 is asked for and the text is not UTF-8 already; bytes
    // below 0x80 are copied unchanged either way.
    const bool toUtf8 = encoding == CsvText::utf8 && text.getCharSet() != CHARSET_UTF8;
    line += '"';
    for (const char* p = text.c_str(); *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        switch (c) {
        case '"':
            line += "\"\"";
            break;
        case '\'':
            line += "\\'";
            break;
        case '\\':
            line += "\\\\";
            break;
        case '\r':
            break;
        default:
            if (toUtf8 && c >= 0x80) {
                char bytes[4];
                // One stored byte above 0x7F becomes several UTF-8 bytes, and the count that
                // putUtf8Char returns is how many are appended.
                line.append(bytes, putUtf8Char(bytes, encodeUtf8Char(ansiToUnicode(c))));
            } else {
                line += *p;
            }
        }
    }
    line += '"';
}

void appendNumber(std::string& line, int64_t value) {
    // 24 chars hold any int64_t in decimal: the widest, -9223372036854775808, takes 20.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    line.append(buffer, result.ptr);
}

void appendFixed(std::string& line, double value) {
    char buffer[400];
    // Six decimals in fixed form, so 2.5 gives 2.500000; 400 chars hold the widest double, whose
    // fixed form has 309 integer digits.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    line.append(buffer, result.ptr);
}

void appendDate(std::string& line, const db::Value& v, db::DisplayForm form) {
    char text[32];
    line.append(text, db::writeDisplayText(db::valueAsDateTime(v), form, text));
}

void appendValue(std::string& line, db::FieldType type, const db::Value& v, CsvText encoding) {
    switch (type) {
    case db::ftString:
    case db::ftMemo:
        appendQuoted(line, v.isText() ? v.text() : db::valueText(type, v), encoding);
        break;
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftLargeint:
        appendNumber(line, db::valueAsInteger(v));
        break;
    case db::ftBoolean:
        line += db::valueAsBoolean(v) ? '1' : '0';
        break;
    case db::ftFloat:
    case db::ftCurrency:
        appendFixed(line, db::valueAsFloat(v));
        break;
    case db::ftDate:
        appendDate(line, v, db::DisplayForm::date);
        break;
    case db::ftTime:
        appendDate(line, v, db::DisplayForm::time);
        break;
    case db::ftDateTime:
        appendDate(line, v, db::DisplayForm::dateTime);
        break;
    default:
        // Blobs and any other type end the export here, before the line is written, so the file
        // keeps only the lines before it.
        throw LibraryException("Unbekannter Typ");
    }
}

void writeRecords(db::DataSet& dataSet, ofstream& out, CsvText encoding,
                  const std::function<bool(db::DataSet&)>& stop) {
    std::vector<db::Field*> fields;
    std::string line;
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        fields.push_back(&dataSet.field(i));
        if (i) line += ',';
        appendText(line, STRING(dataSet.field(i).fieldName()).toLower());
    }
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
        line.clear();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i) line += ',';
            db::Value v = fields[i]->value();
            // A null value leaves the cell empty and never reaches appendValue, so a field of an
            // unknown type fails only at its first non-null value.
            if (!v.isNull()) appendValue(line, fields[i]->dataType(), v, encoding);
        }
        line += '\n';
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        // stop runs after its record is written: true at the first call leaves the header and one
        // record.
        if (stop && stop(dataSet)) break;
    }
}

// The lines of exportCSV from a query's rows.
class CsvFormat : public RowFormat {
public:
    explicit CsvFormat(CsvText encoding) : encoding(encoding) {}

    void begin(std::string& out, const std::vector<db::ColumnInfo>& columns) override {
        // begin runs again when the file is begun anew, so earlier types are dropped first; an
        // empty list also marks the first column, which needs no comma.
        types.clear();
        for (const db::ColumnInfo& column : columns) {
            if (!types.empty()) out += ',';
            appendText(out, STRING(column.name).toLower());
            types.push_back(column.type);
        }
        out += '\n';
    }

    void row(std::string& out, const ShownRow& values) override {
        for (size_t i = 0; i < types.size(); ++i) {
            if (i) out += ',';
            const db::Value& v = values[i];
            if (!v.isNull()) appendValue(out, types[i], v, encoding);
        }
        out += '\n';
    }

    void end(std::string&) override {}

private:
    CsvText encoding;
    std::vector<db::FieldType> types;
};

} // namespace

void exportCSVWhileReading(db::Query& query, const STRING& fileName, CsvText text,
                           const std::function<bool()>& stop) {
    CsvFormat format(text);
    writeWhileReading(query, fileName, format, StoppedFile::keepsTheRowsWritten, stop);
}

void exportCSV(db::DataSet& dataSet, const STRING& fileName, CsvText text,
               const std::function<bool(db::DataSet&)>& stop) {
    ofstream out(fileName, replaceThroughNewFile);
    // writeThenCommit commits also when writeRecords throws, so the records before the failing one
    // stay while the failure still reaches the caller.
    writeThenCommit([&] { writeRecords(dataSet, out, text, stop); }, [&] { out.commit(); });
}

} // namespace vesk
