#include "apps/awrViewer/Exportthreads.h"

#include "platform/os/desktop.h"
#include "platform/ui/application.h"
#include "platform/ui/messagebox.h"

#include "core/charset.h"
#include "core/errors.h"
#include "core/numbers.h"
#include "core/safefile.h"
#include "dbtools/export/csvexport.h"
#include "dbtools/export/xmlexport.h"

#include <algorithm>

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

// 8-bit text without the Windows-1252 letters 0x80 to 0x9F and the controls
// is its own ISO-8859-1 bytes: what the record writer gives, nearly always.
bool alreadyLatin1(const STRING& markup) {
    if (markup.getCharSet() == CHARSET_UTF8 || markup.getCharSet() == CHARSET_OEM) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(markup.c_str());
    return std::none_of(bytes, bytes + markup.strlen(), [](unsigned char c) {
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x80 && c < 0xA0);
    });
}

// Where no program opens the file, the dialog names it; where the desktop
// gives up on it later, a notice does.
void openExport(const STRING& path) {
    const STRING caption = ui::Application::instance().title();
    os::openWithDesktop(path, [caption](const os::NoDesktopOpener& error) {
        ui::postNotice(error.what(), caption, ui::MessageIcon::Information);
    });
}

} // namespace

std::string latin1Document(const STRING& markup) {
    if (alreadyLatin1(markup)) return std::string(markup.c_str(), markup.strlen());
    std::string out;
    out.reserve(markup.strlen());
    const uSTRING codePoints(markup);
    for (unsigned i = 0; codePoints[i] != 0; ++i)
        appendCodePoint(out, static_cast<uint32_t>(codePoints[i]));
    return out;
}

void EXPORT_CSV_THREAD::perform() {
    rows = 0;
    if (readAhead)
        exportCSVWhileReading(query, path, CsvText::utf8, [this] { return exportProgress(); });
    else
        exportCSV(query, path, CsvText::utf8, [this](db::DataSet&) { return exportProgress(); });
    openExport(path);
}

bool EXPORT_CSV_THREAD::exportProgress() {
    ++rows;
    const auto now = std::chrono::steady_clock::now();
    if (rows == 1 || now - shown >= statusInterval) {
        shown = now;
        return statusForm.setStatus("Export", decimal(rows));
    }
    return terminated();
}

void EXPORT_XML_THREAD::perform() {
    // A stopped export leaves no file: the one begun beside the target goes.
    if (writeDocument()) openExport(path);
}

bool EXPORT_XML_THREAD::writeDocument() {
    const auto stop = [this] { return terminated(); };
    if (readAhead) return exportXMLWhileReading(query, path, tableName, recordName, 2, latin1Document, stop);
    ofstream out(path, replaceThroughNewFile);
    if (!out.is_open()) throw OpenWriteError(path);
    const bool complete = writeDatasetXml(
        query, tableName, recordName, 2,
        [&out](const STRING& markup) {
            const std::string bytes = latin1Document(markup);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        },
        stop);
    if (complete) out.commit();
    return complete;
}
