/*
 * Provides helpers and the SetupFolder fixture for file installation tests. SetUp makes
 * dist/PROGRAM in a temporary folder, then an empty setup element, a Manifest over it and an open
 * setup.log, and finally a FileInstaller over dist that writes to that log and manifest. It builds
 * them in this order because each is passed to the next. Tests place files and fixture programs in
 * dist, run the installer, and then read the results back through entries() and logMessages().
 */
#pragma once
// A distribution and a destination in a temporary folder, with the manifest
// and log that an installation writes.

#include "apps/setup/Fileinstall.h"

#include "testsupport/tempfolder.h"
#include "xml/element.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

// A program of the build whose version record says version ("1_0_0_1", "1_0_0_2", "1_1_0_0").
inline std::string fixtureProgram(const char* version) {
    // VESK_SETUP_FIXTURES is a folder set by the build; fixtureProgram("1_0_0_2") gives that
    // folder plus "/setup_fixture_1_0_0_2".
    return std::string(VESK_SETUP_FIXTURES) + "/setup_fixture_" + version;
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The file is read in binary mode, so CR LF pairs reach logMessages unchanged; a file that
    // cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text with every occurrence of from replaced.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // at moves past the inserted text, so a replacement that contains from is not scanned again:
    // replaced("aa", "a", "ab") gives "abab".
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The messages of a log: each line without its source file, line number and CR LF.
inline std::vector<std::string> logMessages(const std::string& path) {
    std::vector<std::string> messages;
    std::istringstream in(fileBytes(path));
    // The capture keeps everything from ": " on and needs a final CR: "Fileinstall.cpp120:
    // copied\r" yields ": copied". Any other line is kept with a "(malformed) " prefix.
    static const std::regex line(R"(^[^:]*\.cpp[0-9]+(: .*)\r$)");
    for (std::string text; std::getline(in, text);) {
        std::smatch match;
        messages.push_back(std::regex_match(text, match, line) ? match[1].str() : "(malformed) " + text);
    }
    return messages;
}

class SetupFolder : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        std::filesystem::create_directories(path("dist/PROGRAM"));
        setup = std::make_unique<vesk::xml::Any>("setup");
        manifest = std::make_unique<Manifest>(*setup);
        // The ASSERT stops the test in SetUp if the log cannot be opened.
        ASSERT_TRUE(log.open(path("setup.log").c_str()));
        // Members are destroyed in reverse order of declaration, so installer goes before the log
        // and manifest it was given, and manifest before setup.
        installer = std::make_unique<FileInstaller>(path("dist").c_str(), log, *manifest);
    }

    void makeFile(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        write(name, bytes);
    }
    void makeProgram(const std::string& name, const char* version) const {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        // overwrite_existing lets a test replace a program with another version at the same path.
        std::filesystem::copy_file(fixtureProgram(version), path(name),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    std::unique_ptr<vesk::DirectoryList> tree(const std::string& group) const {
        auto listing = std::make_unique<vesk::DirectoryList>();
        listTree(*listing, path("dist/" + group).c_str(), vesk::STRING());
        return listing;
    }

    // The manifest's files section: one "element attribute=value ..." line per entry.
    std::vector<std::string> entries() const {
        std::vector<std::string> lines;
        vesk::xml::Element& files = manifest->filesElement();
        for (unsigned i = 0; i < files.getNumObjects(); ++i) {
            const vesk::xml::Element* e = files.getElement(i);
            std::string line = e->getTag().c_str();
            for (unsigned a = 0; a < e->getNumAttributes(); ++a)
                line += std::string(" ") + e->getAttributeName(a).c_str() + "=" +
                        replaced(e->getAttributeValue(a).c_str(), folder, "@");
            lines.push_back(line);
        }
        return lines;
    }

    std::unique_ptr<vesk::xml::Element> setup;
    std::unique_ptr<Manifest> manifest;
    SetupLog log;
    std::unique_ptr<FileInstaller> installer;
};
