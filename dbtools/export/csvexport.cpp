#include "dbtools/export/csvexport.h"

#include "platform/db/datetext.h"

#include "core/charset.h"
#include "core/errors.h"
#include "core/safefile.h"

#include <charconv>
#include <exception>
#include <memory>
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
                line.append(bytes, putUtf8Char(bytes, encodeUtf8Char(ansiToUnicode(c))));
            } else {
                line += *p;
            }
        }
    }
    line += '"';
}

void appendNumber(std::string& line, int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    line.append(buffer, result.ptr);
}

void appendFixed(std::string& line, double value) {
    char buffer[400];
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
            if (!v.isNull()) appendValue(line, fields[i]->dataType(), v, encoding);
        }
        line += '\n';
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        if (stop && stop(dataSet)) break;
    }
}

// Writes the rows as the query reads them. When the columns come again, the
// file is begun anew and gets as many rows as it had, without asking stop.
class RowWriter : public db::RowReader {
public:
    RowWriter(const STRING& fileName, CsvText encoding, const std::function<bool()>& stop)
        : fileName(fileName), encoding(encoding), stop(stop) {}

    void begin(const std::vector<db::ColumnInfo>& columns) override {
        again = out != nullptr;
        limit = stopped ? written : -1;
        out.reset();
        out = std::make_unique<ofstream>(fileName, replaceThroughNewFile);
        written = 0;
        stopped = false;
        shown.clear();
        types.clear();
        // As the data set's fields: one for each column with a name.
        line.clear();
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].name.isEmpty()) continue;
            if (!shown.empty()) line += ',';
            appendText(line, STRING(columns[i].name).toLower());
            shown.push_back(i);
            types.push_back(columns[i].type);
        }
        line += '\n';
        out->write(line.data(), static_cast<std::streamsize>(line.size()));
    }

    void row(const std::vector<db::Value>& values) override {
        if (stopped) return;
        line.clear();
        for (size_t i = 0; i < shown.size(); ++i) {
            if (i) line += ',';
            const db::Value& v = values[shown[i]];
            if (!v.isNull()) appendValue(line, types[i], v, encoding);
        }
        line += '\n';
        out->write(line.data(), static_cast<std::streamsize>(line.size()));
        ++written;
        stopped = again ? written == limit : stop && stop();
    }

    void commit() {
        if (out) out->commit();
    }

private:
    STRING fileName;
    CsvText encoding;
    std::function<bool()> stop;
    std::unique_ptr<ofstream> out;
    std::vector<size_t> shown;
    std::vector<db::FieldType> types;
    std::string line;
    int64_t written = 0;
    int64_t limit = -1;
    bool stopped = false;
    bool again = false;
};

// Keeps what was written before the failure, as the export's contract says.
template <class Write, class Commit>
void writeThenCommit(Write write, Commit commit) {
    try {
        write();
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        try {
            commit();
        } catch (const LibraryException&) {
        }
        std::rethrow_exception(failure);
    }
    commit();
}

} // namespace

void exportCSVWhileReading(db::Query& query, const STRING& fileName, CsvText text,
                           const std::function<bool()>& stop) {
    RowWriter writer(fileName, text, stop);
    writeThenCommit([&] { query.readAhead(writer); }, [&] { writer.commit(); });
}

void exportCSV(db::DataSet& dataSet, const STRING& fileName, CsvText text,
               const std::function<bool(db::DataSet&)>& stop) {
    ofstream out(fileName, replaceThroughNewFile);
    writeThenCommit([&] { writeRecords(dataSet, out, text, stop); }, [&] { out.commit(); });
}

} // namespace vesk
