#pragma once
// Kassenserver: the till's order server. Clients fetch the top-seller list
// with GET and place orders with POST; each order is stored as a numbered
// file in the temporary folder, which the sales window books on the GUI thread.
// The server threads touch no database component and no control.

#include "net/httpserver.h"
#include "net/socketserver.h"
#include "platform/db/dataset.h"

#include "core/strings.h"

#include <atomic>
#include <vector>

class TConfigDataModule;

// GET answers the sales window's top-seller file (an empty 200 while there is none);
// POST stores the body, each line feed as CR LF, as the next order file and
// answers that file's full path, or 500 when it cannot be stored.
class KassenServer : public vesk::net::HTTPserverBase {
protected:
    int handleGetRequest(const vesk::STRING& path) override;
    int handlePostRequest(const vesk::STRING& path) override;

private:
    bool allowed(const vesk::STRING& path);
    int wrongPassword();
};

// "/" followed by the stored password value (its hash, or a clear value an
// older version stored); empty: no request passes. A request path passes when
// it is "/" followed by a password that matches that value. Written only while
// no server runs.
extern vesk::STRING accessPath;
// The last order number taken in this run; a number whose order file exists is skipped.
extern std::atomic<int> orderCounter;
// The password hash checks made in this run.
extern std::atomic<int> passwordChecks;
// The running listener, or null.
extern vesk::net::SocketServer<KassenServer>* orderServer;

// Writes the rows of the open top-seller query to path as the file that GET
// serves: lower-cased field names, texts as UTF-8, CR LF line ends. The file
// is replaced in one step, so a GET never reads half of it.
void writeTopSellerFile(vesk::db::DataSet& topSeller, const vesk::STRING& path);

// With "enableServer" set: stops and waits for a running server, sets
// accessPath and starts a new one on "serverPort" with 20 workers. Without a
// password it starts none and says so once; so it does when it cannot listen on the port.
void startOrderServer(TConfigDataModule& config);
// Stops a running server and waits for its threads.
void stopOrderServer();

// The complete order files waiting in the temporary folder, in name order, as full paths.
std::vector<vesk::STRING> waitingOrderFiles();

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
// The settings entry that holds the identity of the order file booked last,
// written in the booking's transaction.
inline constexpr char bookedOrderEntry[] = "bookedOrder";

// Renames a bad order file aside (its name + ".bad", or ".bad2", ".bad3" ...
// when that is taken), so it is neither booked nor read again. Raises WriteError.
void setOrderAside(const vesk::STRING& path);
