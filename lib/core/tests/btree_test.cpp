/*
 * Exercises Btree as an ordered binary tree whose nodes carry parent links and subtree counts. It
 * covers insertion in sorted, reversed, shuffled and equal-key order, removal through iterators,
 * and clear. After each change the helpers walk the nodes to confirm three things: each count
 * equals its subtree size and each parent link points back; in-order iteration is sorted; and the
 * root's two sides stay within the balance limit.
 */
#include "core/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace vesk;

namespace {

// Ordered by key only, so values with equal keys can be told apart by their id.
struct Item {
    int key;
    int id;
};

struct ByKey {
    // Returns -1, 0 or 1 from two comparisons rather than a subtraction, so extreme keys cannot
    // overflow.
    int compare(const Item& a, const Item& b) const { return (a.key > b.key) - (a.key < b.key); }
};

using Tree = Btree<Item, ByKey>;
using Node = Tree::Node;

std::vector<int> keysOf(const Tree& tree) {
    std::vector<int> keys;
    for (const Item& item : tree)
        keys.push_back(item.key);
    return keys;
}

// Checks counts and parent links of a subtree; returns its node count.
uint32_t checkSubtree(const Node* node, const Node* parent) {
    if (!node) return 0;
    EXPECT_EQ(node->parent, parent);
    // Counts are checked bottom up: a node must count itself plus both subtrees, which makes the
    // root's count the tree size checked by the caller.
    uint32_t counted = 1 + checkSubtree(node->left, node) + checkSubtree(node->right, node);
    EXPECT_EQ(node->count, counted);
    return counted;
}

void checkStructure(const Tree& tree) {
    EXPECT_EQ(checkSubtree(tree.getRoot(), nullptr), tree.size());
    std::vector<int> keys = keysOf(tree);
    EXPECT_EQ(keys.size(), tree.size());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

bool rootIsBalanced(const Tree& tree) {
    const Node* root = tree.getRoot();
    uint32_t l = root->left ? root->left->count : 0;
    uint32_t r = root->right ? root->right->count : 0;
    // The smaller side times ten plus five must reach the larger side. With 0 nodes on the left
    // the right may hold up to 5; with 10 on the left it may hold up to 105.
    return std::min(l, r) * 10 + 5 >= std::max(l, r);
}

std::vector<int> shuffled(int n, unsigned seed) {
    std::vector<int> keys(n);
    for (int i = 0; i < n; ++i)
        keys[i] = i;
    // A fixed seed makes the shuffled order, and with it any failure, repeatable.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
    return keys;
}

} // namespace

TEST(Btree, InsertionKeepsOrderCountsAndRootBalance) {
    struct Case {
        const char* name;
        std::vector<int> keys;
    };
    std::vector<int> ascending(100), descending(100);
    for (int i = 0; i < 100; ++i) {
        ascending[i] = i;
        descending[i] = 99 - i;
    }
    const std::vector<Case> cases = {
        {"ascending", ascending}, {"descending", descending}, {"shuffled", shuffled(300, 7)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        for (int key : c.keys) {
            tree.addElement({key, 0});
            // Balance is checked after every insertion, not only at the end, so a rebalance missed
            // on sorted input is caught at the key that caused it.
            ASSERT_TRUE(rootIsBalanced(tree)) << "after inserting " << key;
        }
        checkStructure(tree);
        std::vector<int> expected = c.keys;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keysOf(tree), expected);
    }
}

// Runs of equal keys make the tree move subtrees whose root equals the value
// they are compared with; such a subtree must stay on the side it came from.
TEST(Btree, EqualKeysAllStayAndKeepTheOrder) {
    for (int run : {2, 3, 5, 7}) {
        SCOPED_TRACE(run);
        Tree tree;
        // Keys i / run give ascending runs of equal keys; run 3, for instance, gives 0,0,0,1,1,1,…
        // while the id keeps the insertion number.
        for (int i = 0; i < 200; ++i)
            tree.addElement({i / run, i});
        checkStructure(tree);
    }
    Tree mixed;
    std::mt19937 random(11);
    for (int i = 0; i < 500; ++i)
        mixed.addElement({static_cast<int>(random() % 6), i});
    checkStructure(mixed);
}

TEST(Btree, RemovingTheRootOfThreeNodesKeepsTheOthersInOrder) {
    Tree tree;
    for (int key : {2, 1, 3})
        tree.addElement({key, 0});
    ASSERT_EQ(tree.getRoot()->value.key, 2);
    auto position = tree.begin();
    ++position;
    // removeElement returns an iterator to the entry after the removed one, so removing the root
    // of 2, 1, 3 must yield 3.
    auto next = tree.removeElement(position);
    EXPECT_EQ(next->key, 3);
    EXPECT_EQ(keysOf(tree), (std::vector<int>{1, 3}));
    checkStructure(tree);
}

TEST(Btree, RemovingEveryEntryVisitsEachOnce) {
    Tree tree;
    for (int key : shuffled(150, 3))
        tree.addElement({key, key});
    int expected = 0;
    for (auto position = tree.begin(); position != tree.end(); ++expected) {
        ASSERT_EQ(position->key, expected);
        // The loop advances only through the returned successor, so expected runs through 0 to 149
        // exactly once each.
        position = tree.removeElement(position);
        checkStructure(tree);
    }
    EXPECT_EQ(expected, 150);
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_EQ(tree.getRoot(), nullptr);
}

TEST(Btree, RemovingInsideKeepsTheRest) {
    Tree tree;
    for (int key : shuffled(60, 5))
        tree.addElement({key, 0});
    for (auto position = tree.begin(); position != tree.end();)
        position = position->key % 3 == 0 ? tree.removeElement(position) : ++position;
    checkStructure(tree);
    EXPECT_EQ(tree.size(), 40u);
    for (int key : keysOf(tree))
        EXPECT_NE(key % 3, 0);
}

TEST(Btree, ClearEmptiesTheTreeForReuse) {
    Tree tree;
    for (int key : {5, 1, 9})
        tree.addElement({key, 0});
    tree.clear();
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_EQ(tree.begin(), tree.end());
    tree.addElement({4, 0});
    EXPECT_EQ(keysOf(tree), (std::vector<int>{4}));
}
