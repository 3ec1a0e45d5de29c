#pragma once
// Orderqueue: the orders that devices place, from their files to their sales.
// The order server stores each order as a numbered file in the order folder
// (any thread); the till lists the waiting files, reads them, sets bad ones
// aside and books each valid one through the sale, exactly once.

#include "apps/common/Config.h"
#include "apps/kasse/till/Sale.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

#include "core/errors.h"
#include "core/strings.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace till {

// The numbered order files that the order server writes into a folder.
class OrderStore {
public:
    // Stores the body, each line feed as CR LF, in the folder under the next
    // free number and returns the file's full name; empty when it could not be stored.
    vesk::STRING store(const vesk::STRING& folder, const char* body, unsigned length);
    // The last order number taken; a number whose order file exists is skipped.
    int lastNumber() const { return counter.load(); }
    void setLastNumber(int number) { counter = number; }
    // The orders stored so far, each counted once its file is in place.
    unsigned storedCount() const { return stored.load(); }

private:
    std::atomic<int> counter{0};
    std::atomic<unsigned> stored{0};
};

// The complete order files waiting in the folder, in name order, as full
// paths; none while others may write in the folder.
std::vector<vesk::STRING> waitingOrderFiles(const vesk::STRING& folder);

struct OrderLine {
    vesk::STRING code;
    int quantity;
};
// The lines of an order file in file order, lines of one code summed into the
// first, lines with quantity 0 left out. Raises BadOrderError when a quantity
// is not a number from 0 to 999 or a summed quantity passes 999.
std::vector<OrderLine> readOrderFile(const vesk::STRING& path);

class BadOrderError : public vesk::LibraryException {
public:
    using LibraryException::LibraryException;
};

// What tells this order file from any other that bears or bore its name, or
// the same inode: its name, device, inode, size and modification time.
// Raises OpenReadError.
vesk::STRING orderFileIdentity(const vesk::STRING& path);
// The settings entries that hold the identities of booked order files that
// may still be in the folder: one per file name, the name after this prefix
// and a colon, written in the booking's transaction and dropped once the file
// is gone. An entry of the bare prefix is an earlier version's, of the file booked last.
inline constexpr char bookedOrderEntry[] = "bookedOrder";

// The till cannot take files out of the order folder: booked orders stay
// there, and no order is booked until the folder is writable again.
class OrderFolderError : public vesk::LibraryException {
public:
    explicit OrderFolderError(const vesk::STRING& folder);
};

// Renames a bad order file aside (its name + ".bad", or ".bad2", ".bad3" ...
// when that is taken), so it is neither booked nor read again. Raises WriteError.
void setOrderAside(const vesk::STRING& path);

// The waiting orders of one folder, each booked as one completed sale.
class OrderQueue {
public:
    // The steps of booking one order, in their order.
    enum class Step { lineEntered, committed, fileRemoved };

    OrderQueue(const vesk::STRING& folder, Sale& sale, vesk::db::Database& database);
    OrderQueue(const OrderQueue&) = delete;
    OrderQueue& operator=(const OrderQueue&) = delete;

    std::vector<vesk::STRING> waiting();
    // The store that this till's order server writes through.
    void watch(const OrderStore& orders) {
        store = &orders;
        noneSince.reset();
    }
    // False when the last listing found no order and the watched store has
    // stored none since: no listing is needed. Orders that others put into the
    // folder are found by the next listing (the sales window's timer lists anyway).
    bool mayWait() const;
    // Books the files in their order until the end has passed, each through
    // book; the names of the files set aside are added to setAside. False
    // when files were left for a next slice. A failure raises, and the file
    // it met waits with every one after it.
    bool bookUntil(const std::vector<vesk::STRING>& files, std::chrono::steady_clock::time_point end,
                   std::vector<vesk::STRING>& setAside);
    // Books one file as a sale of the sale's current settings and removes it;
    // false when it is no valid order, or has no line to book, and was set
    // aside whole. A file booked before is only removed. Raises
    // OrderFolderError when the file cannot be removed or set aside.
    bool book(const vesk::STRING& file);

    // After a failed booking the queue waits before the next try; the wait
    // doubles with each failure in a row, up to a minute.
    bool retryDue() const { return std::chrono::steady_clock::now() >= retryAt; }
    // Counts a failure; true for the first of a row, the one to tell.
    bool failed();
    void succeeded() { backoff = std::chrono::seconds(0); }

    // Told after each step of booking an order; none by default.
    std::function<void(Step)> onStep;

private:
    bool booked(const vesk::STRING& name, const vesk::STRING& identity);
    void recordBooked(const vesk::STRING& name, const vesk::STRING& identity);
    void forgetRemoved();
    void removeBooked(const vesk::STRING& path, const vesk::STRING& name);
    void setAside(const vesk::STRING& path);
    void rollBack();
    void step(Step done);

    const vesk::STRING folder;
    Sale& sale;
    vesk::db::Database& database;
    // The queue's own statements on the till's database, in the booking's transaction.
    TConfigDataModule settings;
    // Names of booked files removed since the last booking, whose entries go in the next one's transaction.
    std::vector<vesk::STRING> removed;
    std::chrono::steady_clock::time_point retryAt;
    std::chrono::seconds backoff{0};
    const OrderStore* store = nullptr;
    // The store's count before the last listing, when that listing found none.
    std::optional<unsigned> noneSince;
};

} // namespace till
