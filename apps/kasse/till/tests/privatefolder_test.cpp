// The reason given for a temporary folder that the till does not write into.
#include "testsupport/tempfolder.h"

#include "apps/kasse/till/Privatefolder.h"
#include "core/charset.h"
#include "core/files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace vesk;

TEST_F(TempFolder, ARefusedFolderIsNamedWithItsReason) {
    write("a file", "");
    std::filesystem::create_directory(path("ü group"));
    chmod(path("ü group").c_str(), 0770);
    std::filesystem::create_directory(path("others"));
    chmod(path("others").c_str(), 0777);
    // The reason holds the folder's name as the till's texts do.
    const auto shown = [this](const std::string& name) {
        return std::string(fromSystemName(path(name).c_str()).c_str());
    };
    const struct {
        std::string name;
        std::string reason;
    } cases[] = {
        {"missing", "Ordner " + shown("missing") + " nicht gefunden"},
        {"a file", shown("a file") + " ist kein Ordner"},
        {"ü group", "andere Benutzer können in "_ansi + shown("ü group") + " schreiben"},
        {"others", "andere Benutzer können in "_ansi + shown("others") + " schreiben"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(till::refusedFolderReason(fromSystemName(path(c.name).c_str())).c_str()),
                  c.reason)
            << c.name;
}
