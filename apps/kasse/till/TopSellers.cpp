/*
 * Builds the product pad's list of articles, most sold first, on a session and thread of its own,
 * and publishes it as the top-seller CSV file. start() joins any earlier reading and makes a
 * Reading that copies QueryTopSeller's name and SQL onto a fresh connection. It clears the results
 * and runs Reading::read on a new thread, which fills found, writes the file and keeps the file's
 * bytes in list. rows() joins that thread and hands over the rows or rethrows the query's failure,
 * while checkFile() and takeList() report the file apart from the rows. groups() and outdated()
 * run on the caller's thread.
 */
#include "apps/kasse/till/TopSellers.h"

#include "apps/kasse/till/Privatefolder.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/charset.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/safefile.h"
#include "dbtools/export/csvexport.h"

#include <set>
#include <tuple>

using namespace vesk;

namespace till {

// The data set is passed as it stands: read() calls this through writeFile after its loop has left
// the query at its end, with the query still open.
void writeTopSellerFile(db::DataSet& topSeller, const STRING& path) {
    exportCSV(topSeller, path, CsvText::utf8);
}

// writeFile later splits the folder off at the last '/', so the name must stay a single path part
// after the folder.
STRING topSellerFile() {
    return STRING(tempDirectory()) + "/topSeller.CSV";
}

// Only the reading thread touches its session until it has ended.
class TopSellers::Reading {
public:
    // Runs on the calling thread inside start(); the dereference needs a database named
    // tillDatabaseName in the default session, whose settings connectLike copies. The SQL text is
    // copied here so the reading thread never touches QueryTopSeller itself.
    explicit Reading(const db::Query& topSeller) : database(session), query(session) {
        database.setDatabaseName(tillDatabaseName);
        database.connectLike(*db::Session::defaultSession().findDatabase(tillDatabaseName));
        database.open();
        // A restored connection is told on the screen's thread, never from this one's.
        database.connection().onRestored = nullptr;
        query.setName(topSeller.name());
        query.setDatabaseName(tillDatabaseName);
        query.setSQL(topSeller.sqlText());
    }

    // The rows are collected before the file is written, so a file failure leaves them intact.
    // Only a LibraryException from the file is kept in fileFailure; anything else thrown here
    // escapes to start(), which stores it as the reading's failure.
    void read(const STRING& path, std::vector<TopSeller>& found, std::optional<std::string>& list,
              std::exception_ptr& fileFailure) {
        query.open();
        for (query.first(); !query.eof(); query.next())
            found.push_back({query.fieldByName("BEZEICHNUNG").asString(),
                             query.fieldByName("GRUPPEN").asString(), query.fieldByName("CODE").asString()});
        // A file that cannot be written costs the devices their list, never the cashier the pad.
        try {
            writeFile(path);
            // The bytes are read back from the published path, so list holds exactly what the file
            // holds; when writing throws, list stays empty as start() left it.
            list = readFileBytes(path);
        } catch (const LibraryException&) {
            fileFailure = std::current_exception();
        }
        // The query stays open until the export has read it.
        query.close();
    }

private:
    // Order clients never read a file half written.
    void writeFile(const STRING& path) {
        // Never where another user could put a link in its place.
        const STRING folder = path.leftString(path.searchCharBackward('/'));
        // The folder is everything before the last '/', e.g. "/tmp" for "/tmp/topSeller.CSV".
        if (!isPrivateFolder(folder))
            throw LibraryException("Top-Seller-Datei nicht geschrieben: " + refusedFolderReason(folder));
        // publishFile hands the callback the path it wants written; the export goes there, not to
        // path itself.
        publishFile(path, [this](const STRING& fresh) { writeTopSellerFile(query, fresh); });
    }

