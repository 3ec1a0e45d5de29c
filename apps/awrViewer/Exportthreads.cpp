#include "apps/awrViewer/Exportthreads.h"

#include "platform/os/desktop.h"

#include "core/charset.h"
#include "dbtools/export/csvexport.h"
#include "dbtools/export/xmlexport.h"
#include "core/errors.h"
#include "core/numbers.h"
#include "core/safefile.h"

using namespace vesk;

namespace {

// The status shows the count this often at most: a row at a time would flood the dialog.
constexpr auto statusInterval = std::chrono::milliseconds(50);

void appendCodePoint(std::string& out, uint32_t c) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        out += "&#65533;";
    } else if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        out += static_cast<char>(c);
    } else {
        out += "&#" + std::to_string(c) + ";";
    }
}

// The next code point of UTF-8 text at p, which moves past it; a broken
// sequence reads as U+FFFD.
uint32_t nextUtf8(const unsigned char*& p) {
    const unsigned char lead = *p++;
    if (lead < 0x80) return lead;
    const int length = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (length < 0) return 0xFFFD;
    uint32_t c = lead & (0x3F >> length);
    for (int i = 0; i < length; ++i) {
        if ((*p & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (*p++ & 0x3F);
    }
    return c;
}

} // namespace

std::string latin1Document(const STRING& markup) {
    std::string out;
    out.reserve(markup.strlen());
    const auto* p = reinterpret_cast<const unsigned char*>(markup.c_str());
    const bool utf8 = markup.getCharSet() == CHARSET_UTF8;
    while (*p)
        appendCodePoint(out, utf8 ? nextUtf8(p) : ansiToUnicode(*p++));
    return out;
}

void EXPORT_CSV_THREAD::perform() {
    rows = 0;
    exportCSV(query, path, true, [this](db::DataSet&) { return exportProgress(); });
    os::openWithDesktop(path);
}

bool EXPORT_CSV_THREAD::exportProgress() {
    ++rows;
    const auto now = std::chrono::steady_clock::now();
    if (rows == 1 || now - shown >= statusInterval) {
        shown = now;
        return statusForm.setStatus("Export", formatNumber(rows, 0, 0, 0));
    }
    return terminated();
}

void EXPORT_XML_THREAD::perform() {
    ofstream out(path, 1);
    if (!out.is_open()) throw OpenWriteError(path);
    const bool complete = writeDatasetXml(
        query, tableName, recordName, 2,
        [&out](const STRING& markup) {
            const std::string bytes = latin1Document(markup);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        },
        [this] { return terminated(); });
    // A stopped export leaves no file: the one begun beside the target goes.
    if (!complete) return;
    out.commit();
    os::openWithDesktop(path);
}
