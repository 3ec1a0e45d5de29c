/*
 * Tests the intrusive list of core/lists.h. ListContainer owns heap entries derived from ListEntry
 * and deletes them on clear or destruction, while removeElement hands ownership back to the
 * caller. CountedEntry logs every deletion into a shared vector, so tests can see which entries
 * died and how often. It can also unlink itself from its owner while dying, to test removal from
 * inside a clear. Queue and Stack are checked for pop order, errors on an empty pop, and the
 * Stack's kept capacity.
 */
#include "core/errors.h"
#include "core/lists.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vesk;

namespace {

// Counts its deletions; optionally removes itself from its list while being
// deleted, as an owner-aware entry would.
struct CountedEntry : ListEntry {
    // With no owner, the entry does not unlink itself when deleted.
    CountedEntry(int id, std::vector<int>& deleted, ListContainer* owner = nullptr)
        : id(id), deleted(deleted), owner(owner) {}
    // Logs before unlinking, so the order in deleted is the order of destruction.
    ~CountedEntry() override {
        deleted.push_back(id);
        if (owner) owner->removeElement(this);
    }
    int id;
    std::vector<int>& deleted;
    ListContainer* owner;
};

std::vector<int> idsForward(const ListContainer& list) {
    std::vector<int> ids;
    for (ListEntry* e = list.first(); e; e = e->next())
        ids.push_back(static_cast<CountedEntry*>(e)->id);
    return ids;
}

// Walks previous from last but inserts at the front, so a well-linked list gives the same order as
// idsForward.
std::vector<int> idsBackward(const ListContainer& list) {
    std::vector<int> ids;
    for (ListEntry* e = list.last(); e; e = e->previous())
        ids.insert(ids.begin(), static_cast<CountedEntry*>(e)->id);
    return ids;
}

} // namespace

// Rows remove the only entry, then the first, middle and last of three, so every end-relinking
// path is hit.
TEST(ListContainer, RemoveElementRelinksEnds) {
    struct Case {
        int entries;
        int removed;
        std::vector<int> remaining;
    };
    const std::vector<Case> cases = {
        {1, 0, {}},
        {3, 0, {1, 2}},
        {3, 1, {0, 2}},
        {3, 2, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("remove " + std::to_string(c.removed) + " of " + std::to_string(c.entries));
        std::vector<int> deleted;
        ListContainer list;
        std::vector<CountedEntry*> entries;
        for (int i = 0; i < c.entries; ++i) {
            entries.push_back(new CountedEntry(i, deleted));
            list.addElement(entries.back());
        }
        // The unique_ptr takes ownership of the returned entry, whose links must be cleared.
        std::unique_ptr<ListEntry> back(list.removeElement(entries[c.removed]));
        EXPECT_EQ(back.get(), entries[c.removed]);
        EXPECT_EQ(back->next(), nullptr);
        EXPECT_EQ(back->previous(), nullptr);
        EXPECT_EQ(list.size(), c.remaining.size());
        EXPECT_EQ(idsForward(list), c.remaining);
        EXPECT_EQ(idsBackward(list), c.remaining);
        if (c.remaining.empty()) {
            EXPECT_EQ(list.first(), nullptr);
            EXPECT_EQ(list.last(), nullptr);
        }
        back.reset();
        EXPECT_EQ(deleted, std::vector<int>{c.removed}) << "the list no longer owns a removed entry";
    }
}

// Each entry removes itself from the list while clear deletes it. The expected result is one
// deletion each, in insertion order, and an empty list that still accepts entries.
TEST(ListContainer, ClearDeletesEachEntryOnceAndStaysUsable) {
    std::vector<int> deleted;
    ListContainer list;
    for (int i = 0; i < 3; ++i)
        list.addElement(new CountedEntry(i, deleted, &list));
    list.clear();
    EXPECT_EQ(deleted, (std::vector<int>{0, 1, 2})) << "removals from inside the deletions are ignored";
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.last(), nullptr);

    list.addElement(new CountedEntry(7, deleted));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(idsForward(list), std::vector<int>{7});
}

// The count of 3 inside the scope and 1 after it shows that destroying the queue releases both
// stored copies.
TEST(ListContainer, DestroyingTheContainerDeletesItsEntries) {
    auto shared = std::make_shared<int>(1);
    {
        Queue<std::shared_ptr<int>> queue;
        queue.push(shared);
        queue.push(shared);
        EXPECT_EQ(shared.use_count(), 3);
    }
    EXPECT_EQ(shared.use_count(), 1);
}

// Links a, b and c without any container. Deleting b is expected to join a and c directly; a and c
// are stack objects that nothing deletes.
TEST(ListContainer, DeletingAnUnlistedNeighbourJoinsTheOthers) {
    std::vector<int> deleted;
    CountedEntry a(0, deleted), c(2, deleted);
    auto* b = new CountedEntry(1, deleted);
    ListEntry::linkAfter(&a, &c);
    ListEntry::linkAfter(&a, b);
    EXPECT_EQ(a.next(), b);
    EXPECT_EQ(c.previous(), b);
    delete b;
    EXPECT_EQ(a.next(), &c);
    EXPECT_EQ(c.previous(), &a);
}

TEST(QueueAndStack, PopOrder) {
    Queue<int> queue;
    Stack<int> stack;
    for (int v : {1, 2, 3}) {
        queue.push(v);
        stack.push(v);
    }
    std::vector<int> fromQueue, fromStack;
    for (int i = 0; i < 3; ++i) {
        fromQueue.push_back(queue.pop());
        fromStack.push_back(stack.pop());
    }
    EXPECT_EQ(fromQueue, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(fromStack, (std::vector<int>{3, 2, 1}));
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_TRUE(stack.isEmpty());
}

// An empty pop throws its own error type and leaves the size at 0 and first at null.
TEST(QueueAndStack, PoppingEmptyRaisesAndChangesNothing) {
    Queue<STRING> queue;
    Stack<STRING> stack;
    queue.push("a");
    stack.push("a");
    EXPECT_EQ(queue.pop(), STRING("a"));
    EXPECT_EQ(stack.pop(), STRING("a"));

    try {
        queue.pop();
        ADD_FAILURE() << "no QueueEmptyError";
    } catch (const QueueEmptyError& e) {
        EXPECT_STREQ(e.what(), "Queue Empty Error");
    }
    try {
        stack.pop();
        ADD_FAILURE() << "no StackEmptyError";
    } catch (const StackEmptyError& e) {
        EXPECT_STREQ(e.what(), "Stack Empty Error");
    }
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(stack.size(), 0u);
    EXPECT_EQ(queue.first(), nullptr);
}

// Two pushes give a capacity of 32, and pop does not shrink it. The popped slot at index 1 is
// reset to an empty STRING so it no longer holds the value.
TEST(QueueAndStack, StackPopKeepsCapacityAndReleasesTheSlot) {
    Stack<STRING> stack;
    stack.push("x");
    stack.push("y");
    ASSERT_EQ(stack.capacity(), 32u);
    EXPECT_EQ(stack.pop(), STRING("y"));
    EXPECT_EQ(stack.capacity(), 32u);
    EXPECT_TRUE(stack.data()[1].isEmpty());
    stack.push("z");
    EXPECT_EQ(stack.pop(), STRING("z"));
    EXPECT_EQ(stack.pop(), STRING("x"));
}
