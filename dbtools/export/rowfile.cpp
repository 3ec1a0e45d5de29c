/*
 * Writes a query's rows to a file while the query reads them: the query calls FileWriter's begin
 * and then row for each row, and writeWhileReading adds end and commit as the chosen StoppedFile
 * allows. The format only fills text, and put writes each non-empty piece.
 */
#include "dbtools/export/rowfile.h"

#include "core/safefile.h"

#include <memory>

namespace vesk {

namespace {

class FileWriter : public db::RowReader {
public:
    FileWriter(const STRING& fileName, RowFormat& format, const std::function<bool()>& stop)
        : fileName(fileName), format(format), stop(stop) {}

    void begin(const std::vector<db::ColumnInfo>& columns) override {
        // A second begin means a guessed type settled otherwise: a file stopped after n rows is
        // rewritten with exactly n rows and without asking stop, while an unstopped one gets every
        // row, since written never equals -1.
        again = out != nullptr;
        limit = stopped ? written : -1;
        // The old stream goes before the new one opens on the same name.
        out.reset();
        out = std::make_unique<ofstream>(fileName, replaceThroughNewFile);
        written = 0;
        stopped = false;
        skipped = false;
        shown.clear();
        std::vector<db::ColumnInfo> named;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].name.isEmpty()) continue;
            shown.push_back(i);
            named.push_back(columns[i]);
        }
        text.clear();
        format.begin(text, named);
        put();
    }

    void row(const std::vector<db::Value>& values) override {
        if (stopped) {
            // Later rows are only marked as missed; stopping on the last row misses none, so the
            // file still counts as complete.
            skipped = true;
            return;
        }
        text.clear();
        format.row(text, ShownRow(values, shown));
        put();
        ++written;
        stopped = again ? written == limit : stop && stop();
    }

    // True when every row was written.
    bool complete() const { return !skipped; }

    void end() {
        text.clear();
        format.end(text);
        put();
    }

    void commit() {
        if (out) out->commit();
    }

private:
    void put() {
        if (!text.empty()) out->write(text.data(), static_cast<std::streamsize>(text.size()));
    }

    STRING fileName;
    RowFormat& format;
    std::function<bool()> stop;
    std::unique_ptr<ofstream> out;
    std::vector<size_t> shown;
    std::string text;
    int64_t written = 0;
    int64_t limit = -1;
    bool stopped = false;
    bool skipped = false;
    bool again = false;
};

} // namespace

bool writeWhileReading(db::Query& query, const STRING& fileName, RowFormat& format, StoppedFile stopped,
                       const std::function<bool()>& stop) {
    FileWriter writer(fileName, format, stop);
    auto write = [&] {
        query.readAhead(writer);
        if (writer.complete()) writer.end();
    };
    if (stopped == StoppedFile::isNotWritten) {
        write();
        if (writer.complete()) writer.commit();
    } else {
        writeThenCommit(write, [&] { writer.commit(); });
    }
    return writer.complete();
}

} // namespace vesk
