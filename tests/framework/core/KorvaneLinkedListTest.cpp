/*
 * Checks a linked list that keeps removed nodes in a cache and reuses them for later additions.
 * The tests compare node addresses to see which node was reused, and count cached nodes to see
 * where a removed one went. They also cover caller-made nodes, nodes of another list, removal from
 * an empty list, and enumerators that must notice a change to the list.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/KorvaneLinkedList.h"

using Korvane::InvalidOperationError;
using Korvane::KorvaneException;
using Korvane::KorvaneLinkedList;

namespace {

// Copies the values from first to last, so a whole list can be compared at once.
template <class T>
std::vector<T> Values(const KorvaneLinkedList<T>& list) {
    std::vector<T> values;
    for (const T& value : list) values.push_back(value);
    return values;
}

}  // namespace

TEST(KorvaneLinkedList, RemovedNodesAreReusedInReleaseOrder) {
    KorvaneLinkedList<std::string> list;
    auto* a = list.AddLast("a");
    EXPECT_EQ(0, list.CachedNodeCount());
    list.AddLast("b");
    EXPECT_EQ(0, list.CachedNodeCount());
    EXPECT_TRUE(list.Remove("a"));
    EXPECT_EQ(1, list.CachedNodeCount());
    // The pointer may still be read because the cache holds the node; only its value was reset.
    EXPECT_EQ("", a->Value());  // the cache keeps no value alive
    // The new value sits in the node that held "a", so equal addresses prove the reuse.
    EXPECT_EQ(a, list.AddLast("c"));
    EXPECT_EQ(0, list.CachedNodeCount());
    EXPECT_EQ((std::vector<std::string>{"b", "c"}), Values(list));

    auto* b = list.First();
    auto* c = list.Last();
    // The cache is empty at this point, so this is a new node and the list now has three.
    auto* d = list.AddFirst("d");
    list.Clear();
    EXPECT_EQ(0, list.Count());
    EXPECT_EQ(3, list.CachedNodeCount());
    EXPECT_EQ(nullptr, list.First());
    // Clear released the nodes from front to back as d, b, c, and they return in that order: the
    // one released first is reused first.
    EXPECT_EQ(d, list.AddLast("x"));
    EXPECT_EQ(b, list.AddLast("y"));
    EXPECT_EQ(c, list.AddLast("z"));

    list.ClearCachedNodes();
    // Removes "x", leaving a single node in the cache; emptying the cache must not touch "y" and
    // "z".
    list.Remove(list.First());
    EXPECT_EQ(1, list.CachedNodeCount());
    list.ClearCachedNodes();
    EXPECT_EQ(0, list.CachedNodeCount());
    EXPECT_EQ((std::vector<std::string>{"y", "z"}), Values(list));
}

TEST(KorvaneLinkedList, InsertsAndFindsRelativeToNodes) {
    KorvaneLinkedList<int> list;
    auto* two = list.AddLast(2);
    list.AddBefore(two, 1);
    auto* three = list.AddAfter(two, 3);
    // Adds a second 2 behind the 3, so that searching from the front and from the back gives
    // different nodes.
    list.AddAfter(three, 2);
    list.AddFirst(0);
    list.Add(9);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 2, 9}), Values(list));
    EXPECT_EQ(two, list.Find(2));
    EXPECT_EQ(three->Next(), list.FindLast(2));
    EXPECT_EQ(nullptr, list.Find(7));
    EXPECT_TRUE(list.Contains(9));

    EXPECT_TRUE(list.Remove(2));  // only the first of the two
    EXPECT_FALSE(list.Remove(7));
    EXPECT_EQ(1, list.CachedNodeCount());
    EXPECT_EQ((std::vector<int>{0, 1, 3, 2, 9}), Values(list));

    list.RemoveFirst();
    list.RemoveLast();
    EXPECT_EQ(1, list.First()->Value());
    EXPECT_EQ(2, list.Last()->Value());
    EXPECT_EQ(nullptr, list.First()->Previous());

    std::vector<int> array(5, -1);
    // The three values 1, 3, 2 fill positions 1 to 3 and leave both ends at -1. Starting at 3
    // leaves two places for three values and is refused, and a negative start fails with a
    // different exception.
    list.CopyTo(array, 1);
    EXPECT_EQ((std::vector<int>{-1, 1, 3, 2, -1}), array);
    EXPECT_THROW(list.CopyTo(array, 3), std::invalid_argument);
    EXPECT_THROW(list.CopyTo(array, -1), std::out_of_range);
}

TEST(KorvaneLinkedList, CallerMadeNodesAreLinkedWithoutTheCache) {
    KorvaneLinkedList<int> list;
    auto made = std::make_unique<KorvaneLinkedList<int>::Node>(5);
    // Taken before the move, which empties the owner, so that the node can still be checked and
    // used as a position.
    auto* node = made.get();
    list.AddLast(std::move(made));
    EXPECT_EQ(nullptr, made);
    EXPECT_EQ(&list, node->List());
    auto before = std::make_unique<KorvaneLinkedList<int>::Node>(4);
    list.AddBefore(node, std::move(before));
    EXPECT_EQ((std::vector<int>{4, 5}), Values(list));
    // Nodes made by the caller neither come from the cache nor add to it.
    EXPECT_EQ(0, list.CachedNodeCount());
}

TEST(KorvaneLinkedList, RefusesForeignNodesAndEmptyEnds) {
    KorvaneLinkedList<int> list;
    KorvaneLinkedList<int> other;
    auto* foreign = other.AddLast(1);
    EXPECT_THROW(list.AddBefore(foreign, 2), InvalidOperationError);
    EXPECT_THROW(list.AddAfter(foreign, 2), InvalidOperationError);
    EXPECT_THROW(list.Remove(foreign), InvalidOperationError);

    auto made = std::make_unique<KorvaneLinkedList<int>::Node>(3);
    // The move only offers the node. The list takes it after checking the position, so the refused
    // call leaves the pointer filled.
    EXPECT_THROW(list.AddBefore(foreign, std::move(made)), InvalidOperationError);
    ASSERT_NE(nullptr, made);  // the caller keeps its node on failure
    EXPECT_EQ(0, list.Count());
    EXPECT_EQ(1, other.Count());
    EXPECT_EQ(0, list.CachedNodeCount());

    // Runs both removals on the empty list through member pointers. Each must throw its own
    // message, and the explicit failure catches a call that returns normally.
    for (auto& [remove, message] : std::vector<std::pair<void (KorvaneLinkedList<int>::*)(), std::string>>{
             {&KorvaneLinkedList<int>::RemoveFirst, "First is invalid."},
             {&KorvaneLinkedList<int>::RemoveLast, "Last is invalid."}}) {
        try {
            (list.*remove)();
            ADD_FAILURE() << message;
        } catch (const KorvaneException& e) {
            EXPECT_EQ(message, e.Message());
        }
    }
    EXPECT_EQ(0, list.CachedNodeCount());

    try {
        KorvaneLinkedList<int>::Enumerator enumerator(nullptr);
        ADD_FAILURE();
    } catch (const KorvaneException& e) {
        EXPECT_STREQ("Linked list is invalid.", e.what());
    }
}

TEST(KorvaneLinkedList, EnumerationFailsAfterAChange) {
    KorvaneLinkedList<int> list;
    auto empty = list.GetEnumerator();
    EXPECT_FALSE(empty.MoveNext());

    list.AddLast(1);
    list.AddLast(2);
    auto whole = list.GetEnumerator();
    // Outside the values Current returns the type's default, 0 for int, instead of throwing.
    EXPECT_EQ(0, whole.Current());  // before the first value and after the last: empty
    while (whole.MoveNext()) {
    }
    EXPECT_EQ(0, whole.Current());

    auto enumerator = list.GetEnumerator();
    ASSERT_TRUE(enumerator.MoveNext());
    EXPECT_EQ(1, enumerator.Current());
    // Adding, removing and clearing each make an existing enumerator fail at its next step. A new
    // one is taken before each change, because the previous one is already out of date.
    list.AddLast(3);
    EXPECT_THROW(enumerator.MoveNext(), InvalidOperationError);

    auto afterRemove = list.GetEnumerator();
    list.Remove(3);
    EXPECT_THROW(afterRemove.MoveNext(), InvalidOperationError);
    auto afterClear = list.GetEnumerator();
    list.Clear();
    EXPECT_THROW(afterClear.MoveNext(), InvalidOperationError);
}

TEST(KorvaneLinkedList, EnumeratorKeepsItsCurrentValueWhenTheNodeGoes) {
    // Strings show a read of a reused or freed node under the sanitizers.
    auto list = std::make_unique<KorvaneLinkedList<std::string>>();
    // Forty characters are too long for the usual in-place storage of short strings, so the text
    // is on the heap, where a stale read can be detected.
    list->AddLast(std::string(40, 'a'));
    list->AddLast(std::string(40, 'b'));
    auto enumerator = list->GetEnumerator();
    ASSERT_TRUE(enumerator.MoveNext());
    list->RemoveFirst();  // the node goes to the cache, its value reset
    // Current returns the enumerator's own copy, made by MoveNext. It therefore survives all three
    // stages: the node reset, the node freed and the list destroyed.
    EXPECT_EQ(std::string(40, 'a'), enumerator.Current());
    list->ClearCachedNodes();  // and now it is freed
    EXPECT_EQ(std::string(40, 'a'), enumerator.Current());
    list.reset();
    EXPECT_EQ(std::string(40, 'a'), enumerator.Current());
}
