/*
 * Tests readVersionRecord on this test program, which the build stamps with a record, and on
 * hand-built ELF files written to a temporary path. makeElf lays out the ELF header, the section
 * header table, the section-name string table and then each section's content. The tests cut,
 * alter or vary these files to show that each malformed input yields no record and that both 32-
 * and 64-bit classes are read.
 */
#include "platform/os/versionrecord.h"

#include "core/charset.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vesk;
using vesk::os::readVersionRecord;

namespace {

// A section to place in a built file: its name and its raw bytes.
struct Section {
    std::string name;
    std::string content;
};

// Copies a value's bytes to an offset, first growing the string with zero bytes if it is too
// short.
template <typename T> void put(std::string& bytes, size_t at, const T& value) {
    if (bytes.size() < at + sizeof value) bytes.resize(at + sizeof value);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A minimal ELF file: header, section headers, section names, then the contents.
template <typename Ehdr, typename Shdr>
std::string makeElf(const std::vector<Section>& sections, unsigned char elfClass) {
    // The table starts with a NUL, so offset 0 is the empty name used by the null header at index
    // 0.
    std::string names(1, '\0');
    // Index 0 is the all-zero null section header.
    std::vector<Shdr> headers(1);
    for (const Section& section : sections) {
        Shdr header{};
        // Each name's offset in the table. Given ".text" then ".vesk_version", the first gets 1
        // and the second gets 7.
        header.sh_name = static_cast<decltype(header.sh_name)>(names.size());
        header.sh_type = SHT_PROGBITS;
        header.sh_size = section.content.size();
        names += section.name + '\0';
        headers.push_back(header);
    }
    // The string table is the last section, and e_shstrndx points to it.
    Shdr namesHeader{};
    namesHeader.sh_name = static_cast<decltype(namesHeader.sh_name)>(names.size());
    namesHeader.sh_type = SHT_STRTAB;
    names += std::string(".shstrtab") + '\0';
    headers.push_back(namesHeader);

    // Data begins after the ELF header and the header table. For 64-bit with two sections that is
    // 64 + 4 × 64 = 320 bytes, where the names go, followed by each content in order.
    size_t offset = sizeof(Ehdr) + headers.size() * sizeof(Shdr);
    headers.back().sh_offset = offset;
    headers.back().sh_size = names.size();
    offset += names.size();
    for (size_t i = 0; i < sections.size(); ++i) {
        // i + 1 because index 0 is the null section.
        headers[i + 1].sh_offset = offset;
        offset += sections[i].content.size();
    }

    Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = elfClass;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    // The header table follows the ELF header directly.
    header.e_shoff = sizeof(Ehdr);
    header.e_shentsize = sizeof(Shdr);
    header.e_shnum = static_cast<decltype(header.e_shnum)>(headers.size());
    header.e_shstrndx = static_cast<decltype(header.e_shstrndx)>(headers.size() - 1);

    std::string bytes;
    put(bytes, 0, header);
    for (size_t i = 0; i < headers.size(); ++i)
        put(bytes, sizeof(Ehdr) + i * sizeof(Shdr), headers[i]);
    // After the puts, the string ends exactly at the offset computed for the names, so appending
    // places them there.
    bytes += names;
    for (const Section& section : sections)
        bytes += section.content;
    return bytes;
}

std::string elf64(const std::vector<Section>& sections) {
    return makeElf<Elf64_Ehdr, Elf64_Shdr>(sections, ELFCLASS64);
}

// A well-formed record ending in a NUL, with language 0x0407 and code page 0x04e4.
const std::string goodRecord = std::string("VESK-VERSION 1\nFileVersion=1.2.3.4\nTranslation=0407 04e4\n"
                                           "ProductName=Kasse\nCompanyName=Verein\n") +
                               '\0';

// Writes each case to one file per process and removes that file after every test.
class VersionRecordFile : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove(path); }

