/*
 * Records, as an uninstall section appended to a setup element, every file, link and folder an
 * installation run touches, and tracks which entries of an earlier installation's manifest the run
 * has not met again. The constructor creates the uninstall and files elements once and keeps a
 * pointer to the files element, so each later add appends beneath it. Every add also drops its
 * path from the leftovers, so readPreviousInstallation must run before the adds for the leftovers
 * to mean what the run did not reach. text serializes the whole setup element and write puts that
 * text in place through a prepared, committed or rolled-back replacement file.
 */
#include "apps/setup/Setupmanifest.h"

#include "apps/setup/Setupdescription.h"

#include "core/errors.h"
#include "core/files.h"
#include "core/safefile.h"
#include "xml/markup.h"

#include <fstream>
#include <memory>

using namespace vesk;

namespace {

// Creates an element of the given tag, hands it to the parent and returns a reference to it, so
// calls can be nested or chained.
xml::Element& addChild(xml::Element& parent, const char* tag) {
    std::unique_ptr<xml::Element> element = std::make_unique<xml::Any>(tag);
    return *parent.addObject(element, false);
}

} // namespace

Manifest::Manifest(xml::Element& setup) : setup(setup) {
    // The files element lives in the caller's setup element, so files stays valid only as long as
    // that element does.
    files = &addChild(addChild(setup, "uninstall"), "files");
}

xml::Element& Manifest::append(const char* tag) {
    return addChild(*files, tag);
}

void Manifest::addFile(const STRING& destination, const STRING& fileMode, const STRING& source) {
    append("file")
        .setStringAttribute("destination", destination)
        .setStringAttribute("fileMode", fileMode)
        .setStringAttribute("source", source);
    // A file met again is no leftover of the earlier installation.
    forgetLeftover(destination);
}

void Manifest::addLink(const STRING& destination) {
    // A menu link is stored as a file entry whose source is the start-menu word, with no fileMode;
    // readPreviousInstallation later lists it as a leftover like any other file.
    append("file")
        .setStringAttribute("destination", destination)
        .setStringAttribute("source", setupword::startMenu);
    forgetLeftover(destination);
}

void Manifest::addDirectory(const STRING& path, const STRING& source) {
    append("directory").setStringAttribute("path", path).setStringAttribute("source", source);
    forgetLeftover(path);
}

void Manifest::readPreviousInstallation(const STRING& path) {
    // No earlier manifest means no leftovers; left stays as it is.
    if (exists(path) == 0) return;
    SetupDescription previous;
    try {
        previous = readDescription(path);
    } catch (const StartupStop&) {
        return; // not a manifest of ours: no leftovers
    }
    // Either of the two elements may be missing; then there is nothing to read.
    xml::Element* uninstall = previous.setup->getElement("uninstall", STRING());
    xml::Element* entries = uninstall ? uninstall->getElement("files", STRING()) : nullptr;
    if (!entries) return;
    for (unsigned i = 0; i < entries->getNumObjects(); ++i) {
        const xml::Element* entry = entries->getElement(i);
        // Skips children with an empty tag, so only real entries are read.
        if (entry->getTag().isEmpty()) continue;
        const STRING source = entry->getAttribute("source");
        // Data and engine entries are never leftovers: the data folder and engine configuration
        // are not removed with the program.
        if (source == setupword::data || source == setupword::bde) continue;
        // Duplicates are kept, and forgetLeftover removes one occurrence per add.
        left.push_back(entry->getAttribute("destination"));
    }
}

void Manifest::forgetLeftover(const STRING& path) {
    // Searches from the back, so the last occurrence of a duplicated path goes first.
    for (auto at = left.rbegin(); at != left.rend(); ++at) {
        if (*at == path) {
            // std::next(at).base() is the forward iterator to the element at points at.
            left.erase(std::next(at).base());
            return;
        }
    }
}

STRING Manifest::text() const {
    return xml::makeXmlDocument(setup, STRING(), STRING());
}

void Manifest::write(const STRING& path) const {
    const STRING content = text();
    // The returned name is the file that gets the content; commitSafeWrite later puts it in place
    // of path.
    const STRING written = prepareSafeWrite(path, replaceThroughNewFile);
    // Starts from an empty name, so nothing left by an earlier attempt is appended to.
    removeFile(written);
    {
        std::ofstream out(systemName(written).c_str(), std::ios::binary | std::ios::trunc);
        if (!out) throw OpenWriteError(written);
        out.write(content.c_str(), content.strlen());
        out.close();
        // The close flushes, so a full disk or write failure shows only here.
        if (!out) {
            // errno is saved before the rollback, whose own calls could change it.
            int error = errno;
            rollbackSafeWrite(path, replaceThroughNewFile);
            throw WriteError(written, error);
        }
    }
    commitSafeWrite(path, replaceThroughNewFile);
}
