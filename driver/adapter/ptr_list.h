#pragma once
// An unsynchronised doubly linked list of opaque pointers. Only the count is
// changed with interlocked operations, so it may be read without a lock;
// walking or changing the links needs the owner's lock. The list never owns
// the data it points to. Nodes come one by one from non-paged pool.
#include "driver/adapter/pool_object.h"

struct PtrListNode {
    PtrListNode* next;
    PtrListNode* previous;
    PVOID data;
};
// A position is a node; null means none, or the end.
using POSITION = PtrListNode*;

class CPtrList : public CPoolObject {
public:
    CPtrList() = default;
    // Frees the nodes still linked, never their data.
    ~CPtrList();
    CPtrList(const CPtrList&) = delete;
    CPtrList& operator=(const CPtrList&) = delete;

    // Each returns the new node, or null (list unchanged) when no node could
    // be allocated.
    POSITION AddHead(PVOID data);
    POSITION AddTail(PVOID data);
    // A null position, or the first node, makes it AddHead.
    POSITION InsertBefore(POSITION position, PVOID data);

    // 1 with the index-th element stored; 0 (out value untouched) when the
    // index is not below the count.
    int GetAt(ULONG index, PVOID* data) const;
    LONG GetCount() const;
    int IsEmpty() const { return GetCount() == 0 ? 1 : 0; }
    POSITION GetHeadPosition() const { return head_; }
    // 0 at a null position; else stores the node's data, steps to the next
    // node and returns 1.
    int GetNext(POSITION* position, PVOID* data) const;
    void RemoveAt(POSITION position);
    // 0 on an empty list or a null out pointer (nothing removed).
    int RemoveHead(PVOID* data);
    int RemoveTail(PVOID* data);

private:
    PtrListNode* head_ = nullptr;
    PtrListNode* tail_ = nullptr;
    volatile LONG count_ = 0;
};
