/*
 * Implements circular lists whose head is itself an entry, so an empty list is a head linked to
 * itself. InitializeListHead must run on a head before any other call. Nothing here locks, so
 * callers must serialise access to a list.
 */
#pragma once
// Doubly linked lists threaded through the listed records. Every unlink and
// insert checks its neighbours' links and fast-fails on a corrupted list.
#include "platform/base/windows_types.h"
#include "platform/kernel/fail_fast.h"

struct LIST_ENTRY {
    LIST_ENTRY* Flink;
    LIST_ENTRY* Blink;
};
using PLIST_ENTRY = LIST_ENTRY*;

#define CONTAINING_RECORD(address, type, field) \
    (reinterpret_cast<type*>(reinterpret_cast<PCHAR>(address) - offsetof(type, field)))

inline VOID InitializeListHead(PLIST_ENTRY head) { head->Flink = head->Blink = head; }
inline BOOLEAN IsListEmpty(const LIST_ENTRY* head) { return head->Flink == head; }

inline BOOLEAN RemoveEntryList(PLIST_ENTRY entry) {
    PLIST_ENTRY next = entry->Flink;
    PLIST_ENTRY previous = entry->Blink;
    if (next->Blink != entry || previous->Flink != entry) RtlFailFast(FAST_FAIL_CORRUPT_LIST_ENTRY);
    previous->Flink = next;
    next->Blink = previous;
    // Equal neighbours mean only the head remains, so TRUE says the list is now empty. The removed
    // entry keeps its old links.
    return next == previous;
}

inline PLIST_ENTRY RemoveHeadList(PLIST_ENTRY head) {
    // On an empty list this is the head itself, which passes the link check and is returned, so
    // callers need to test IsListEmpty first.
    PLIST_ENTRY entry = head->Flink;
    RemoveEntryList(entry);
    return entry;
}

inline PLIST_ENTRY RemoveTailList(PLIST_ENTRY head) {
    PLIST_ENTRY entry = head->Blink;
    RemoveEntryList(entry);
    return entry;
}

inline VOID InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry) {
    PLIST_ENTRY last = head->Blink;
    // Checked before the first write, so a corrupted list is not altered further.
    if (last->Flink != head) RtlFailFast(FAST_FAIL_CORRUPT_LIST_ENTRY);
    entry->Flink = head;
    entry->Blink = last;
    last->Flink = entry;
    head->Blink = entry;
}

inline VOID InsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry) {
    PLIST_ENTRY first = head->Flink;
    if (first->Blink != head) RtlFailFast(FAST_FAIL_CORRUPT_LIST_ENTRY);
    entry->Flink = first;
    entry->Blink = head;
    first->Blink = entry;
    head->Flink = entry;
}
