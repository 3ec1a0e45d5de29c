#pragma once
// OrderImport: the waiting orders booked between the cashier's steps, each as
// one completed party sale. A long queue is booked in slices of a set time,
// so the till answers its user in between; the screen's timer calls tick.

#include "apps/kasse/till/Orderqueue.h"
#include "apps/kasse/till/Sale.h"

#include "core/errors.h"
#include "core/strings.h"

#include <chrono>
#include <functional>
#include <vector>

namespace till {

class OrderImport {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    OrderImport(OrderQueue& queue, Sale& sale, Clock clock = &std::chrono::steady_clock::now);
    OrderImport(const OrderImport&) = delete;
    OrderImport& operator=(const OrderImport&) = delete;

    // Books the waiting orders for one slice. Orders wait until the sale can
    // take lines: none is ever deleted unbooked.
    void importClientOrders();
    // The timer's call: the orders once a retry is due and no sale is open.
    void tick();
    // After a completed sale: the orders, unless none can be waiting.
    void afterSale();

    // The queue the orders are booked from.
    OrderQueue& orderQueue() const { return queue; }

    // How long one slice may hold the screen before it leaves the rest to the next.
    std::chrono::milliseconds slice{100};
    // While set, waiting orders stay waiting: the year-end closing runs.
    bool onHold = false;
    // Told each text for the cashier; none by default.
    std::function<void(const vesk::STRING&)> onNotice;
    // Told when a slice left orders for the next; none by default.
    std::function<void()> onRestLeft;

private:
    class ImportScope;

    void bookSlice(const std::vector<vesk::STRING>& files, std::vector<vesk::STRING>& setAside);
    void importFailed(const vesk::LibraryException& error);
    void reportSetAside(const std::vector<vesk::STRING>& names);
    void notice(const vesk::STRING& text);

    OrderQueue& queue;
    Sale& sale;
    Clock clock;
    bool importing = false;
};

} // namespace till
