#include "core/csv.h"

#include <string>

namespace vesk {

namespace {

constexpr int endOfInput = std::char_traits<char>::eof();

// One field's reading state. A field that begins with a quote is quoted; a
// further quote may close it (afterQuote) unless the next character is a quote
// too, which makes the pair one literal quote and reopens the field.
class FieldReader {
public:
    FieldReader(std::istream& in, STRING& field, char* separator)
        : in(in), field(field), separator(separator) {}

    bool read() {
        field = STRING();
        for (;;) {
            int c = in.get();
            if (c == endOfInput) return true;
            Step step = handle(static_cast<char>(c));
            if (step != Step::more) return step == Step::endOfRecord;
        }
    }

private:
    enum class Step { more, endOfField, endOfRecord };

    Step handle(char c) {
        switch (c) {
        case '\n':
            if (!quoted()) return Step::endOfRecord;
            append(c);
            break;
        case '"':
            return quote();
        case ',':
        case ';':
            if (isSeparator(c)) return separatorFound(c);
            append(c);
            break;
        case '\\':
            return escaped();
        case '\r':
            break;
        default:
            append(c);
        }
        prev = c;
        return Step::more;
    }

    Step quote() {
        if (prev == '"') {
            afterQuote = false;
            append('"');
            prev = 0;
        } else if (inQuotes) {
            afterQuote = true;
            prev = '"';
        } else if (field.isEmpty()) {
            inQuotes = true;
            prev = 0;
        } else {
            append('"');
            prev = '"';
        }
        return Step::more;
    }

    bool isSeparator(char c) const {
        if (quoted()) return false;
        return !separator || *separator == 0 || *separator == c;
    }

    Step separatorFound(char c) {
        if (separator) *separator = c;
        return Step::endOfField;
    }

    // The character after a backslash is taken as it is; before a line end the
    // backslash joins the lines. CR LF counts as the line end it stands for.
    Step escaped() {
        int next = in.get();
        if (next == endOfInput) return Step::endOfRecord;
        if (next == '\r' && in.peek() == '\n') next = in.get();
        if (next != '\n') append(static_cast<char>(next));
        prev = '\\';
        return Step::more;
    }

    bool quoted() const { return inQuotes && !afterQuote; }

    // Whatever follows a closing quote up to the separator is stray and lost.
    void append(char c) {
        if (!afterQuote) field.appendChars(c, 1);
    }

    std::istream& in;
    STRING& field;
    char* separator;
    bool inQuotes = false;
    bool afterQuote = false;
    char prev = 0;
};

} // namespace

bool readCsvField(std::istream& in, STRING& field, char* separator) {
    return FieldReader(in, field, separator).read();
}

char readCsvRecord(std::istream& in, ArrayOfStrings& fields, char separator) {
    fields.clear();
    bool endOfRecord = false;
    while (in.good() && !endOfRecord) {
        STRING field;
        endOfRecord = readCsvField(in, field, &separator);
        if (!endOfRecord || !field.isEmpty()) fields.append(field);
    }
    return separator;
}

int makeFieldSet(const ArrayOfStrings& names, const ArrayOfStrings& values, FieldSet& result) {
    result.clear();
    unsigned paired = names.size() < values.size() ? names.size() : values.size();
    for (unsigned i = 0; i < names.size(); ++i) {
        Named_Field& entry = result[result.size()];
        entry.name = names[i];
        entry.value = i < paired ? values[i] : STRING();
    }
    return static_cast<int>(paired);
}

int readCsvFieldSet(std::istream& in, const ArrayOfStrings& names, FieldSet& result) {
    ArrayOfStrings values;
    readCsvRecord(in, values);
    return makeFieldSet(names, values, result);
}

STRING csvQuote(const STRING& text) {
    STRING result("\"");
    for (const char* p = text.c_str(); *p; ++p) {
        switch (*p) {
        case '"':
            result += "\"\"";
            break;
        case '\'':
            result += "\\'";
            break;
        case '\\':
            result += "\\\\";
            break;
        case '\r':
            break;
        default:
            result += *p;
        }
    }
    result += '"';
    return result;
}

} // namespace vesk