    STRING write(const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
        return STRING(path.c_str());
    }

    std::string path = std::filesystem::temp_directory_path() / ("vesk-version-" + std::to_string(getpid()));
};

} // namespace

TEST(VersionRecord, OwnProgramCarriesTheStampedRecord) {
    auto record = readVersionRecord("/proc/self/exe");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->major, 3);
    EXPECT_EQ(record->minor, 1);
    EXPECT_EQ(record->release, 2);
    EXPECT_EQ(record->build, 131);
    EXPECT_EQ(record->language, 0x0409);
    EXPECT_EQ(record->codePage, 0x04e4);
    EXPECT_STREQ(record->productName.c_str(), "Prüfprogramm"_ansi);
    EXPECT_EQ(record->productName.getCharSet(), CHARSET_WINDOWS_1252);
    EXPECT_STREQ(record->companyName.c_str(), "Verein \"Nord\" \\ Süd"_ansi);
    EXPECT_STREQ(record->legalCopyright.c_str(), "\xA9 2024 Verein");
    // A character outside Windows-1252 keeps the text in UTF-8.
    EXPECT_STREQ(record->fileDescription.c_str(), "\xCE\xA9mega test");
    EXPECT_EQ(record->fileDescription.getCharSet(), CHARSET_UTF8);
}

TEST_F(VersionRecordFile, FilesWithoutAWellFormedRecordHaveNone) {
    std::string truncated = elf64({{".vesk_version", goodRecord}});
    // The record is the last section, so cutting 4 bytes makes its stated size run past the end of
    // the file.
    truncated.resize(truncated.size() - 4);
    std::string bigEndian = elf64({{".vesk_version", goodRecord}});
    // Only the byte-order byte changes. The reader compares it with the host's order and refuses
    // the file.
    bigEndian[EI_DATA] = ELFDATA2MSB;
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"text file", "FileVersion=1.2.3.4\n"},
        {"header cut short", elf64({{".vesk_version", goodRecord}}).substr(0, 30)},
        {"no record section", elf64({{".text", "code"}, {".data", "data"}})},
        {"record runs past the end", truncated},
        {"other byte order", bigEndian},
        {"wrong first line", elf64({{".vesk_version", "VESK-VERSION 2\nFileVersion=1.2.3.4\n"}})},
        {"three-part version", elf64({{".vesk_version", "VESK-VERSION 1\nFileVersion=1.2.3\n"}})},
        {"part above 65535", elf64({{".vesk_version", "VESK-VERSION 1\nFileVersion=1.2.3.65536\n"}})},
        {"no version line", elf64({{".vesk_version", "VESK-VERSION 1\nProductName=Kasse\n"}})},
        {"bad translation",
         elf64({{".vesk_version", "VESK-VERSION 1\nFileVersion=1.2.3.4\nTranslation=407\n"}})},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(readVersionRecord(write(c.bytes))) << c.what;
    EXPECT_FALSE(readVersionRecord("/nonexistent/kasse"));
}

TEST_F(VersionRecordFile, RecordIsFoundAmongOtherSectionsInBothClasses) {
    // The record sits between two other sections, so the search must skip past sections with other
    // names.
    const std::vector<Section> sections = {{".text", "code"}, {".vesk_version", goodRecord}, {".data", "x"}};
    for (const std::string& bytes :
         {elf64(sections), makeElf<Elf32_Ehdr, Elf32_Shdr>(sections, ELFCLASS32)}) {
        auto record = readVersionRecord(write(bytes));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->major, 1);
        EXPECT_EQ(record->build, 4);
        EXPECT_EQ(record->language, 0x0407);
        EXPECT_STREQ(record->productName.c_str(), "Kasse");
        EXPECT_STREQ(record->companyName.c_str(), "Verein");
        // A name absent from the record stays empty.
        EXPECT_TRUE(record->legalCopyright.isEmpty());
    }
}
