#pragma once
// Kassenserver: the till's order server. Clients fetch the top-seller list
// with GET and place orders with POST; each order is stored as a numbered
// file in the temporary folder, which the sales window books on the GUI thread.

#include "apps/kasse/Accessgate.h"
#include "net/httpserver.h"
#include "net/socketserver.h"
#include "platform/db/dataset.h"

#include "core/strings.h"

#include <atomic>
#include <memory>
#include <vector>

class TConfigDataModule;

// The order files of the temporary folder that the server stores.
class OrderStore {
public:
    // Stores the body, each line feed as CR LF, under the next free number and
    // returns the file's full name; empty when it could not be stored.
    vesk::STRING store(const char* body, unsigned length);
    // The last order number taken; a number whose order file exists is skipped.
    int lastNumber() const { return counter.load(); }
    void setLastNumber(int number) { counter = number; }

private:
    std::atomic<int> counter{0};
};

// What the handlers of one running server share.
struct OrderServerContext {
    // The file GET serves; empty while the till has written none.
    const vesk::STRING topSellerPath;
    AccessGate gate;
    OrderStore& store;
};

// GET answers the top-seller file (an empty 200 while there is none);
// POST stores the body as the next order file and answers that file's full
// path, or 500 when it cannot be stored.
class KassenServer : public vesk::net::HTTPserverBase {
public:
    void setContext(OrderServerContext& shared) { context = &shared; }

protected:
    int handleGetRequest(const vesk::STRING& path) override;
    int handlePostRequest(const vesk::STRING& path) override;

private:
    bool allowed(const vesk::STRING& path);
    int wrongPassword();

    OrderServerContext* context = nullptr;
};

// The till's order server: its settings, the state its handlers share and
// its threads. The server threads touch no database component and no control.
class OrderServer {
public:
    struct Settings {
        int port = 0; // 0: a free one
        // "/" followed by the stored password value (its hash, or a clear value
        // an older version stored); empty: no request passes.
        vesk::STRING accessPath;
        vesk::STRING topSellerPath;
    };

    OrderServer() = default;
    OrderServer(const OrderServer&) = delete;
    OrderServer& operator=(const OrderServer&) = delete;
    ~OrderServer() { stop(); }

    // Keeps topSellerPath, and with "enableServer" set stops a running server
    // and starts a new one on "serverPort" with 20 workers serving it. Without a password
    // it starts none and says so once; so it does when it cannot listen on the
    // port, or when others may write in the temporary folder.
    void start(TConfigDataModule& config, const vesk::STRING& topSellerPath);
    // As start, with the top-seller path of the last start.
    void restart(TConfigDataModule& config) { start(config, topSellerPath); }
    // Stops a running server, then serves with these settings; false when it
    // cannot listen (getLastErrorText says why).
    bool serve(const Settings& settings);
    // Stops a running server and waits for its threads.
    void stop();

    bool isRunning() const { return server && server->isRunning(); }
    // The port served, or 0 when no server runs.
    int getPort() const { return server ? server->getPort() : 0; }
    vesk::STRING getLastErrorText() const { return error; }
    // The password hash checks the running (or last) server made.
    int passwordChecks() const { return context ? context->gate.checksMade() : 0; }
    OrderStore& orders() { return store; }

private:
    vesk::STRING topSellerPath;
    vesk::STRING error;
    OrderStore store;
    std::unique_ptr<OrderServerContext> context;
    std::unique_ptr<vesk::net::SocketServer<KassenServer>> server;
};

// Writes the rows of the open top-seller query to path as the file that GET
// serves: lower-cased field names, texts as UTF-8, CR LF line ends. The file
// is replaced in one step, so a GET never reads half of it.
void writeTopSellerFile(vesk::db::DataSet& topSeller, const vesk::STRING& path);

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
