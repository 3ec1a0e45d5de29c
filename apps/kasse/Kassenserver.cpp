#include "apps/kasse/Kassenserver.h"

#include "apps/common/Config.h"
#include "apps/kasse/Accessgate.h"
#include "apps/kasse/till/Privatefolder.h"
#include "core/charset.h"
#include "core/dirlist.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/numbers.h"
#include "platform/ui/messagebox.h"

using namespace vesk;

namespace {

constexpr int poolSize = 20;
constexpr char wrongPasswordText[] = "Falsches Kennwort\n";

void serverNotStarted(const STRING& reason) {
    ui::messageBox("Server nicht gestartet: " + reason, "Kasse", ui::MessageIcon::Warning);
}

} // namespace

int KassenServer::refusal(const STRING& path) {
    switch (context->gate.check(path, getPeerAddress().sin_addr.s_addr)) {
    case AccessGate::Verdict::passes:
        return 0;
    case AccessGate::Verdict::wrongPassword:
        response.body.addElements(wrongPasswordText, sizeof wrongPasswordText - 1);
        return 401;
    case AccessGate::Verdict::notNow:
        break;
    }
    response.retryAfter = 1;
    return 503;
}

// The list in one send with its length; a device that reads to the close gets the same bytes.
int KassenServer::handleGetRequest(const STRING& path) {
    if (const int refused = refusal(path)) return refused;
    const std::shared_ptr<const std::string> list = context->topSellers.get();
    // Devices take an empty list while the till has written none.
    if (!list) return 200;
    response.status = 200;
    response.contentType = "text/plain";
    sendResponse(list->data(), list->size());
    return 0;
}

int KassenServer::handlePostRequest(const STRING& path) {
    if (const int refused = refusal(path)) return refused;
    const STRING name =
        context->store.store(context->orderFolder, request.body.data(), request.contentLength);
    if (name.isEmpty()) return 500;
    const STRING answer = systemName(name) + "\n";
    response.body.addElements(answer.c_str(), answer.strlen());
    return 200;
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
    if (!isPrivateFolder(folder)) {
        serverNotStarted(till::refusedFolderReason(folder));
        return;
    }
    if (serve({port, "/" + password, topSeller, folder})) return;
    serverNotStarted("Port " + decimal(port) + " nicht verfügbar ("_ansi + error + ")");
}

bool OrderServer::serve(const Settings& settings) {
    stop();
    // A list the till has not handed over yet is taken from its file, once.
    if (!topSellers.get() && !settings.topSellerPath.isEmpty() && exists(settings.topSellerPath) != 0) {
        try {
            topSellers.set(readFileBytes(settings.topSellerPath));
        } catch (const LibraryException&) {
            // Devices take an empty list, as while none is written.
        }
    }
    context.reset(
        new OrderServerContext{topSellers, settings.orderFolder, AccessGate(settings.accessPath), store});
    net::ServerSettings limits;
    // A wrong password is refused before its body is taken, where that needs no hash check.
    limits.headCheck = [shared = context.get()](const net::HTTPserverBase::HTTPserverRequest& head,
                                                const sockaddr_in& peer, std::string& body) {
        const std::optional<AccessGate::Verdict> verdict =
            shared->gate.verdictAtOnce(head.path, peer.sin_addr.s_addr);
        if (!verdict) return 0;
        if (*verdict == AccessGate::Verdict::notNow) return 503;
        body = wrongPasswordText;
        return 401;
    };
    server = std::make_unique<net::SocketServer<KassenServer>>();
    const bool listening = server->start(settings.port, poolSize, limits,
                                         [this](KassenServer& handlers) { handlers.setContext(*context); });
    error = listening ? STRING() : server->getLastErrorText();
    if (!listening) server.reset();
    return listening;
}

void OrderServer::stop() {
    if (server) server->stop();
    server.reset();
}
