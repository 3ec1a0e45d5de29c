/*
 * Checks how alias probes and flags become the dialog's enabled buttons and hint lines, and how
 * the upgrade word is found on a command line. Each row of the table fills a DialogInput and runs
 * dialogState. It then compares two flattened texts built by hints and buttons, so a failing row
 * reports both the button list and the full hint text. The constants hold the hint paragraphs that
 * the rows chain together in the order the dialog lists them.
 */
#include "apps/tillbase/Dbconvertfrm.h"

#include <gtest/gtest.h>

#include <string>

using namespace vesk;

namespace {

// Appends a newline after each hint entry, so every expected constant carries that extra trailing
// newline; a state with no hints gives an empty string.
std::string hints(const DialogState& state) {
    std::string text;
    for (const STRING& line : state.hints)
        text += std::string(line.c_str()) + "\n";
    return text;
}

// Lists the enabled buttons in a fixed order, Create through Unlock, separated by single spaces.
// With create and check on it yields "Create Check"; with none on it yields the empty string that
// the last row expects.
std::string buttons(const DialogState& s) {
    std::string on;
    const std::pair<bool, const char*> all[] = {
        {s.create, "Create"}, {s.check, "Check"},     {s.upgrade, "Upgrade"}, {s.empty, "Empty"},
        {s.backup, "Backup"}, {s.restore, "Restore"}, {s.unlock, "Unlock"}};
    for (const auto& [enabled, name] : all)
        if (enabled) on += std::string(on.empty() ? "" : " ") + name;
    return on;
}

// Probes as the rows use them: missing is value-initialised, noVersion is found with version -1,
// and v4, v5 and v6 are found with that version.
constexpr AliasProbe missing{};
constexpr AliasProbe noVersion{true, -1};
constexpr AliasProbe v4{true, 4};
constexpr AliasProbe v5{true, 5};
constexpr AliasProbe v6{true, 6};

const char* const createBoth =
    "Click on \"Create\" to create the schema on RIVOD and RIVOD_BACKUP databases.\n\n";
const char* const checkMain = "Click on \"Check\" to test the schema of RIVOD database.\n\n";
const char* const checkBoth =
    "Click on \"Check\" to test the schema of RIVOD and RIVOD_BACKUP databases.\n\n";
const char* const upgrade =
    "Click on \"Upgrade\" to copy and convert your data from RIVOD_OLD to RIVOD databases.\n\n";
const char* const empty = "Click on \"Empty\" to remove all data from RIVOD database.\n\n";
const char* const backupRestore =
    "Click on \"Backup\" to backup your data from RIVOD to RIVOD_BACKUP databases.\n\n"
    "Click on \"Restore\" to restore your data from RIVOD_BACKUP to RIVOD databases.\n\n";
const char* const unlock = "Click on \"Unlock\" to unlock your data from RIVOD database.\n\n";
const char* const last = "Use BDE-Administration to check whether required databases exist.\n";

} // namespace

TEST(DialogState, ButtonsAndHintsFollowTheAliases) {
    // Each row gives the three probes, the three flags, the expected button list and the expected
    // hint text.
    const struct {
        AliasProbe main, old, backup;
        bool schemaFile, upgradeWord, unlock;
        const char* buttons;
        std::string hints;
    } cases[] = {
        // Everything in place and equal: no upgrade without an older O or the word.
        {v6, v6, v6, true, false, true, "Check Empty Backup Restore Unlock",
         std::string(checkBoth) + empty + backupRestore + unlock + last},
        // An older O offers the upgrade; the till's dialog has no Unlock.
        {v6, v4, v6, true, false, false, "Check Upgrade Empty Backup Restore",
         std::string(checkBoth) + upgrade + empty + backupRestore + last},
        // O without a version counts as version 0 once the probe raised it.
        {v6, AliasProbe{true, 0}, missing, true, false, false, "Check Upgrade Empty",
         std::string(checkMain) + upgrade + empty + last},
        // The word asks for the upgrade, which still needs O.
        {v6, v6, missing, true, true, false, "Check Upgrade Empty",
         std::string(checkMain) + upgrade + empty + last},
        {v6, missing, missing, true, true, false, "Check Empty", std::string(checkMain) + empty + last},
        // B missing: no Create, Backup or Restore; Check names M alone.
        {v6, missing, missing, true, false, false, "Check Empty", std::string(checkMain) + empty + last},
        // Both without a version: Create names both; nothing else is offered.
        {noVersion, missing, noVersion, true, false, true, "Create", std::string(createBoth) + last},
        {noVersion, missing, v6, true, false, false, "Create",
         "Click on \"Create\" to create the schema on RIVOD database.\n\n" + std::string(last)},
        {v6, missing, noVersion, true, false, false, "Create Check Empty",
         "Click on \"Create\" to create the schema on RIVOD_BACKUP database.\n\n" + std::string(checkMain) +
             empty + last},
        // Different versions: no Backup or Restore.
        {v6, missing, v5, true, false, false, "Check Empty", std::string(checkBoth) + empty + last},
        // No schema file: no Check.
        {v6, missing, v6, false, false, false, "Empty Backup Restore",
         std::string(empty) + backupRestore + last},
        // No main alias at all.
        {missing, v4, missing, true, true, true, "", last},
    };
    // Counts rows so that a failing expectation names its case, since the rows have no names of
    // their own.
    int row = 0;
    for (const auto& c : cases) {
        DialogInput input;
        input.mainAlias = "RIVOD";
        input.main = c.main;
        input.old = c.old;
        input.backup = c.backup;
        input.schemaFileExists = c.schemaFile;
        input.upgradeRequested = c.upgradeWord;
        input.unlockAvailable = c.unlock;
        const DialogState state = dialogState(input);
        EXPECT_EQ(buttons(state), c.buttons) << "row " << row;
        EXPECT_EQ(hints(state), c.hints) << "row " << row;
        ++row;
    }
}

// The word counts only as the whole last word, in any letter case and also inside double quotes.
// "-x Upgrade" ends in Upgrade and passes, "UPGRADE now" ends in now and fails, and NOUPGRADE is
// not the whole word.
TEST(DialogState, UpgradeIsAWholeLastWord) {
    const struct {
        const char* commandLine;
        bool upgrade;
    } cases[] = {
        {"UPGRADE", true},    {"upgrade", true},      {"-x Upgrade", true},  {"", false},
        {"NOUPGRADE", false}, {"UPGRADE now", false}, {"\"UPGRADE\"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(upgradeRequested(c.commandLine), c.upgrade) << c.commandLine;
}
