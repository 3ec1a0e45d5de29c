/*
 * Reads the version record from a file. recordSection opens the file and checks the ELF magic,
 * byte order and class. It then walks the section header table to the section named
 * versionSectionName and reads that section's bytes. parseRecord turns the text into a
 * VersionRecord. Each failure along the way, from an unreadable file to a malformed value, yields
 * std::nullopt rather than an exception.
 */
#include "platform/os/versionrecord.h"

#include "core/charset.h"
#include "core/files.h"

#include <elf.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace vesk::os {

namespace {

// Bounds against hostile files: a record is a few hundred bytes.
constexpr std::uint64_t maxSectionNames = 1 << 20;
// Both limits are checked before any buffer of the stated size is allocated: 1 MiB for names and
// 64 KiB for the record.
constexpr std::uint64_t maxRecordSize = 1 << 16;

// Reads exactly size bytes at offset, and a short read counts as failure. A zero size succeeds
// without seeking. Offsets above INT64_MAX are refused before the conversion to off_t.
bool readAt(FILE* file, std::uint64_t offset, void* target, std::uint64_t size) {
    if (size == 0) return true;
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return false;
    return std::fread(target, 1, size, file) == size;
}

std::optional<std::string> readBytes(FILE* file, std::uint64_t offset, std::uint64_t size,
                                     std::uint64_t limit) {
    // A header claiming a huge size is refused before the string is allocated.
    if (size > limit) return std::nullopt;
    std::string bytes(size, '\0');
    if (!readAt(file, offset, bytes.data(), size)) return std::nullopt;
    return bytes;
}

// The content of the record section of an ELF file of one class.
template <typename Ehdr, typename Shdr> std::optional<std::string> recordSection(FILE* file) {
    Ehdr header;
    if (!readAt(file, 0, &header, sizeof header)) return std::nullopt;
    // e_shoff 0 means the file has no header table. A different entry size means a layout other
    // than Shdr. e_shstrndx must index an existing header.
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(Shdr) || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;
    // e_shnum is a 16-bit field, so at most 65535 headers are read.
    std::vector<Shdr> sections(header.e_shnum);
    if (!readAt(file, header.e_shoff, sections.data(), sections.size() * sizeof(Shdr))) return std::nullopt;

    const Shdr& namesSection = sections[header.e_shstrndx];
    std::optional<std::string> names =
        readBytes(file, namesSection.sh_offset, namesSection.sh_size, maxSectionNames);
    if (!names) return std::nullopt;
    for (const Shdr& section : sections) {
        // Skips names whose offset lies outside the table, and SHT_NOBITS sections, which have no
        // bytes in the file. The std::string's terminator ends a name that has no NUL of its own.
        if (section.sh_name >= names->size() || section.sh_type == SHT_NOBITS) continue;
        if (std::strcmp(names->c_str() + section.sh_name, versionSectionName) != 0) continue;
        // The first section with the matching name is taken.
        return readBytes(file, section.sh_offset, section.sh_size, maxRecordSize);
    }
    return std::nullopt;
}

std::optional<std::string> recordSection(const STRING& path) {
    STDfile file(openFile(path, "rb"));
    if (!file) return std::nullopt;
    unsigned char ident[EI_NIDENT];
    if (!readAt(file.get(), 0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    // Headers are read straight into native structs, so a file in the other byte order is refused
    // rather than swapped.
    const unsigned char nativeOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != nativeOrder) return std::nullopt;
    // The class selects the 64- or 32-bit header layouts.
    if (ident[EI_CLASS] == ELFCLASS64) return recordSection<Elf64_Ehdr, Elf64_Shdr>(file.get());
    if (ident[EI_CLASS] == ELFCLASS32) return recordSection<Elf32_Ehdr, Elf32_Shdr>(file.get());
    return std::nullopt;
}

// A number of at most four hexadecimal or five decimal digits that fits 16 bits.
bool parseWord(const std::string& text, int radix, std::uint16_t& value) {
    // Four hexadecimal digits cannot exceed 0xFFFF, but five decimal digits can. "65536" passes
    // this length check and fails the range check below.
    if (text.empty() || text.size() > (radix == 16 ? 4u : 5u)) return false;
    unsigned long number = 0;
    for (char c : text) {
        // Signs, blanks and any other character give -1, which rejects the whole word.
        int digit = c >= '0' && c <= '9'                  ? c - '0'
                    : radix == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : radix == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                          : -1;
        if (digit < 0) return false;
        number = number * radix + digit;
    }
    if (number > 0xFFFF) return false;
    value = static_cast<std::uint16_t>(number);
    return true;
}

// Splits text at every separator; a trailing empty part is kept.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

bool parseFileVersion(const std::string& text, VersionRecord& record) {
    std::vector<std::string> parts = split(text, '.');
    // Exactly four decimal words. "1.2.3" gives three parts and fails.
    return parts.size() == 4 && parseWord(parts[0], 10, record.major) &&
           parseWord(parts[1], 10, record.minor) && parseWord(parts[2], 10, record.release) &&
           parseWord(parts[3], 10, record.build);
}

bool parseTranslation(const std::string& text, VersionRecord& record) {
    std::vector<std::string> parts = split(text, ' ');
    // "0407 04e4" gives language 0x0407 and code page 0x04E4. Two blanks would leave an empty
    // middle part, so the count test fails.
    return parts.size() == 2 && parseWord(parts[0], 16, record.language) &&
           parseWord(parts[1], 16, record.codePage);
}

// Decodes the value as UTF-8 into a uSTRING, and toString converts it back to a STRING.
STRING textOf(const std::string& utf8) {
    uSTRING wide;
    wide.decodeUtf8(STRING(utf8.c_str()));
    return wide.toString();
}

std::optional<VersionRecord> parseRecord(const std::string& section) {
    // Text after the first NUL is ignored. split always returns at least one part, so front() has
    // an element even for an empty section.
    std::vector<std::string> lines = split(section.substr(0, section.find('\0')), '\n');
    if (lines.front() != "VESK-VERSION 1") return std::nullopt;
    VersionRecord record;
    bool hasVersion = false;
    // The first line has no '=' and is skipped like every other such line. Unknown names are
    // ignored, a repeated name overwrites the earlier value, and a value may itself contain '='.
    for (const std::string& line : lines) {
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals), value = line.substr(equals + 1);
        if (name == "FileVersion") {
            // A malformed FileVersion or Translation rejects the whole record. A missing
            // Translation leaves both words at 0.
            if (!parseFileVersion(value, record)) return std::nullopt;
            hasVersion = true;
        } else if (name == "Translation") {
            if (!parseTranslation(value, record)) return std::nullopt;
        } else if (name == "ProductName") {
            record.productName = textOf(value);
        } else if (name == "CompanyName") {
            record.companyName = textOf(value);
        } else if (name == "LegalCopyright") {
            record.legalCopyright = textOf(value);
        } else if (name == "FileDescription") {
            record.fileDescription = textOf(value);
        }
    }
    // A record without a FileVersion line is not well-formed.
    if (!hasVersion) return std::nullopt;
    return record;
}

} // namespace

std::optional<VersionRecord> readVersionRecord(const STRING& path) {
    std::optional<std::string> section = recordSection(path);
    if (!section) return std::nullopt;
    return parseRecord(*section);
}

} // namespace vesk::os
