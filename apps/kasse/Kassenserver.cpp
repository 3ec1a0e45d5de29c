#include "apps/kasse/Kassenserver.h"

#include "apps/common/Config.h"
#include "apps/kasse/Accessgate.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/numbers.h"
#include "dbtools/export/csvexport.h"
#include "platform/ui/messagebox.h"
#include "core/charset.h"

#include <cstdio>
#include <ostream>

using namespace vesk;

namespace {

constexpr int poolSize = 20;

void serverNotStarted(const STRING& reason) {
    ui::messageBox("Server nicht gestartet: " + reason, "Kasse", ui::MessageIcon::Warning);
}

} // namespace

int KassenServer::refusal(const STRING& path) {
    switch (context->gate.check(path, getPeerAddress().sin_addr.s_addr)) {
    case AccessGate::Verdict::passes:
        return 0;
    case AccessGate::Verdict::wrongPassword: {
        static constexpr char text[] = "Falsches Kennwort\n";
        response.body.addElements(text, sizeof text - 1);
        return 401;
    }
    case AccessGate::Verdict::notNow:
        break;
    }
    response.retryAfter = 1;
    return 503;
}

int KassenServer::handleGetRequest(const STRING& path) {
    if (const int refused = refusal(path)) return refused;
    const STRING& file = context->topSellerPath;
    STDfile in(file.isEmpty() ? nullptr : openFile(file, "rb"));
    // Devices take an empty list while the till has written none.
    if (!in) return 200;
    response.status = 200;
    response.contentType = "text/plain";
    sendResponseHead();
    std::ostream out(this);
    out << "\r\n";
    char chunk[8192];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;)
        out.write(chunk, static_cast<std::streamsize>(got));
    out.flush();
    return 0;
}

int KassenServer::handlePostRequest(const STRING& path) {
    if (const int refused = refusal(path)) return refused;
    const STRING name = context->store.store(context->orderFolder, request.body.data(), request.contentLength);
    if (name.isEmpty()) return 500;
    const STRING answer = systemName(name) + "\n";
    response.body.addElements(answer.c_str(), answer.strlen());
    return 200;
}

void writeTopSellerFile(db::DataSet& topSeller, const STRING& path) {
    exportCSV(topSeller, path, CsvText::utf8);
}

void OrderServer::start(TConfigDataModule& config, const STRING& topSeller) {
    // Kept while the server is off, for the settings command that switches it on.
    topSellerPath = topSeller;
    if (config.getInt("enableServer", 0) == 0) return;
    const int port = config.getInt("serverPort", 8080);
    const STRING password = config.getString("password", STRING());
    stop();
    if (password.isEmpty()) {
        serverNotStarted("kein Kennwort gesetzt");
        return;
    }
    const STRING folder = tempDirectory();
    if (checkAccess(folder, 0) != 0) {
        serverNotStarted("Ordner "_ansi + folder + " nicht gefunden");
        return;
    }
    if (!isPrivateFolder(folder)) {
        serverNotStarted("andere Benutzer können in "_ansi + folder + " schreiben");
        return;
    }
    if (serve({port, "/" + password, topSeller, folder})) return;
    serverNotStarted("Port " + decimal(port) + " nicht verfügbar ("_ansi + error + ")");
}

bool OrderServer::serve(const Settings& settings) {
    stop();
    context.reset(new OrderServerContext{settings.topSellerPath, settings.orderFolder, AccessGate(settings.accessPath), store});
    server = std::make_unique<net::SocketServer<KassenServer>>();
    const bool listening = server->start(settings.port, poolSize, {},
                                         [this](KassenServer& handlers) { handlers.setContext(*context); });
    error = listening ? STRING() : server->getLastErrorText();
    if (!listening) server.reset();
    return listening;
}

void OrderServer::stop() {
    if (server) server->stop();
    server.reset();
}
