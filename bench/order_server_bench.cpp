// The till's order server (its request processor and pool of 20 workers) under
// idle, slow-line, slow-header and never-reading clients and wrong-password
// floods, while real devices fetch the top-seller list and post orders.
// Prints the devices' p50, p99 and longest answer times, the requests lost, and
// the CPU and memory the server process used.

#include "apps/kasse/Kassenserver.h"
#include "apps/kasse/Password.h"
#include "bench/siege.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace vesk;

int main() {
    siege::raiseDescriptorLimit();
    const std::filesystem::path temp = std::filesystem::temp_directory_path() / "order_server_bench";
    std::filesystem::remove_all(temp);
    std::filesystem::create_directories(temp);
    setenv("TEMP", temp.c_str(), 1);

    // A top-seller list of 200 articles, as a large club's.
    const std::string list = (temp / "topSeller.CSV").string();
    {
        std::ofstream out(list, std::ios::binary);
        out << "bezeichnung,gruppen,menge,code,verkaufspreis,partypreis\r\n";
        for (int i = 0; i < 200; ++i)
            out << "\"Artikel " << i << "\",\"Gruppe\"," << 1000 - i << ",\"" << 4000 + i
                << "\",2.500000,2.000000\r\n";
    }
    OrderServer server;
    if (!server.serve({0, "/" + hashPassword("Theke-24"), list.c_str(), temp.c_str()})) {
        std::fprintf(stderr, "%s\n", server.getLastErrorText().c_str());
        return 1;
    }
    const int port = server.getPort();
    const std::string path = "/Theke-24";

    // First, while no device has logged in yet, so that every request costs a hash check.
    const siege::Figures first = siege::firstLoginUnderFlood(port, path, 240, std::chrono::seconds(3));
    std::printf("240 addresses flooding wrong passwords before any login: first correct GET %s in %.1f ms; "
                "%d hash checks\n",
                first.lost ? "refused" : "answered", first.maxMs, server.passwordChecks());

    for (const int hostile : {25, 50, 200}) {
        const siege::Figures f = siege::underSiege(port, path, "4001,1\n", hostile, 20, 25);
        std::printf("%3d clients of each hostile kind: %d requests, %d lost, p50 %.1f ms, p99 %.1f ms, "
                    "longest %.1f ms\n",
                    hostile, f.requests, f.lost, f.p50Ms, f.p99Ms, f.maxMs);
    }
    for (const int flooders : {20, 200}) {
        const siege::Figures f = siege::underFlood(port, path, flooders, 200);
        std::printf("%3d clients flooding wrong passwords: %d requests, %d lost, p50 %.1f ms, p99 %.1f ms, "
                    "longest %.1f ms; %d hash checks so far\n",
                    flooders, f.requests, f.lost, f.p50Ms, f.p99Ms, f.maxMs, server.passwordChecks());
    }
    std::printf("server process: %s\n", siege::usage().c_str());
    server.stop();
    std::filesystem::remove_all(temp);
    return 0;
}