    // Declared before database and query, so the session is built first and destroyed last; both
    // are built on it in the constructor's initializer list.
    db::Session session{"TopSeller"};
    db::Database database;
    db::Query query;
};

// The inner join on the codes drops articles without any code. The grouped subquery keeps one row
// per article with its lowest code, so codes '4001' and '40012' give one row with '4001'. The left
// join keeps unsold articles with a NULL MENGE, and "order by 3" is that sum.
TopSellers::TopSellers() {
    // An article with two codes counts its pieces once. Articles never sold
    // have no MENGE; they come last on every engine, and articles sold alike by name.
    setUpQuery(
        QueryTopSeller, "QueryTopSeller",
        {"select a.BEZEICHNUNG, a.GRUPPEN, s.MENGE, c.CODE, a.VERKAUFSPREIS, a.PARTYPREIS", "from artikel a",
         "join (select ARTIKEL, min(CODE) as CODE from artikel_code group by ARTIKEL) c",
         "\ton c.ARTIKEL = a.ID",
         "left outer join (select ARTIKEL, sum(MENGE) as MENGE from verkauf_artikel group by ARTIKEL) s",
         "\ton s.ARTIKEL = a.ID", "order by 3 desc nulls last, 1"});
    setUpQuery(QueryGroups, "QueryGroups",
               {"select distinct GRUPPEN from ARTIKEL where GRUPPEN is not null order by GRUPPEN"});
}

// The thread writes into this object's fields through its captured this, so the object must
// outlive it.
TopSellers::~TopSellers() {
    if (thread.joinable()) thread.join();
}

void TopSellers::start(const STRING& path, std::function<void()> done) {
    // Assigning to a std::thread that is still joinable calls std::terminate, so the earlier
    // reading is joined first.
    if (thread.joinable()) thread.join();
    current = std::make_unique<Reading>(QueryTopSeller);
    failure = fileFailure = nullptr;
    list.reset();
    found.clear();
    // path is copied and done moved into the thread. done runs after failure has been stored,
    // whether or not the reading failed.
    thread = std::thread([this, path, done = std::move(done)] {
        try {
            current->read(path, found, list, fileFailure);
        } catch (...) {
            failure = std::current_exception();
        }
        done();
    });
}

std::vector<TopSeller> TopSellers::rows() {
    // found and failure are written by the reading thread, so they are read only after the join;
    // current is then destroyed on this thread.
    thread.join();
    current.reset();
    if (failure) std::rethrow_exception(failure);
    // found is left moved-from; the next start() clears it.
    return std::move(found);
}

void TopSellers::checkFile() const {
    // Reads fileFailure without joining, so it reflects a reading only once rows() has joined its
    // thread.
    if (fileFailure) std::rethrow_exception(fileFailure);
}

std::vector<STRING> TopSellers::groups() {
    std::vector<STRING> names;
    for (QueryGroups.open(); !QueryGroups.eof(); QueryGroups.next())
        names.push_back(QueryGroups.fieldByName("GRUPPEN").asString());
    QueryGroups.close();
    return names;
}

// Compares multisets, so the pad's order by sales and duplicate rows count only as contents. A
// change in the sales figures alone never makes the pad outdated; only a changed name, group or
// lowest code, or a changed list of groups, does.
bool TopSellers::outdated(const std::vector<TopSeller>& pad, const std::vector<STRING>& padGroups) {
    using Entry = std::tuple<std::string, std::string, std::string>;
    std::multiset<Entry> shown, now;
    for (const TopSeller& row : pad)
        shown.insert({row.name.c_str(), row.group.c_str(), row.code.c_str()});
    // The same joins as QueryTopSeller without the sum, so both give the same set of article rows.
    db::Query articles;
    setUpQuery(articles, "QueryPadArticles",
               {"select a.BEZEICHNUNG, a.GRUPPEN, c.CODE", "from artikel a",
                "join (select ARTIKEL, min(CODE) as CODE from artikel_code group by ARTIKEL) c",
                "\ton c.ARTIKEL = a.ID"});
    for (articles.open(); !articles.eof(); articles.next())
        now.insert({articles.fieldByName("BEZEICHNUNG").asString().c_str(),
                    articles.fieldByName("GRUPPEN").asString().c_str(),
                    articles.fieldByName("CODE").asString().c_str()});
    return shown != now || groups() != padGroups;
}

} // namespace till
