#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "framework/core/KorvaneException.h"

namespace Korvane {

template <class T>
class KorvaneLinkedList;

// A node of a KorvaneLinkedList. The list owns its nodes, linked or cached;
// a node pointer handed out by an insertion stays a valid handle until the
// node is removed, after which the list may reuse it for another value.
template <class T>
class KorvaneLinkedListNode {
public:
    KorvaneLinkedListNode() = default;
    explicit KorvaneLinkedListNode(T value) : m_Value(std::move(value)) {}
    KorvaneLinkedListNode(const KorvaneLinkedListNode&) = delete;
    KorvaneLinkedListNode& operator=(const KorvaneLinkedListNode&) = delete;

    T& Value() noexcept { return m_Value; }
    const T& Value() const noexcept { return m_Value; }
    void Value(T value) { m_Value = std::move(value); }
    KorvaneLinkedListNode* Next() const noexcept { return m_Next; }
    KorvaneLinkedListNode* Previous() const noexcept { return m_Previous; }
    const KorvaneLinkedList<T>* List() const noexcept { return m_List; }

private:
    friend class KorvaneLinkedList<T>;
    T m_Value{};
    KorvaneLinkedListNode* m_Previous = nullptr;
    KorvaneLinkedListNode* m_Next = nullptr;
    const KorvaneLinkedList<T>* m_List = nullptr;
};

// Doubly linked list that recycles its nodes: a node that leaves the list
// goes to a first-in, first-out cache, and the next insertion of a value
// takes it from there, so lists whose members come and go every frame stop
// allocating once warmed up. Not locked: one thread at a time.
template <class T>
class KorvaneLinkedList {
public:
    using Node = KorvaneLinkedListNode<T>;

    // Walks the values front to back; any insertion, removal or Clear after
    // its creation makes the next MoveNext fail. Allocates nothing.
    class Enumerator {
    public:
        explicit Enumerator(const KorvaneLinkedList* list) : m_List(list) {
            if (!list) throw KorvaneException("Linked list is invalid.");
            m_Version = list->m_Version;
            m_Next = list->m_Head;
        }
        bool MoveNext() {
            if (m_Version != m_List->m_Version) {
                throw InvalidOperationError(
                    "Collection was modified; enumeration operation may not execute.");
            }
            if (!m_Next) {
                m_Current = {};
                return false;
            }
            if constexpr (Copyable) {
                m_Current = m_Next->m_Value;
            } else {
                m_Current = &m_Next->m_Value;
            }
            m_Next = m_Next->m_Next;
            return true;
        }
        // The value at the current position; T's empty value before the
        // first MoveNext and after the last. A copy of its own, since the
        // node may be removed, reused or freed while the enumerator lives
        // (a value that cannot be copied is read from its node).
        const T& Current() const noexcept {
            if constexpr (Copyable) {
                return m_Current;
            } else {
                return m_Current ? *m_Current : EmptyValue();
            }
        }
        void Dispose() noexcept {}

    private:
        static constexpr bool Copyable = std::is_copy_assignable_v<T>;
        static const T& EmptyValue() noexcept {
            static const T value{};
            return value;
        }

        const KorvaneLinkedList* m_List;
        uint64_t m_Version = 0;
        const Node* m_Next = nullptr;
        std::conditional_t<Copyable, T, const T*> m_Current{};
    };

    // Range-for support with the same change check as the enumerator.
    class Iterator {
    public:
        explicit Iterator(const KorvaneLinkedList* list) : m_Enumerator(list) {
            m_Done = !m_Enumerator.MoveNext();
        }
        const T& operator*() const noexcept { return m_Enumerator.Current(); }
        Iterator& operator++() {
            m_Done = !m_Enumerator.MoveNext();
            return *this;
        }
        bool operator==(std::default_sentinel_t) const noexcept { return m_Done; }

    private:
        Enumerator m_Enumerator;
        bool m_Done = true;
    };

    KorvaneLinkedList() = default;
    KorvaneLinkedList(const KorvaneLinkedList&) = delete;
    KorvaneLinkedList& operator=(const KorvaneLinkedList&) = delete;
    ~KorvaneLinkedList() {
        Clear();
        ClearCachedNodes();
    }

    int32_t Count() const noexcept { return m_Count; }
    int32_t CachedNodeCount() const noexcept { return static_cast<int32_t>(m_CachedNodes.size()); }
    Node* First() const noexcept { return m_Head; }
    Node* Last() const noexcept { return m_Tail; }
    bool IsReadOnly() const noexcept { return false; }
    const void* SyncRoot() const noexcept { return this; }
    bool IsSynchronized() const noexcept { return false; }

    Node* AddFirst(T value) {
        Node* node = AcquireNode(std::move(value));
        LinkBefore(node, m_Head);
        return node;
    }
    Node* AddLast(T value) {
        Node* node = AcquireNode(std::move(value));
        LinkBefore(node, nullptr);
        return node;
    }
    Node* AddBefore(Node* node, T value) {
        CheckOwned(node);
        Node* added = AcquireNode(std::move(value));
        LinkBefore(added, node);
        return added;
    }
    Node* AddAfter(Node* node, T value) {
        CheckOwned(node);
        Node* added = AcquireNode(std::move(value));
        LinkBefore(added, node->m_Next);
        return added;
    }
    void Add(T value) { AddLast(std::move(value)); }

