/*
 * Checks DynamicVar's type tags and text forms, and how it takes and releases reference-counted
 * text, observed through STRING::refCount. Also checks FieldSet, an ordered list of named values
 * whose names are found without regard to case. In FieldSet, setting an existing name replaces the
 * value in place, and an unknown name appends an entry.
 */
#include "core/charset.h"
#include "core/datetime.h"
#include "core/dynamicvar.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace vesk;

TEST(DynamicVar, TextForms) {
    struct Case {
        DynamicVar value;
        DynamicVar::Type type;
        const char* text;
    };
    // A null C string gives an empty Text rather than Empty. Floats print without a trailing .0,
    // and 0.30000000000000004 prints as 0.3, so the float text is not an exact round trip.
    const std::vector<Case> cases = {
        {DynamicVar(), DynamicVar::Empty, ""},
        {DynamicVar("abc"), DynamicVar::Text, "abc"},
        {DynamicVar(""), DynamicVar::Text, ""},
        {DynamicVar(static_cast<const char*>(nullptr)), DynamicVar::Text, ""},
        {DynamicVar(0), DynamicVar::Integer, "0"},
        {DynamicVar(-5), DynamicVar::Integer, "-5"},
        {DynamicVar(1234567), DynamicVar::Integer, "1234567"},
        {DynamicVar(std::numeric_limits<int64_t>::max()), DynamicVar::Integer, "9223372036854775807"},
        {DynamicVar(std::numeric_limits<int64_t>::min()), DynamicVar::Integer, "-9223372036854775808"},
        {DynamicVar(2.0), DynamicVar::Float, "2"},
        {DynamicVar(-1.25), DynamicVar::Float, "-1.25"},
        {DynamicVar(0.30000000000000004), DynamicVar::Float, "0.3"},
        {DynamicVar(1234.5), DynamicVar::Float, "1234.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.type(), c.type) << c.text;
        EXPECT_STREQ(c.value.toString().c_str(), c.text);
        DynamicVar copy(c.value);
        EXPECT_EQ(copy.type(), c.type);
        EXPECT_STREQ(copy.toString().c_str(), c.text) << "a copy keeps tag and payload";
    }
}

TEST(DynamicVar, DatesAndTimesHaveNoTextForm) {
    const std::vector<DynamicVar> cases = {DynamicVar(Date(24, 12, 2024)), DynamicVar(Time(23, 59, 58))};
    for (const DynamicVar& value : cases) {
        DynamicVar::Type before = value.type();
        // toString is called on a const value, and a failed conversion must leave the type as it
        // was, which the check after the catch confirms.
        try {
            value.toString();
            ADD_FAILURE() << "no InvalidConversionError for type " << before;
        } catch (const InvalidConversionError& e) {
            EXPECT_STREQ(e.what(), "Invalid Conversion");
        }
        EXPECT_EQ(value.type(), before) << "the value is unchanged";
        DynamicVar copy;
        copy = value;
        EXPECT_EQ(copy.type(), before);
        EXPECT_THROW(copy.toString(), InvalidConversionError);
    }
}

TEST(DynamicVar, TextIsSharedAndReleased) {
    STRING text("shared");
    {
        DynamicVar value(text);
        // The value holds the same buffer rather than a copy, which explains the equal pointers
        // and the count of 2.
        EXPECT_EQ(value.toString().c_str(), text.c_str());
        EXPECT_EQ(text.refCount(), 2);
        value = DynamicVar(7);
        EXPECT_EQ(text.refCount(), 1) << "assigning another type releases the text";
        value = text;
        value.clear();
        EXPECT_EQ(value.type(), DynamicVar::Empty);
        EXPECT_EQ(text.refCount(), 1);
        value = text;
    }
    EXPECT_EQ(text.refCount(), 1) << "destruction releases the text";
}

TEST(DynamicVar, SelfAssignmentKeepsTheText) {
    DynamicVar value("keep");
    DynamicVar& same = value;
    // Self-assignment must not release the text before taking it again.
    value = same;
    EXPECT_STREQ(value.toString().c_str(), "keep");
}

namespace {

std::vector<std::string> namesOf(const FieldSet& fields) {
    std::vector<std::string> names;
    for (const Named_Field& field : fields)
        names.emplace_back(field.name.c_str());
    return names;
}

} // namespace

TEST(FieldSet, FindsNamesWithoutRegardToCase) {
    FieldSet headers;
    headers.setField("Content-Length", DynamicVar(12));
    headers.setField("Host", DynamicVar("localhost"));
    headers.setField("Änderung"_ansi, DynamicVar("ja"));
    struct Case {
        const char* name;
        int index;
    };
    // Names match whole and without case, including the Windows-1252 letters Ä and ä. A prefix or
    // an empty name gives -1.
    const std::vector<Case> cases = {
        {"Content-Length", 0}, {"content-length", 0}, {"CONTENT-LENGTH", 0},
        {"cOnTeNt-LeNgTh", 0}, {"HOST", 1},           {"änderung"_ansi, 2},
        {"Content-Type", -1},  {"Content-Lengt", -1}, {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(headers.findElement(c.name), c.index) << c.name;
}

TEST(FieldSet, SetFieldKeepsFirstNameAndInsertionOrder) {
    FieldSet fields;
    fields.setField("b", DynamicVar("1"));
    fields.setField("A", DynamicVar("2"));
    fields.setField("c", DynamicVar("3"));
    // Setting a name that exists in another case replaces only the value and keeps the first
    // spelling and position, so A ends up an Integer.
    fields.setField("a", DynamicVar(4));
    fields.setField("B", DynamicVar("5"));
    EXPECT_EQ(namesOf(fields), (std::vector<std::string>{"b", "A", "c"}));
    EXPECT_STREQ(fields["a"].value.toString().c_str(), "4");
    EXPECT_EQ(fields["A"].value.type(), DynamicVar::Integer);
    // 0u picks the index overload; a plain 0 could also convert to a null name pointer.
    EXPECT_STREQ(fields[0u].value.toString().c_str(), "5");
}

TEST(FieldSet, SecondSetFieldReleasesTheFirstText) {
    FieldSet fields;
    STRING first("first");
    fields.setField("X-Name", DynamicVar(first));
    EXPECT_EQ(first.refCount(), 2);
    fields.setField("x-name", DynamicVar("second"));
    EXPECT_EQ(fields.size(), 1u);
    EXPECT_STREQ(fields[0u].value.toString().c_str(), "second");
    EXPECT_EQ(first.refCount(), 1);
}

TEST(FieldSet, MissingNameAppendsAnEmptyEntry) {
    FieldSet fields;
    fields.setField(nullptr, DynamicVar("unnamed"));
    EXPECT_EQ(fields.findElement(""), 0) << "a null name is the empty name";

    // operator[] with an unknown name appends an entry with that name and an Empty value, so the
    // size grows to 2.
    Named_Field& added = fields["Cookie"];
    EXPECT_EQ(fields.size(), 2u);
    EXPECT_STREQ(added.name.c_str(), "Cookie");
    EXPECT_EQ(added.value.type(), DynamicVar::Empty);
}

TEST(FieldSet, GrowthKeepsEveryEntry) {
    FieldSet fields;
    const int n = 100;
    // Values alternate between Integer and Text. After all 100 inserts, each name, looked up in
    // upper case, must still give its own index and value.
    for (int i = 0; i < n; ++i) {
        std::string name = "field" + std::to_string(i);
        fields.setField(name.c_str(), i % 2 ? DynamicVar(i) : DynamicVar(std::to_string(i).c_str()));
    }
    ASSERT_EQ(fields.size(), static_cast<unsigned>(n));
    for (int i = 0; i < n; ++i) {
        std::string name = "FIELD" + std::to_string(i);
        ASSERT_EQ(fields.findElement(name.c_str()), i);
        EXPECT_EQ(fields[static_cast<unsigned>(i)].value.toString().c_str(), std::to_string(i));
    }
}
