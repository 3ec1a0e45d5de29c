/*
 * Tests the CSV reader and writer. readCsvRecord splits one record into fields and, unless a
 * separator is given, takes the first comma or semicolon it meets as the separator. It handles
 * double quotes, backslash escapes and line continuations, and drops carriage returns.
 * readCsvField reads one field at a time, makeFieldSet and readCsvFieldSet pair a header with a
 * record, and csvQuote writes text that the reader turns back into the original. readRecord uses a
 * fresh stream, so each case sees only its own input.
 */
#include "core/charset.h"
#include "core/csv.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace vesk;

namespace {

using Fields = std::vector<std::string>;

Fields toFields(const ArrayOfStrings& array) {
    Fields fields;
    for (const STRING& s : array)
        fields.emplace_back(s.c_str());
    return fields;
}

struct Record {
    Fields fields;
    char separator;
};

// A separator of 0 asks the reader to find one; the returned char is the separator in force, and
// it stays 0 when a record read without one contains none.
Record readRecord(const std::string& text, char separator = 0) {
    std::istringstream in(text);
    ArrayOfStrings fields;
    char found = readCsvRecord(in, fields, separator);
    return {toFields(fields), found};
}

} // namespace

TEST(CsvRecord, FieldsQuotesAndEscapes) {
    struct Case {
        const char* name;
        const char* input;
        Fields fields;
        char separator;
    };
    // Outside quotes a quote is plain data. After a closing quote everything up to the next
    // separator is discarded, even a quote or the other separator. A trailing separator adds no
    // empty field, so "a,b," gives two fields and "," gives one. An unterminated quote takes the
    // rest of the input.
    const std::vector<Case> cases = {
        {"comma found first", "a,b;c\n", {"a", "b;c"}, ','},
        {"semicolon found first", "a;b,c\n", {"a", "b,c"}, ';'},
        {"quoted separator", "\"x, y\",z\n", {"x, y", "z"}, ','},
        {"doubled quotes inside quotes", "\"a\"\"b\"\"\"\n", {"a\"b\""}, 0},
        {"quoted line feed", "\"1\n2\"\n", {"1\n2"}, 0},
        {"empty quoted field", "\"\",x\n", {"", "x"}, ','},
        {"quotes inside an unquoted field", "a\"b,a\"\"b\n", {"a\"b", "a\"\"b"}, ','},
        {"stray text after closing quote", "\"ab\"cd,e\n", {"ab", "e"}, ','},
        {"stray quote after closing quote", "\"ab\"c\"d\",e\n", {"ab", "e"}, ','},
        {"stray other separator after closing quote", "a,\"b\";c,d\n", {"a", "b", "d"}, ','},
        {"escaped separator", "a\\,b\n", {"a,b"}, 0},
        {"escaped quote, backslash, apostrophe", "\\\"a\\\\b\\'\n", {"\"a\\b'"}, 0},
        {"escaped quote inside quotes", "\"a\\\"\",b\n", {"a\"", "b"}, ','},
        {"backslash joins lines", "a\\\nb\n", {"ab"}, 0},
        {"backslash at end of input", "a\\", {"a"}, 0},
        {"empty middle field", "a,,b\n", {"a", "", "b"}, ','},
        {"empty last field", "a,b,\n", {"a", "b"}, ','},
        {"only a separator", ",\n", {""}, ','},
        {"empty line", "\n", {}, 0},
        {"empty input", "", {}, 0},
        {"no final line feed", "a,b", {"a", "b"}, ','},
        {"unterminated quote", "\"a,b\nc", {"a,b\nc"}, 0},
    };
    for (const Case& c : cases) {
        Record r = readRecord(c.input);
        EXPECT_EQ(r.fields, c.fields) << c.name;
        EXPECT_EQ(r.separator, c.separator) << c.name;
    }
}

