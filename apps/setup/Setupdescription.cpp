/*
 * Parses setup.xml and checks its required parts, then builds the records the installer uses.
 * readDescription rejects a document the parser had to repair, lacks setup, application or source,
 * or holds a name that would not be a single path part; when a bde element is present it also
 * requires its alias, version and resource. readGroups then maps each group name to its
 * destination and the full paths of its files, and takes a version text from the version records
 * of the files.
 */
#include "apps/setup/Setupdescription.h"

#include "core/errors.h"
#include "core/files.h"
#include "core/numbers.h"
#include "platform/os/versionrecord.h"
#include "xml/reader/parser.h"

#include <sstream>
#include <string>

using namespace vesk;

namespace {

// The whole file is read into memory before parsing. Any parser message, even one the parser
// recovered from, raises SetupError with the path and the first message.
std::unique_ptr<xml::Document> parseFile(const STRING& path) {
    xml::Parser parser(std::make_unique<std::istringstream>(readFileBytes(path)), path);
    std::unique_ptr<xml::Document> document = parser.readXmlDocument();
    // A description the parser had to repair is not installed from.
    if (parser.getMessages().size() > 0) {
        SetupError error("Failed to read setup.xml");
        error.addErrorText(path);
        error.addErrorText(parser.getMessages()[0]);
        throw error;
    }
    return document;
}

// Yields null for a null parent, so a chain of lookups needs only one check at its end.
xml::Element* child(const xml::Element* parent, const char* name) {
    return parent ? parent->getElement(name, STRING()) : nullptr;
}

// Group names, the menu folder and icon titles become one part of a path each.
void requireSinglePart(const STRING& name, bool mayBeEmpty) {
    // Rejects "." and "..", which would step within or out of a folder, and any forward or back
    // slash; "bin/x" fails. An empty name is allowed only where mayBeEmpty.
    if ((name.isEmpty() && !mayBeEmpty) || name == "." || name == ".." || name.searchChar('/') >= 0 ||
        name.searchChar('\\') >= 0)
        throw StartupStop("Wrong format (bad name \"" + name + "\") of setup.xml");
}

// Group names must be non-empty; the icons' Group and the icon titles may be empty. Without icons
// only the groups are checked.
void requireSingleParts(const SetupDescription& d) {
    xml::XmlArray children;
    d.source->getChildElements(children, "group", STRING());
    for (unsigned i = 0; i < children.size(); ++i)
        requireSinglePart(children[i]->getAttribute("name"), false);
    if (!d.icons) return;
    requireSinglePart(d.icons->getAttribute("Group"), true);
    children.clear();
    d.icons->getChildElements(children, "icon", STRING());
    for (unsigned i = 0; i < children.size(); ++i)
        requireSinglePart(children[i]->getAttribute("title"), true);
}

} // namespace

SetupDescription readDescription(const STRING& path) {
    SetupDescription d;
    d.document = parseFile(path);
    // A missing document or one with no objects stops the start-up.
    if (!d.document || d.document->getNumObjects() == 0) throw StartupStop("Failed to read setup.xml");
    d.setup = child(d.document.get(), "setup");
    if (!d.setup) throw StartupStop("Wrong format (missing setup) of setup.xml");
    d.application = child(d.setup, "application");
    d.source = child(d.setup, "source");
    if (!d.application || !d.source) throw StartupStop("Wrong format (missing application) of setup.xml");
    d.icons = child(d.setup, "icons");
    // Names are checked before the bde element is read, so a bad name stops the start-up first.
    requireSingleParts(d);
    d.bde = child(d.setup, "bde");
    if (d.bde) {
        d.aliasName = d.bde->getAttribute("AliasName");
        const STRING version = d.bde->getAttribute("dbVersion");
        if (d.aliasName.isEmpty() || version.isEmpty())
            throw StartupStop("Wrong format (missing alias) of setup.xml");
        // Base 10 only; "0x10" or "7a" raises the number error.
        d.dbVersion = textToNumber<int>(version.c_str(), 10);
        d.resource = d.bde->getAttribute("RESOURCE");
        if (d.resource.isEmpty()) throw StartupStop("Wrong format (missing resource) of setup.xml");
    }
    return d;
}

AppInfo readAppInfo(const xml::Element& application) {
    return {application.getAttribute("title"), application.getAttribute("author"),
            application.getAttribute("version")};
}

STRING titleAndVersion(const AppInfo& info) {
    return info.title + " " + info.version;
}

// Files listed directly under source form the PROGRAM group. The version comes from those files if
// one has it, otherwise from the first group in document order that has one. A repeated group name
// merges: the later destination replaces the earlier one and files are appended.
STRING readGroups(GroupMap& groups, const xml::Element& source, const STRING& setupXml) {
    STRING version = collectGroupFiles(groups, setupXml, source, setupword::program);
    xml::XmlArray children;
    source.getChildElements(children, "group", STRING());
    for (unsigned i = 0; i < children.size(); ++i) {
        const xml::Element& group = *children[i];
        const STRING name = group.getAttribute("name");
        groups[name].destination = group.getAttribute("destination");
        STRING found = collectGroupFiles(groups, setupXml, group, name);
        if (version.isEmpty()) version = found;
    }
    return version;
}

STRING collectGroupFiles(GroupMap& groups, const STRING& setupXml, const xml::Element& element,
                         const STRING& groupName) {
    STRING version;
    // operator[] creates the group, so a group listing no files still appears in the map. Entries
    // without a source are skipped.
    GroupInfo& group = groups[groupName];
    xml::XmlArray files;
    element.getChildElements(files, "file", STRING());
    for (unsigned i = 0; i < files.size(); ++i) {
        const STRING source = files[i]->getAttribute("source");
        if (source.isEmpty()) continue;
        CI_STRING path = fullPath(setupXml, source);
        group.files.push_back(path);
        // Version records are read only until one file yields a non-empty version.
        if (version.isEmpty()) version = fileVersionString(path);
    }
    return version;
}

unsigned declaredFileCount(const GroupMap& groups) {
    unsigned count = 0;
    for (const auto& [name, group] : groups)
        count += static_cast<unsigned>(group.files.size());
    return count;
}

bool getFileVersion(const STRING& path, uint32_t& mostSignificant, uint32_t& leastSignificant) {
    std::optional<os::VersionRecord> record = os::readVersionRecord(path);
    if (!record) return false;
    // Two 16-bit fields share each word: major 2 and minor 5 give 0x00020005.
    mostSignificant = uint32_t(record->major) << 16 | record->minor;
    leastSignificant = uint32_t(record->release) << 16 | record->build;
    return true;
}

STRING fileVersionString(const STRING& path) {
    uint32_t ms = 0, ls = 0;
    if (!getFileVersion(path, ms, ls)) return STRING();
    return decimal(ms >> 16) + "." + decimal(ms & 0xFFFF) + "." + decimal(ls >> 16) + "." +
           decimal(ls & 0xFFFF);
}

// "YES" and "True" count; "1" or "on" do not.
bool isMarked(const STRING& value) {
    return value.compareCI("yes") == 0 || value.compareCI("true") == 0;
}
