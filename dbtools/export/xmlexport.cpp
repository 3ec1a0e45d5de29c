#include "dbtools/export/xmlexport.h"

#include "platform/db/datetext.h"

#include "xml/markup.h"

#include "core/numbers.h"

#include <cctype>
#include <cmath>
#include <vector>

namespace vesk {

namespace {

bool nameLetter(unsigned char c) {
    return std::isalpha(c) || c == '_' || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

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
    if (name.isEmpty() || !nameLetter(static_cast<unsigned char>(name[0]))) name = "_" + name;
    return name;
}

std::vector<STRING> attributeNames(db::DataSet& dataSet) {
    std::vector<STRING> names;
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        STRING base = xmlName(dataSet.field(i).fieldName());
        STRING name = base;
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

std::unique_ptr<xml::Any> record(db::DataSet& dataSet, const std::vector<STRING>& names, const STRING& tag,
                                 int precision) {
    auto element = std::make_unique<xml::Any>(tag);
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        const db::Field& f = dataSet.field(i);
        const STRING& name = names[static_cast<size_t>(i)];
        switch (f.dataType()) {
        case db::ftFloat:
        case db::ftCurrency:
            element->setStringAttribute(name, formatFloat(f.asFloat(), 0, precision, 0));
            break;
        case db::ftDateTime: {
            double days = f.asDateTime();
            element->setStringAttribute(name, std::trunc(days) != 0 ? f.asString() : db::timeText(days));
            break;
        }
        case db::ftMemo: {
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
    return record(dataSet, attributeNames(dataSet), recordTag, precision);
}

std::unique_ptr<xml::Any> datasetToXml(db::DataSet& dataSet, const STRING& tableTag, const STRING& recordTag,
                                       int precision) {
    auto table = std::make_unique<xml::Any>(tableTag);
    std::vector<STRING> names = attributeNames(dataSet);
    for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
        std::unique_ptr<xml::Element> child = record(dataSet, names, recordTag, precision);
        table->addObject(child, true);
    }
    return table;
}

namespace {

// The text of one record as record() and the tree's writing would give it:
// the attributes in field order, then a child per memo field.
void writeRecord(std::string& out, db::DataSet& dataSet, const std::vector<STRING>& names, const STRING& tag,
                 int precision) {
    out += '<';
    xml::appendXmlName(out, tag);
    std::vector<int> memos;
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        const db::Field& f = dataSet.field(i);
        auto attribute = [&](const STRING& value) {
            out += ' ';
            xml::appendXmlAttribute(out, names[static_cast<size_t>(i)], value);
        };
        switch (f.dataType()) {
        case db::ftFloat:
        case db::ftCurrency:
            attribute(formatFloat(f.asFloat(), 0, precision, 0));
            break;
        case db::ftDateTime: {
            double days = f.asDateTime();
            attribute(std::trunc(days) != 0 ? f.asString() : db::timeText(days));
            break;
        }
        case db::ftMemo:
            memos.push_back(i);
            break;
        default:
            attribute(f.asString());
            break;
        }
    }
    if (memos.empty()) {
        out += " />";
        return;
    }
    out += ">\n";
    for (int i : memos) {
        if (i != memos.front()) out += '\n';
        const STRING& name = names[static_cast<size_t>(i)];
        out += '<';
        xml::appendXmlName(out, name);
        out += '>';
        xml::appendCDataSection(out, dataSet.field(i).asString());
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

} // namespace

// The container writer's layout of a root whose children are all elements: the
// opening tag and a line feed, the children one a line, a line feed and the
// closing tag; without children the empty-element form.
bool writeDatasetXml(db::DataSet& dataSet, const STRING& tableTag, const STRING& recordTag, int precision,
                     const std::function<void(const STRING&)>& write, const std::function<bool()>& stop) {
    write(xml::makeXmlProlog(tableTag, STRING()));
    std::vector<STRING> names = attributeNames(dataSet);
    std::string piece;
    auto flush = [&] {
        if (!piece.empty()) write(STRING(piece.c_str()));
        piece.clear();
    };
    bool empty = true;
    for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
        if (stop && stop()) {
            flush();
            return false;
        }
        if (empty) {
            write("<" + tableTag + ">\n");
        } else {
            piece += '\n';
        }
        writeRecord(piece, dataSet, names, recordTag, precision);
        if (piece.size() >= pieceSize) flush();
        empty = false;
    }
    flush();
    write(empty ? "<" + tableTag + " />" : "\n</" + tableTag + ">");
    return true;
}

} // namespace vesk
