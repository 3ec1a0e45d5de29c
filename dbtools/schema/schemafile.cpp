// The schema file <alias>.XML: DATABASE holding TABLE elements with FIELD,
// INDEX, VALIDITY and REFERENCES children.

#include "core/files.h"
#include "core/numbers.h"
#include "dbtools/schema/schema.h"
#include "xml/element.h"
#include "xml/reader/parser.h"

#include <limits>
#include <sstream>
#include <string>

namespace vesk::vcl {
namespace {

// A number attribute: present, decimal, and within the member that takes it.
template <typename T> T numberAttribute(const xml::Element& element, const char* name) {
    STRING text = element.getAttribute(name);
    // Parsed as int and then range-checked for the member's type: "70000" for a uint16_t raises an
    // overflow error, and "-1" an underflow error.
    int value = textToNumber<int>(text.c_str());
    if (value < std::numeric_limits<T>::min()) throw IntegerUnderflowError(text);
    if (value > std::numeric_limits<T>::max()) throw IntegerOverflowError(text);
    return static_cast<T>(value);
}

// The direct children with exactly this tag, in document order.
template <typename Action> void forEachChild(const xml::Element& parent, const char* tag, Action action) {
    for (unsigned i = 0; i < parent.getNumObjects(); ++i) {
        const xml::Element* child = parent.getElement(i);
        // Only direct children are visited; deeper elements are ignored.
        if (child->getTag() == tag) action(*child);
    }
}

unsigned countChildren(const xml::Element& parent, const char* tag) {
    unsigned n = 0;
    forEachChild(parent, tag, [&](const xml::Element&) { ++n; });
    return n;
}

// The key or link fields of an INDEX or REFERENCES: at most the records' 16.
uint16_t keyFieldCount(const xml::Element& parent) {
    unsigned n = countChildren(parent, "FIELD");
    // Checked before any key array is filled, so the fixed-size arrays written by forEachChild
    // cannot overrun; the error names the element's name attribute.
    if (n > maxKeyFields) throw SchemaError("Too many key fields", parent.getAttribute("name"));
    return static_cast<uint16_t>(n);
}

void setIdentifier(char (&member)[maxFieldNameLength + 1], const STRING& name) {
    // The name must be a plain identifier and also fit the record member.
    setName(member, checkedIdentifier(name));
}

FLDDesc readField(const xml::Element& element) {
    // Value-initialized, so unused bytes and key slots are zero.
    FLDDesc field{};
    setIdentifier(field.szName, element.getAttribute("name"));
    field.iFldNum = numberAttribute<uint16_t>(element, "fldNum");
    field.iFldType = numberAttribute<uint16_t>(element, "type");
    field.iSubType = numberAttribute<uint16_t>(element, "subType");
    field.iUnits1 = numberAttribute<int16_t>(element, "unit1");
    field.iUnits2 = numberAttribute<int16_t>(element, "unit2");
    return field;
}

IDXDesc readIndex(const xml::Element& element) {
    IDXDesc index{};
    STRING name = element.getAttribute("name");
    // An index may be unnamed: an empty name is stored as it is, and any other name must be a
    // plain identifier.
    setName(index.szName, name.isEmpty() ? name : checkedIdentifier(name));
    // Each flag is set only by its exact text; any other text reads as false.
    index.bPrimary = element.getAttribute("primary") == "PRIMARY";
    index.bUnique = element.getAttribute("unique") == "UNIQUE";
    index.bDescending = element.getAttribute("descending") == "DESC";
    index.bMaintained = element.getAttribute("maintained") == "true";
    index.iFldsInKey = keyFieldCount(element);
    unsigned n = 0;
    forEachChild(element, "FIELD", [&](const xml::Element& key) {
        // n stays below the count that keyFieldCount has already limited to maxKeyFields.
        index.aiKeyFld[n++] = numberAttribute<uint16_t>(key, "fldNum");
    });
    return index;
}

VCHKDesc readValidity(const xml::Element& element) {
    VCHKDesc check{};
    check.iFldNum = numberAttribute<uint16_t>(element, "fldNum");
    check.bRequired = element.getAttribute("required") == "true";
    return check;
}

RINTDesc readReference(const xml::Element& element) {
    RINTDesc link{};
    setIdentifier(link.szRintName, element.getAttribute("name"));
    // Any type other than "MASTER" reads as dependent.
    link.eType = element.getAttribute("type") == "MASTER" ? rintMASTER : rintDEPENDENT;
    STRING table = element.getAttribute("refTable");
    // Only the base name must be an identifier, while the full refTable text is stored, limited by
    // the length of szTblName.
    checkedIdentifier(tableBaseName(table));
    setName(link.szTblName, table);
    link.iFldCount = keyFieldCount(element);
    unsigned n = 0;
    forEachChild(element, "FIELD", [&](const xml::Element& pair) {
        // Each FIELD pairs this table's field number with the linked table's, at the same slot in
        // both arrays.
        link.aiThisTabFld[n] = numberAttribute<uint16_t>(pair, "thisFldNum");
        link.aiOthTabFld[n] = numberAttribute<uint16_t>(pair, "otherFldNum");
        ++n;
    });
    return link;
}

// Appends a new element to parent and returns it.
xml::Element& addChild(xml::Element& parent, const char* tag) {
    // The new element is handed over to the parent, and the element as added is returned.
    std::unique_ptr<xml::Element> node = std::make_unique<xml::Any>(tag);
    return *parent.addObject(node);
}

void addChild(xml::Element& parent, std::unique_ptr<xml::Any> node) {
    std::unique_ptr<xml::Element> element = std::move(node);
    parent.addObject(element);
}

void writeField(xml::Element& table, const FLDDesc& field) {
    xml::Element& element = addChild(table, "FIELD");
    element.setStringAttribute("fldNum", decimal(field.iFldNum));
    element.setStringAttribute("name", field.szName);
    element.setStringAttribute("type", decimal(field.iFldType));
    element.setStringAttribute("subType", decimal(field.iSubType));
    element.setStringAttribute("unit1", decimal(field.iUnits1));
    element.setStringAttribute("unit2", decimal(field.iUnits2));
}

void writeIndex(xml::Element& table, const IDXDesc& index) {
    xml::Element& element = addChild(table, "INDEX");
    element.setStringAttribute("name", index.szName);
    element.setStringAttribute("primary", index.bPrimary ? "PRIMARY" : "SECONDARY");
    element.setStringAttribute("unique", index.bUnique ? "UNIQUE" : "NON-UNIQUE");
    element.setStringAttribute("descending", index.bDescending ? "DESC" : "ASC");
    element.setStringAttribute("maintained", boolToString(index.bMaintained));
    // Also bounded by maxKeyFields, so a catalog record with a larger count writes only that many
    // key fields, a number keyFieldCount accepts on reading.
    for (unsigned i = 0; i < index.iFldsInKey && i < maxKeyFields; ++i)
        addChild(element, "FIELD").setStringAttribute("fldNum", decimal(index.aiKeyFld[i]));
}

void writeValidity(xml::Element& table, const VCHKDesc& check) {
    xml::Element& element = addChild(table, "VALIDITY");
    element.setStringAttribute("fldNum", decimal(check.iFldNum));
    element.setStringAttribute("required", boolToString(check.bRequired));
}

void writeReference(xml::Element& table, const RINTDesc& link) {
    xml::Element& element = addChild(table, "REFERENCES");
    element.setStringAttribute("name", link.szRintName);
    // Any type other than master is written as DEPENDENT, which readReference reads back to
    // rintDEPENDENT.
    element.setStringAttribute("type", link.eType != rintMASTER ? "DEPENDENT" : "MASTER");
    // Only the base name is written, so a catalog path with folder and extension reads back as the
    // bare table name.
    element.setStringAttribute("refTable", tableBaseName(link.szTblName));
    for (unsigned i = 0; i < link.iFldCount && i < maxKeyFields; ++i) {
        xml::Element& pair = addChild(element, "FIELD");
        pair.setStringAttribute("thisFldNum", decimal(link.aiThisTabFld[i]));
        pair.setStringAttribute("otherFldNum", decimal(link.aiOthTabFld[i]));
    }
}

std::unique_ptr<xml::Document> parseFile(const STRING& path) {
    // The whole file is read into memory before parsing.
    xml::Parser parser(std::make_unique<std::istringstream>(readFileBytes(path)), path);
    return parser.readXmlDocument();
}

} // namespace

void TableSchema::readTableFromXml(const xml::Element& table) {
    // All four arrays are cleared first; then each kind is read in document order, with fields,
    // indexes, checks and links read one kind after another, whatever order the kinds are mixed
    // in.
    fields.clear();
    indexes.clear();
    validityChecks.clear();
    references.clear();
    forEachChild(table, "FIELD", [&](const xml::Element& e) { fields.append(readField(e)); });
    forEachChild(table, "INDEX", [&](const xml::Element& e) { indexes.append(readIndex(e)); });
    forEachChild(table, "VALIDITY", [&](const xml::Element& e) { validityChecks.append(readValidity(e)); });
    forEachChild(table, "REFERENCES", [&](const xml::Element& e) { references.append(readReference(e)); });
}

std::unique_ptr<xml::Any> TableSchema::tableToXml() const {
    // Tables come out in the map's order by name without case; the records of each table come out
    // in array order.
    auto table = std::make_unique<xml::Any>("TABLE");
    table->setStringAttribute("name", name);
    for (const FLDDesc& field : fields)
        writeField(*table, field);
    for (const IDXDesc& index : indexes)
        writeIndex(*table, index);
    for (const VCHKDesc& check : validityChecks)
        writeValidity(*table, check);
    for (const RINTDesc& link : references)
        writeReference(*table, link);
    return table;
}

void DatabaseSchema::readSchemaFile(const STRING& path) {
    std::unique_ptr<xml::Document> document = parseFile(path);
    const xml::Element* root = document->getElement("DATABASE", STRING());
    // A document without a DATABASE root leaves the schema unchanged and raises nothing.
    if (!root) return;
    // No version reads as -1 and is written without the attribute, so a negative one is malformed.
    const STRING version = root->getAttribute("dbVersion");
    int newVersion = -1;
    if (!version.isEmpty()) {
        newVersion = textToNumber<int>(version.c_str());
        // For example, dbVersion="-3" raises an underflow error before any table is read.
        if (newVersion < 0) throw IntegerUnderflowError(version);
    }
    // Tables are read into a new map and swapped in only at the end, so an error in any TABLE
    // leaves the current tables and version as they were.
    TableMap newTables;
    forEachChild(*root, "TABLE", [&](const xml::Element& e) {
        // TABLE names that are the same without case share one entry, and each readTableFromXml
        // clears it first, so the last such element wins.
        newTables[checkedIdentifier(e.getAttribute("name"))].readTableFromXml(e);
    });
    tables.swap(newTables);
    dbVersion = newVersion;
}

std::unique_ptr<xml::Any> DatabaseSchema::schemaToXml() const {
    auto root = std::make_unique<xml::Any>("DATABASE");
    for (const TableSchema& table : tables)
        addChild(*root, table.tableToXml());
    // A version of -1 writes no attribute, which readSchemaFile reads back as -1.
    if (dbVersion >= 0) root->setStringAttribute("dbVersion", decimal(dbVersion));
    return root;
}

} // namespace vesk::vcl