TEST(CsvRecord, CarriageReturnsVanish) {
    struct Case {
        const char* crlf;
        const char* lf;
    };
    const std::vector<Case> cases = {
        {"a,b\r\n", "a,b\n"},         {"\"x\",\"y\"\r\n", "\"x\",\"y\"\n"},
        {"a,b,\r\n", "a,b,\n"},       {"\"1\r\n2\"\r\n", "\"1\n2\"\n"},
        {"a\\\r\nb\r\n", "a\\\nb\n"}, {"\r\n", "\n"},
    };
    for (const Case& c : cases) {
        Record withCr = readRecord(c.crlf);
        Record withoutCr = readRecord(c.lf);
        EXPECT_EQ(withCr.fields, withoutCr.fields) << c.lf;
        EXPECT_EQ(withCr.separator, withoutCr.separator) << c.lf;
    }
    // Carriage returns are removed everywhere except directly after a backslash, where the escape
    // keeps them.
    EXPECT_EQ(readRecord("a\\\rb\n").fields, Fields{"a\rb"}) << "an escaped lone carriage return is kept";
}

TEST(CsvRecord, AKnownSeparatorMakesTheOtherOneData) {
    EXPECT_EQ(readRecord("a,b;c\n", ';').fields, (Fields{"a,b", "c"}));
    EXPECT_EQ(readRecord("a,b;c\n", ';').separator, ';');
    EXPECT_EQ(readRecord("a;b\n", ',').fields, Fields{"a;b"});
}

TEST(CsvRecord, ReadsOneRecordPerLineUntilTheEnd) {
    std::istringstream in("h1,h2\r\n1,\"zwei\r\nzeilen\"\r\n\r\n3;4");
    std::vector<Fields> records;
    ArrayOfStrings fields;
    // good() turns false only once a read reaches the end of input, so the last record without a
    // line feed is still read. The blank line yields an empty record, and the quoted line break
    // becomes a single line feed.
    while (in.good()) {
        readCsvRecord(in, fields);
        records.push_back(toFields(fields));
    }
    const std::vector<Fields> expected = {{"h1", "h2"}, {"1", "zwei\nzeilen"}, {}, {"3", "4"}};
    EXPECT_EQ(records, expected);
}

TEST(CsvField, ReportsTheEndOfTheRecordAndTheSeparator) {
    std::istringstream in("a;b,c\nd");
    STRING field;
    char separator = 0;
    // readCsvField returns true only for the field that ends its record. The first separator met
    // is stored through the pointer, and from then on the other character is data.
    EXPECT_FALSE(readCsvField(in, field, &separator));
    EXPECT_EQ(field, "a");
    EXPECT_EQ(separator, ';');
    EXPECT_TRUE(readCsvField(in, field, &separator));
    EXPECT_EQ(field, "b,c");
    EXPECT_TRUE(readCsvField(in, field, &separator));
    EXPECT_EQ(field, "d") << "a field starts empty";

    std::istringstream both("a;b,c\n");
    // With a null pointer, both comma and semicolon end a field.
    EXPECT_FALSE(readCsvField(both, field, nullptr));
    EXPECT_FALSE(readCsvField(both, field, nullptr));
    EXPECT_EQ(field, "b") << "without a separator variable both separate";
    EXPECT_TRUE(readCsvField(both, field, nullptr));
    EXPECT_EQ(field, "c");
}

TEST(CsvField, HighBytesMakeAWindows1252Field) {
    std::istringstream in("Müller,Bier\n"_ansi);
    STRING field;
    readCsvField(in, field, nullptr);
    // Each field is tagged from its own bytes, so the plain field after it is ASCII again.
    EXPECT_EQ(field.getCharSet(), CHARSET_WINDOWS_1252);
    readCsvField(in, field, nullptr);
    EXPECT_EQ(field.getCharSet(), CHARSET_ASCII);
}

