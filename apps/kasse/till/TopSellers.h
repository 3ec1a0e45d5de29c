#pragma once
// TopSellers: the articles of the product pad, most sold first, and the
// top-seller file that the order server serves to the devices. The sum reads
// every sale line ever booked, so it runs on a connection and a thread of its
// own while the screen goes on.

#include "platform/db/query.h"
#include "platform/db/session.h"

#include "core/strings.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace till {

struct TopSeller {
    vesk::STRING name;
    vesk::STRING group;
    vesk::STRING code;
};

// Writes the rows of the open top-seller query to path as the file that GET
// serves: lower-cased field names, texts as UTF-8, CR LF line ends.
void writeTopSellerFile(vesk::db::DataSet& topSeller, const vesk::STRING& path);

// The top-seller file's place: the temporary folder, where the order server
// keeps its orders too.
vesk::STRING topSellerFile();

class TopSellers {
public:
    TopSellers();
    TopSellers(const TopSellers&) = delete;
    TopSellers& operator=(const TopSellers&) = delete;
    // Waits for a reading still running.
    ~TopSellers();

    // Reads the rows on a session of its own and publishes them as the file at
    // path; done is called on the reading thread once it has ended.
    void start(const vesk::STRING& path, std::function<void()> done);
    // Whether a reading was started and its rows not yet taken.
    bool reading() const { return thread.joinable(); }
    // Waits for the reading; its rows, or the query's failure raised.
    std::vector<TopSeller> rows();
    // Raises the file's failure, if it could not be written.
    void checkFile() const;
    // The bytes of the file as written; none when it could not be written.
    std::optional<std::string> takeList() { return std::move(list); }

    // The article groups, in name order: the pad's tabs after "Privat".
    std::vector<vesk::STRING> groups();
    // Whether the articles that have a code, or the groups, differ from these:
    // a look at the articles alone, without the sum of the sales.
    bool outdated(const std::vector<TopSeller>& pad, const std::vector<vesk::STRING>& padGroups);

    // The pieces are summed per article before its codes join.
    vesk::db::Query QueryTopSeller;
    vesk::db::Query QueryGroups;

private:
    class Reading;
    std::unique_ptr<Reading> current;
    std::exception_ptr failure;
    std::exception_ptr fileFailure;
    std::optional<std::string> list;
    std::vector<TopSeller> found;
    std::thread thread;
};

} // namespace till
