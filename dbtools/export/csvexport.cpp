#include "dbtools/export/csvexport.h"

#include "platform/db/datetext.h"

#include "core/charset.h"
#include "core/errors.h"
#include "core/safefile.h"

#include <charconv>
#include <exception>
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

void appendValue(std::string& line, const db::Field& field, const db::Value& v, CsvText encoding) {
    switch (field.dataType()) {
    case db::ftString:
    case db::ftMemo:
        appendQuoted(line, v.isText() ? v.text() : field.textOf(v), encoding);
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
            if (!v.isNull()) appendValue(line, *fields[i], v, encoding);
        }
        line += '\n';
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        if (stop && stop(dataSet)) break;
    }
}

} // namespace

void exportCSV(db::DataSet& dataSet, const STRING& fileName, CsvText text,
               const std::function<bool(db::DataSet&)>& stop) {
    ofstream out(fileName, replaceThroughNewFile);
    try {
        writeRecords(dataSet, out, text, stop);
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        try {
            out.commit();
        } catch (const LibraryException&) {
        }
        std::rethrow_exception(failure);
    }
    out.commit();
}

} // namespace vesk
