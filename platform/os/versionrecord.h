#pragma once
// The version record that the build stamps into each program of the project,
// read back from any file by its path.
//
// The record is the ELF section ".vesk_version": NUL-terminated UTF-8 text
// whose first line is "VESK-VERSION 1", followed by "Name=value" lines for
// FileVersion ("a.b.c.d"), Translation (language and code page, four
// hexadecimal digits each, separated by a blank), ProductName, CompanyName,
// LegalCopyright and FileDescription. vesk_version_record (version_record.cmake)
// stamps it at build time.

#include "core/strings.h"

#include <cstdint>
#include <optional>

namespace vesk::os {

struct VersionRecord {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t release = 0;
    std::uint16_t build = 0;
    std::uint16_t language = 0;
    std::uint16_t codePage = 0;
    STRING productName;
    STRING companyName;
    STRING legalCopyright;
    STRING fileDescription;
};

inline constexpr const char* versionSectionName = ".vesk_version";

// The file's record; nothing when the file cannot be read, is not an ELF file
// of this machine's byte order, or has no well-formed record. Texts come back
// as Windows-1252 when every character fits, else as UTF-8.
std::optional<VersionRecord> readVersionRecord(const STRING& path);

} // namespace vesk::os
