#pragma once
// Test support: twenty clients post orders of one to three articles to a started
// till and fetch the top-seller list every few orders, while the till books them.

#include "apps/kasse/tests/ordertill.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

struct OrderedArticle {
    int id;
    const char* code;
    int priceCents;
    int partyCents; // 0: none of its own, a party sale takes the normal price
    int chargedCents() const { return partyCents ? partyCents : priceCents; }
};

inline const OrderedArticle orderedArticles[] = {
    {1, "4001", 250, 200},   {2, "4002", 150, 150}, {3, "4003", 390, 325}, {4, "4004", 110, 90},
    {5, "4005", 1400, 1250}, {6, "4006", 100, 75},  {7, "4007", 450, 410}, {8, "4008", 180, 0}};

// What one client sent and what it was told.
struct ClientLog {
    std::map<int, long> pieces; // by article id
    long lines = 0;
    long cents = 0;
    std::vector<std::string> stored;
    int failedPosts = 0;
    int gets = 0;
    int failedGets = 0;
    std::string firstFailure;
    std::chrono::steady_clock::time_point finished;

    void failed(const char* method, const Reply& reply) {
        if (firstFailure.empty())
            firstFailure =
                std::string(method) + " " + std::to_string(reply.status) + ": " + reply.body.substr(0, 80);
    }
};

class OrderLoad : public OrderTill {
public:
    static constexpr int clientCount = 20;
    static constexpr int postsPerGet = 10;

    // VESK_ORDER_LOAD sets the number of orders, else fallback.
    static int ordersWanted(int fallback) {
        const char* wanted = std::getenv("VESK_ORDER_LOAD");
        return wanted && std::atoi(wanted) > 0 ? std::atoi(wanted) : fallback;
    }

    void SetUp() override {
        OrderTill::SetUp();
        for (const OrderedArticle& a : orderedArticles) {
            const std::string id = std::to_string(a.id);
            sql(("insert into ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, VERKAUFSPREIS, PARTYPREIS) values (" + id +
                 ", 'Artikel " + id + "', 'Bier', " + money(a.priceCents) + ", " +
                 (a.partyCents ? money(a.partyCents) : "NULL") + ")")
                    .c_str());
            sql(("insert into ARTIKEL_CODE (ID, CODE, ARTIKEL) values (" + id + ", '" + a.code + "', " + id +
                 ")")
                    .c_str());
        }
        startTill();
    }
    void TearDown() override {
        for (std::thread& client : clients)
            if (client.joinable()) client.join();
        OrderTill::TearDown();
    }

    // Starts the clients, which post orderCount orders in all; each checks the list it gets against list.
    void startClients(int orderCount, const std::string& list) {
        logs.assign(clientCount, ClientLog{});
        running = clientCount;
        for (int client = 0; client < clientCount; ++client)
            clients.emplace_back([this, client, orderCount, list] {
                runClient(client, orderCount, list, logs[static_cast<size_t>(client)]);
                --running;
            });
    }
    void joinClients() {
        for (std::thread& client : clients)
            client.join();
        clients.clear();
    }

    // Whether an order file waits; cheaper than listing them all, so the check
    // takes little from the event loop that books them.
    bool anOrderWaits() const {
        for (const auto& entry : std::filesystem::directory_iterator(temp())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("order", 0) == 0 && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".csv") == 0)
                return true;
        }
        return false;
    }

    static std::string money(int cents) {
        char text[16];
        std::snprintf(text, sizeof text, "%d.%02d", cents / 100, cents % 100);
        return text;
    }

    std::vector<ClientLog> logs;
    std::atomic<int> running{0};

private:
    // Posts this client's share of the orders, each of one to three different
    // articles, and fetches the top-seller list after every few of them.
    void runClient(int client, int orderCount, const std::string& list, ClientLog& log) {
        std::mt19937 random(static_cast<unsigned>(client) + 1);
        std::uniform_int_distribution<int> lineCount(1, 3), quantity(1, 9);
        for (int order = client; order < orderCount; order += clientCount) {
            std::vector<const OrderedArticle*> chosen;
            for (const OrderedArticle& a : orderedArticles)
                chosen.push_back(&a);
            std::shuffle(chosen.begin(), chosen.end(), random);
            chosen.resize(static_cast<size_t>(lineCount(random)));
            std::string body;
            std::vector<std::pair<const OrderedArticle*, int>> sent;
            for (const OrderedArticle* a : chosen) {
                sent.emplace_back(a, quantity(random));
                body += std::string(a->code) + "," + std::to_string(sent.back().second) + "\n";
            }
            const Reply reply = call(port, "POST", accessPath(), body);
            if (reply.status == 200 && reply.body.size() > 5 &&
                reply.body.compare(reply.body.size() - 5, 5, ".csv\n") == 0) {
                log.stored.push_back(reply.body);
                for (const auto& [a, n] : sent) {
                    log.pieces[a->id] += n;
                    log.cents += n * a->chargedCents();
                }
                log.lines += static_cast<long>(sent.size());
            } else {
                ++log.failedPosts;
                log.failed("POST", reply);
            }
            if ((order / clientCount) % postsPerGet == 0) {
                ++log.gets;
                const Reply got = call(port, "GET", accessPath());
                if (got.status != 200 || got.body != list) {
                    ++log.failedGets;
                    log.failed("GET", got);
                }
            }
        }
        log.finished = std::chrono::steady_clock::now();
    }

    std::vector<std::thread> clients;
};
