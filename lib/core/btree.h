#pragma once
// A weight-balanced binary tree with subtree counts. When one side of a node
// holds fewer than a tenth of the other (times balanceFactor plus balanceAddend),
// the smaller side moves as a whole into the larger one and the node is placed
// again: one insertion per move, never a rebuild.

#include "core/arrays.h"

#include <cstdint>

namespace vesk {

// Compares two values with a sort type chosen at run time (T::compare(a, b, sortType)).
template <typename T, typename SortType> class DynamicComparator {
public:
    explicit DynamicComparator(SortType type = SortType()) : sortType(type) {}
    int compare(const T& a, const T& b) const { return T::compare(a, b, sortType); }

private:
    SortType sortType;
};

// Comparator: an object with int compare(const T&, const T&) const (negative, 0, positive).
template <typename T, typename Comparator, unsigned balanceFactor = 10, unsigned balanceAddend = 5>
class Btree : public Container {
public:
    struct Node {
        explicit Node(const T& v) : value(v) {}
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        ~Node() {
            delete left;
            delete right;
        }
        uint32_t count = 1;
        Node* parent = nullptr;
        Node* left = nullptr;
        Node* right = nullptr;
        T value;
    };

    class iterator {
    public:
        iterator() = default;
        explicit iterator(Node* n) : node(n) {}
        const T& operator*() const { return node->value; }
        const T* operator->() const { return &node->value; }
        iterator& operator++() {
            node = getNextNode(node);
            return *this;
        }
        bool operator==(const iterator&) const = default;
        Node* getNode() const { return node; }

    private:
        Node* node = nullptr;
    };

    explicit Btree(const Comparator& c = Comparator()) : comparator(c) {}
    Btree(const Btree&) = delete;
    Btree& operator=(const Btree&) = delete;
    ~Btree() { delete root; }

    void addElement(const T& value) {
        Node* node = new Node(value);
        if (root)
            insertNode(root, node, &root, Tie::toSmallerSide);
        else
            root = node;
        ++count;
    }

    iterator begin() const { return iterator(root ? getFirstNode(root) : nullptr); }
    iterator end() const { return iterator(); }

    // Removes the node at position; returns the position that followed it.
    iterator removeElement(iterator position) {
        Node* x = position.getNode();
        iterator next(getNextNode(x));
        unlink(x);
        delete x;
        --count;
        return next;
    }

    void clear() {
        delete root;
        root = nullptr;
        count = 0;
    }

    const Node* getRoot() const { return root; }

    static Node* getFirstNode(Node* node) {
        while (node->left)
            node = node->left;
        return node;
    }

    static Node* getNextNode(Node* node) {
        if (node->right) return getFirstNode(node->right);
        while (node->parent && node->parent->right == node)
            node = node->parent;
        return node->parent;
    }

private:
    // Where a subtree whose root equals a node's value goes. A single node may go
    // to the smaller side; a moved subtree must keep to the side it came from, or
    // its smaller (or larger) members would end on the wrong side of equal values.
    enum class Tie { toSmallerSide, toLeft, toRight };

    static uint32_t countOf(const Node* node) { return node ? node->count : 0; }

    bool goesLeft(const Node* x, const Node* s, Tie tie) const {
        int order = comparator.compare(s->value, x->value);
        if (order != 0) return order < 0;
        if (tie == Tie::toSmallerSide) return countOf(x->left) <= countOf(x->right);
        return tie == Tie::toLeft;
    }

    // Places subtree s below x; slot is the pointer that holds x.
    void insertNode(Node* x, Node* s, Node** slot, Tie tie) {
        x->count += s->count;
        Node** child = goesLeft(x, s, tie) ? &x->left : &x->right;
        if (*child) {
            insertNode(*child, s, child, tie);
        } else {
            *child = s;
            s->parent = x;
        }
        rebalance(x, slot);
    }

    void rebalance(Node* x, Node** slot) {
        uint32_t l = countOf(x->left);
        uint32_t r = countOf(x->right);
        Node* larger;
        if (uint64_t(l) * balanceFactor + balanceAddend < r)
            larger = mergeInto(x->right, x->left, Tie::toLeft);
        else if (uint64_t(r) * balanceFactor + balanceAddend < l)
            larger = mergeInto(x->left, x->right, Tie::toRight);
        else
            return;
        x->left = x->right = nullptr;
        x->count = 1;
        *slot = larger;
        larger->parent = x->parent;
        insertNode(larger, x, slot, Tie::toSmallerSide);
    }

    // Moves subtree s (may be null) into subtree target; returns the combined subtree.
    Node* mergeInto(Node* target, Node* s, Tie tie) {
        if (s) insertNode(target, s, &target, tie);
        return target;
    }

    // Takes x out of the tree; its children, merged, take its place.
    void unlink(Node* x) {
        Node* merged;
        if (x->left && x->right) {
            if (x->left->count < x->right->count)
                merged = mergeInto(x->right, x->left, Tie::toLeft);
            else
                merged = mergeInto(x->left, x->right, Tie::toRight);
        } else {
            merged = x->left ? x->left : x->right;
        }
        Node* parent = x->parent;
        if (merged) merged->parent = parent;
        if (!parent)
            root = merged;
        else
            (parent->left == x ? parent->left : parent->right) = merged;
        for (Node* p = parent; p; p = p->parent)
            --p->count;
        x->left = x->right = nullptr;
    }

    Node* root = nullptr;
    Comparator comparator;
};

} // namespace vesk
