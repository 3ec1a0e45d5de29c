#pragma once
// Exportthreads: the workers that write the viewer's result to export.csv and
// export.xml behind the progress dialog, and hand the file to the desktop.

#include "apps/common/Statusfrm.h"

#include "platform/db/query.h"

#include "core/strings.h"

#include <chrono>
#include <string>

class EXPORT_CSV_THREAD : public StatusThread {
public:
    // With readAhead the query was started ahead (Query::startAhead) and the
    // worker reads its rows as it writes them; otherwise it writes the open query.
    EXPORT_CSV_THREAD(TStatusForm& statusForm, vesk::db::Query& query, const vesk::STRING& path,
                      bool readAhead = false)
        : StatusThread(statusForm), query(query), path(path), readAhead(readAhead) {}

    vesk::STRING getTitle() const override { return "Export CSV"; }

protected:
    void perform() override;

private:
    // Counts the row just written and shows the count; true when the user asked to stop.
    bool exportProgress();

    vesk::db::Query& query;
    vesk::STRING path;
    bool readAhead;
    int rows = 0;
    std::chrono::steady_clock::time_point shown;
};

class EXPORT_XML_THREAD : public StatusThread {
public:
    // readAhead as for EXPORT_CSV_THREAD.
    EXPORT_XML_THREAD(TStatusForm& statusForm, vesk::db::Query& query, const vesk::STRING& path,
                      const vesk::STRING& tableName, const vesk::STRING& recordName, bool readAhead = false)
        : StatusThread(statusForm), query(query), path(path), tableName(tableName), recordName(recordName),
          readAhead(readAhead) {}

    vesk::STRING getTitle() const override { return "Export XML"; }

protected:
    void perform() override;

private:
    // The document as it goes to the file; true when it is complete.
    bool writeDocument();

    vesk::db::Query& query;
    vesk::STRING path;
    vesk::STRING tableName;
    vesk::STRING recordName;
    bool readAhead;
};

// The bytes of an XML document declared "iso-8859-1": characters beyond
// Latin-1, and the C1 controls, as numeric character references; control
// characters that XML cannot hold as U+FFFD.
std::string latin1Document(const vesk::STRING& markup);
