/*
 * Checks reading a setup description: each missing required part stops with its own message, the
 * shipped description yields its application, alias, database version and resource, file groups
 * are collected with paths relative to the description, and file versions come from the version
 * record. Descriptions are written into a temporary folder by the TempFolder fixture and read back
 * through readDescription; messageOf turns whatever is raised into its text, or "(nothing
 * raised)".
 */
#include "apps/setup/Setupdescription.h"

#include "core/files.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

class Description : public TempFolder {
protected:
    // Writes the text as setup.xml in the temporary folder and returns what reading it raised, so
    // each case compares one message.
    std::string describe(const std::string& xml) {
        write("setup.xml", xml);
        return messageOf([&] { readDescription(path("setup.xml").c_str()); });
    }
};

// The fixtures are files carrying version records, named by their version with underscores.
STRING fixture(const char* version) {
    return fromSystemName((std::string(VESK_SETUP_FIXTURES) + "/setup_fixture_" + version).c_str());
}

} // namespace

TEST_F(Description, RequiredPartsMissingInTurnStopWithTheirTexts) {
    // Cases run top down: each drops one more required part or attribute, so each message names
    // the first part found missing.
    const struct {
        const char* xml;
        const char* text;
    } cases[] = {
        {"", "Failed to read setup.xml"},
        {"<other/>", "Wrong format (missing setup) of setup.xml"},
        {"<setup><source/></setup>", "Wrong format (missing application) of setup.xml"},
        {"<setup><application/></setup>", "Wrong format (missing application) of setup.xml"},
        {"<setup><application/><source/><bde dbVersion='6' RESOURCE='0007'/></setup>",
         "Wrong format (missing alias) of setup.xml"},
        {"<setup><application/><source/><bde AliasName='RIVOD' RESOURCE='0007'/></setup>",
         "Wrong format (missing alias) of setup.xml"},
        {"<setup><application/><source/><bde AliasName='RIVOD' dbVersion='6'/></setup>",
         "Wrong format (missing resource) of setup.xml"},
        {"<setup><application/><source/><bde AliasName='RIVOD' dbVersion='six' RESOURCE='0007'/></setup>",
         "Bad Numeric Format: six"},
        {"<setup><application/><source/></setup>", "(nothing raised)"},
        {"<setup><application/><source/><bde aliasname='RIVOD' DBVERSION='6' resource='0007'/></setup>",
         "(nothing raised)"},
    };
    // The streamed xml tells which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.xml), c.text) << c.xml;
    // A file that does not exist fails on opening, before any parsing; only the message's start is
    // fixed.
    EXPECT_EQ(
        messageOf([&] { readDescription(path("none.xml").c_str()); }).rfind("File Open For Read Failed", 0),
        0u);
    // Unclosed markup fails in the parser, and the parser's detail follows the fixed prefix.
    EXPECT_EQ(describe("<setup><application></setup>").rfind("Failed to read setup.xml: ", 0), 0u);
}

TEST_F(Description, TheShippedDescriptionNamesItsApplicationAndEngine) {
    // Reads the description the project ships, so its names and numbers are checked as delivered.
    SetupDescription d = readDescription(fromSystemName(VESK_PROJECT_SOURCE "/data/setup.xml"));
    AppInfo info = readAppInfo(*d.application);
    EXPECT_EQ(titleAndVersion(info), "Schankwerk 1.0.0");
    EXPECT_EQ(info.author, "Nordstadt-Verein");
    EXPECT_EQ(d.aliasName, "RIVOD");
    EXPECT_EQ(d.dbVersion, 6);
    EXPECT_EQ(d.resource, "0007");
    ASSERT_NE(d.icons, nullptr);
    EXPECT_EQ(d.icons->getAttribute("Group"), "Schankwerk");
}

TEST_F(Description, GroupsCollectTheirFilesRelativeToTheDescription) {
    // Files outside any group, a file with no source and a path that climbs above the
    // description's folder are mixed with two named groups.
    write("setup.xml",
          "<setup><application/><source>"
          "<file source='PROGRAM\\kasse'/><file/><file source='..\\shared.txt'/>"
          "<group name='PROGRAM' destination='$ProgramFiles32'><file source='PROGRAM\\tillbase'/></group>"
          "<group name='VST' destination='$VstPresets'><file source='VST\\a.preset'/></group>"
          "</source></setup>");
    SetupDescription d = readDescription(path("setup.xml").c_str());
    GroupMap groups;
    readGroups(groups, *d.source, path("setup.xml").c_str());
    ASSERT_EQ(groups.size(), 2u);
    const GroupInfo& program = groups["PROGRAM"];
    EXPECT_EQ(program.destination, "$ProgramFiles32");
    // The two loose files with a source join PROGRAM ahead of the group's own file; the file with
    // no source is not listed, so 3 rather than 4.
    ASSERT_EQ(program.files.size(), 3u);
    EXPECT_EQ(program.files[0], (folder + "/PROGRAM/kasse").c_str());
    // A backslash path with ".." resolves against the description's folder, giving the file in the
    // parent folder.
    EXPECT_EQ(program.files[1],
              std::filesystem::path(folder).parent_path().string().append("/shared.txt").c_str());
    EXPECT_EQ(program.files[2], (folder + "/PROGRAM/tillbase").c_str());
    EXPECT_EQ(groups["VST"].destination, "$VstPresets");
    // 3 files in PROGRAM plus 1 in VST give 4.
    EXPECT_EQ(declaredFileCount(groups), 4u);

    write("only.xml", "<setup><application/><source><file source='a'/><file source='b'/></source></setup>");
    GroupMap only;
    readGroups(only, *readDescription(path("only.xml").c_str()).source, path("only.xml").c_str());
    ASSERT_EQ(only.size(), 1u);
    // With no group elements the loose files still form PROGRAM, with no destination.
    EXPECT_TRUE(only["PROGRAM"].destination.isEmpty());
    EXPECT_EQ(only["PROGRAM"].files.size(), 2u);
}

TEST_F(Description, FileVersionsComeFromTheVersionRecord) {
    EXPECT_EQ(fileVersionString(fixture("1_0_0_2")), "1.0.0.2");
    EXPECT_EQ(fileVersionString(fixture("1_1_0_0")), "1.1.0.0");
    write("plain", "no record");
    EXPECT_TRUE(fileVersionString(path("plain").c_str()).isEmpty());
    uint32_t ms = 7, ls = 9;
    // A failed read leaves both outputs as they were, so ms stays 7.
    EXPECT_FALSE(getFileVersion(path("plain").c_str(), ms, ls));
    EXPECT_EQ(ms, 7u);
    ASSERT_TRUE(getFileVersion(fixture("1_1_0_0"), ms, ls));
    EXPECT_EQ(ms, 0x00010001u);
    EXPECT_EQ(ls, 0u);

    // The first listed file with a version gives readGroups' result.
    std::filesystem::copy_file(systemName(fixture("1_0_0_2")).c_str(), path("tool"));
    write("setup.xml",
          "<setup><application/><source><file source='plain'/><file source='tool'/></source></setup>");
    GroupMap groups;
    EXPECT_EQ(
        readGroups(groups, *readDescription(path("setup.xml").c_str()).source, path("setup.xml").c_str()),
        "1.0.0.2");
}
