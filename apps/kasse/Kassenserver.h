#pragma once
// Kassenserver: the till's order server. Clients fetch the top-seller list
// with GET and place orders with POST; each order is stored as a numbered
// file in the temporary folder, which the order queue books on the GUI thread.

#include "apps/kasse/Accessgate.h"
#include "apps/kasse/till/Orderqueue.h"
#include "net/httpserver.h"
#include "net/socketserver.h"
#include "platform/db/dataset.h"

#include "core/strings.h"

#include <atomic>
#include <memory>
#include <string>

class TConfigDataModule;

// The bytes of the top-seller file as the till last wrote it, for any thread:
// GET serves them, whatever has become of the file since.
class TopSellerList {
public:
    void set(std::string bytes) { list.store(std::make_shared<const std::string>(std::move(bytes))); }
    // Null while the till has written none.
    std::shared_ptr<const std::string> get() const { return list.load(); }

private:
    std::atomic<std::shared_ptr<const std::string>> list;
};

// What the handlers of one running server share.
struct OrderServerContext {
    const TopSellerList& topSellers;
    // Where POST stores the orders.
    const vesk::STRING orderFolder;
    AccessGate gate;
    till::OrderStore& store;
};

// GET answers the top-seller list (an empty 200 while there is none);
// POST stores the body as the next order file and answers that file's full
// path, or 500 when it cannot be stored.
class KassenServer : public vesk::net::HTTPserverBase {
public:
    void setContext(OrderServerContext& shared) { context = &shared; }

protected:
    int handleGetRequest(const vesk::STRING& path) override;
    int handlePostRequest(const vesk::STRING& path) override;

private:
    // 0 when the path passes, else the status refusing the request: 401 for a
    // wrong password, 503 when no check is left at the moment.
    int refusal(const vesk::STRING& path);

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
        // Read for the list when the till has handed over none.
        vesk::STRING topSellerPath;
        vesk::STRING orderFolder;
    };

    OrderServer() = default;
    OrderServer(const OrderServer&) = delete;
    OrderServer& operator=(const OrderServer&) = delete;
    ~OrderServer() { stop(); }

    // What GET serves from now on: the bytes just written to the top-seller file.
    void publishTopSellers(std::string bytes) { topSellers.set(std::move(bytes)); }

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
    till::OrderStore& orders() { return store; }

private:
    vesk::STRING topSellerPath;
    vesk::STRING error;
    till::OrderStore store;
    TopSellerList topSellers;
    std::unique_ptr<OrderServerContext> context;
    std::unique_ptr<vesk::net::SocketServer<KassenServer>> server;
};