    // Links a detached node that the caller made; the list owns it from then
    // on. On failure the caller keeps it.
    void AddFirst(std::unique_ptr<Node>&& node) {
        LinkBefore(CheckDetached(node), m_Head);
        static_cast<void>(node.release());
    }
    void AddLast(std::unique_ptr<Node>&& node) {
        LinkBefore(CheckDetached(node), nullptr);
        static_cast<void>(node.release());
    }
    void AddBefore(Node* node, std::unique_ptr<Node>&& newNode) {
        CheckOwned(node);
        LinkBefore(CheckDetached(newNode), node);
        static_cast<void>(newNode.release());
    }
    void AddAfter(Node* node, std::unique_ptr<Node>&& newNode) {
        CheckOwned(node);
        LinkBefore(CheckDetached(newNode), node->m_Next);
        static_cast<void>(newNode.release());
    }

    bool Remove(const T& value) {
        Node* node = Find(value);
        if (!node) return false;
        Unlink(node);
        ReleaseNode(node);
        return true;
    }
    void Remove(Node* node) {
        CheckOwned(node);
        Unlink(node);
        ReleaseNode(node);
    }
    void RemoveFirst() {
        if (!m_Head) throw KorvaneException("First is invalid.");
        Remove(m_Head);
    }
    void RemoveLast() {
        if (!m_Tail) throw KorvaneException("Last is invalid.");
        Remove(m_Tail);
    }

    // Every node goes to the cache, front to back, then the list is empty.
    void Clear() {
        for (Node* node = m_Head; node;) {
            Node* next = node->m_Next;
            ReleaseNode(node);
            node = next;
        }
        m_Head = m_Tail = nullptr;
        m_Count = 0;
        ++m_Version;
    }

    void ClearCachedNodes() {
        for (Node* node : m_CachedNodes) delete node;
        m_CachedNodes.clear();
    }

    bool Contains(const T& value) const { return Find(value) != nullptr; }
    Node* Find(const T& value) const {
        for (Node* node = m_Head; node; node = node->m_Next) {
            if (node->m_Value == value) return node;
        }
        return nullptr;
    }
    Node* FindLast(const T& value) const {
        for (Node* node = m_Tail; node; node = node->m_Previous) {
            if (node->m_Value == value) return node;
        }
        return nullptr;
    }

    void CopyTo(std::span<T> array, int32_t index) const {
        if (index < 0 || static_cast<size_t>(index) > array.size()) {
            throw std::out_of_range("Index was out of range.");
        }
        if (array.size() - static_cast<size_t>(index) < static_cast<size_t>(m_Count)) {
            throw std::invalid_argument("The array is too small for the list from the index.");
        }
        for (Node* node = m_Head; node; node = node->m_Next)
            array[static_cast<size_t>(index++)] = node->m_Value;
    }

    Enumerator GetEnumerator() const { return Enumerator(this); }
    Iterator begin() const { return Iterator(this); }
    std::default_sentinel_t end() const noexcept { return {}; }

private:
    Node* AcquireNode(T value) {
        if (m_CachedNodes.empty()) return new Node(std::move(value));
        Node* node = m_CachedNodes.front();
        m_CachedNodes.pop_front();
        node->m_Value = std::move(value);
        return node;
    }

    // The value goes now, so the cache keeps nothing alive.
    void ReleaseNode(Node* node) {
        node->m_Value = T{};
        node->m_Previous = node->m_Next = nullptr;
        node->m_List = nullptr;
        m_CachedNodes.push_back(node);
    }

    void CheckOwned(const Node* node) const {
        if (!node) throw std::invalid_argument("node is missing.");
        if (node->m_List != this) throw InvalidOperationError("The node does not belong to this list.");
    }

    Node* CheckDetached(const std::unique_ptr<Node>& node) const {
        if (!node) throw std::invalid_argument("node is missing.");
        if (node->m_List) throw InvalidOperationError("The node already belongs to a list.");
        return node.get();
    }

    // Links `node` before `next` (at the back when `next` is null).
    void LinkBefore(Node* node, Node* next) {
        Node* previous = next ? next->m_Previous : m_Tail;
        node->m_Previous = previous;
        node->m_Next = next;
        node->m_List = this;
        (previous ? previous->m_Next : m_Head) = node;
        (next ? next->m_Previous : m_Tail) = node;
        ++m_Count;
        ++m_Version;
    }

    void Unlink(Node* node) {
        (node->m_Previous ? node->m_Previous->m_Next : m_Head) = node->m_Next;
        (node->m_Next ? node->m_Next->m_Previous : m_Tail) = node->m_Previous;
        node->m_Previous = node->m_Next = nullptr;
        node->m_List = nullptr;
        --m_Count;
        ++m_Version;
    }

    Node* m_Head = nullptr;
    Node* m_Tail = nullptr;
    int32_t m_Count = 0;
    uint64_t m_Version = 0;
    std::deque<Node*> m_CachedNodes;
};

}  // namespace Korvane
