#pragma once
// The distribution's description (setup.xml): what the installer reads from
// it, the records it builds, and the installer's own error.

#include "core/errors.h"
#include "core/strings.h"
#include "xml/reader/document.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The installer's failures that the dialog shows as they stand.
class SetupError : public vesk::LibraryException {
public:
    using LibraryException::LibraryException;
};

// The start-up cannot go on: the text to show before the program ends.
class StartupStop : public SetupError {
public:
    using SetupError::SetupError;
};

// Fixed words of the description and the manifest.
namespace setupword {
inline constexpr const char* program = "PROGRAM";
inline constexpr const char* bde = "BDE";
inline constexpr const char* data = "DATA";
inline constexpr const char* startMenu = "STARTMENU";
} // namespace setupword

struct AppInfo {
    vesk::STRING title;
    vesk::STRING author;
    vesk::STRING version;
};

struct GroupInfo {
    // The path variable naming where the group goes; empty when none was given.
    vesk::STRING destination;
    // Full paths of the listed files in the distribution.
    std::vector<vesk::CI_STRING> files;
};

// Group name to group, in the order of the names.
using GroupMap = std::map<vesk::STRING, GroupInfo>;

// The parsed description with the elements the installer works with.
struct SetupDescription {
    std::unique_ptr<vesk::xml::Document> document;
    vesk::xml::Element* setup = nullptr;
    vesk::xml::Element* application = nullptr;
    vesk::xml::Element* source = nullptr;
    vesk::xml::Element* icons = nullptr; // may be null
    vesk::xml::Element* bde = nullptr;   // may be null
    vesk::STRING aliasName;
    vesk::STRING resource;
    int dbVersion = 0;
};

// Reads and checks the description. A file that cannot be read raises
// OpenReadError, one that the parser finds fault with a SetupError naming the
// place, a dbVersion that is no integer the number error; a missing required
// part raises StartupStop with the text to show.
SetupDescription readDescription(const vesk::STRING& path);

AppInfo readAppInfo(const vesk::xml::Element& application);
vesk::STRING titleAndVersion(const AppInfo& info);

// Fills the group map from the source element; paths relative to setup.xml's
// folder. Returns the version text of the first listed file that has one.
vesk::STRING readGroups(GroupMap& groups, const vesk::xml::Element& source, const vesk::STRING& setupXml);
vesk::STRING collectGroupFiles(GroupMap& groups, const vesk::STRING& setupXml,
                               const vesk::xml::Element& element, const vesk::STRING& groupName);
// The number of files all groups list.
unsigned declaredFileCount(const GroupMap& groups);

// The file version of the file's version record: most significant word
// (major, minor) and least significant word (release, build). False when the
// file has none; the words are then left as they are.
bool getFileVersion(const vesk::STRING& path, uint32_t& mostSignificant, uint32_t& leastSignificant);
// "a.b.c.d", or empty when the file has no version record.
vesk::STRING fileVersionString(const vesk::STRING& path);
// Whether a key "yes" or "true" in any case.
bool isMarked(const vesk::STRING& value);