TEST(CsvFieldSet, PairsNamesWithValues) {
    struct Case {
        Fields names;
        Fields values;
        int paired;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    // Every name gets an entry, filled with empty text when the values run out, and extra values
    // are dropped. The return counts the names that got a value, and the entry set before the call
    // is gone.
    const std::vector<Case> cases = {
        {{"ID", "preis"}, {"7"}, 1, {{"ID", "7"}, {"preis", ""}}},
        {{"a"}, {"1", "2"}, 1, {{"a", "1"}}},
        {{"x", "X"}, {"1", "2"}, 2, {{"x", "1"}, {"X", "2"}}},
        {{}, {"1"}, 0, {}},
    };
    for (const Case& c : cases) {
        ArrayOfStrings names, values;
        for (const std::string& n : c.names)
            names.append(n.c_str());
        for (const std::string& v : c.values)
            values.append(v.c_str());
        FieldSet result;
        result.setField("old", "value");
        EXPECT_EQ(makeFieldSet(names, values, result), c.paired);
        ASSERT_EQ(result.size(), c.entries.size());
        for (unsigned i = 0; i < result.size(); ++i) {
            EXPECT_STREQ(result.data()[i].name.c_str(), c.entries[i].first.c_str());
            EXPECT_EQ(result.data()[i].value.type(), DynamicVar::Text);
            EXPECT_EQ(result.data()[i].value.toString(), c.entries[i].second.c_str());
        }
    }
}

TEST(CsvFieldSet, RepeatedNameFindsTheFirstEntry) {
    ArrayOfStrings names, values;
    names.append("x");
    names.append("X");
    values.append("1");
    values.append("2");
    FieldSet result;
    makeFieldSet(names, values, result);
    // Lookups ignore case, as the header lookups below also show, so with entries x and X the
    // search stops at the first one, index 0.
    EXPECT_EQ(result.findElement("x"), 0);
}

TEST(CsvFieldSet, ReadsRecordsUnderAHeader) {
    std::istringstream in("id,verkaufsPreis,partyPreis\r\n3,\"2.5\",2\r\n4,1.5\r\n");
    ArrayOfStrings header;
    readCsvRecord(in, header);
    FieldSet record;
    // The return is the number of fields the record held: 3 for the full line and 2 for the short
    // one, whose missing third column is still present as empty text.
    EXPECT_EQ(readCsvFieldSet(in, header, record), 3);
    EXPECT_EQ(record["ID"].value.toString(), "3");
    EXPECT_EQ(record["VERKAUFSPREIS"].value.toString(), "2.5");
    EXPECT_EQ(readCsvFieldSet(in, header, record), 2);
    EXPECT_EQ(record["partypreis"].value.toString(), "") << "a missing column reads as empty text";
}

TEST(CsvQuote, EscapesQuotesApostrophesAndBackslashes) {
    struct Case {
        const char* text;
        const char* quoted;
    };
    // Quotes are doubled, apostrophes and backslashes get a backslash, carriage returns are
    // dropped while line feeds stay, and the text, even empty text, is wrapped in double quotes.
    const std::vector<Case> cases = {
        {"a\"b'\\", "\"a\"\"b\\'\\\\\""}, {"", "\"\""},
        {"x,y;z\nw", "\"x,y;z\nw\""},     {"a\r\nb\r", "\"a\nb\""},
        {"Grüße"_ansi, "\"Grüße\""_ansi},
    };
    for (const Case& c : cases)
        EXPECT_EQ(csvQuote(c.text), c.quoted) << "'" << c.text << "'";
}

TEST(CsvQuote, TheReaderGivesBackTheText) {
    const std::vector<std::string> texts = {"plain",   "a\"b'\\",      "\"\"",        "\\",     "\\\"", "'",
                                            "x, y; z", "zwei\nzeilen", "Müller"_ansi, "a\r\nb", ""};
    for (const std::string& text : texts) {
        std::istringstream in(std::string(csvQuote(text.c_str()).c_str()) + ",next\r\n");
        ArrayOfStrings fields;
        readCsvRecord(in, fields);
        std::string expected = text;
        // The reader drops carriage returns, so the expected field is the text without them;
        // std::erase for strings is the C++20 free function.
        std::erase(expected, '\r');
        EXPECT_EQ(toFields(fields), (Fields{expected, "next"})) << "'" << text << "'";
    }
}
