/*
 * Links pool-allocated nodes into a list that grows or shrinks at either end or at a given
 * position. An insertion allocates its node before touching a link, so a failure changes nothing.
 * The removals all go through RemoveAt, which frees the node. The count is adjusted after the
 * links.
 */
#include "driver/adapter/ptr_list.h"

#include <cstring>

#include "driver/adapter/pool_tags.h"
#include "platform/kernel/interlocked.h"

namespace {

PtrListNode* NewNode(PVOID data) {
    auto* node = static_cast<PtrListNode*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(PtrListNode), pool_tags::kPtrListNode));
    if (node == nullptr) return nullptr;
    std::memset(node, 0, sizeof(*node));
    node->data = data;
    return node;
}

}  // namespace

CPtrList::~CPtrList() {
    while (head_ != nullptr) RemoveAt(head_);
}

POSITION CPtrList::AddHead(PVOID data) {
    PtrListNode* node = NewNode(data);
    if (node == nullptr) return nullptr;
    node->next = head_;
    if (head_ != nullptr) head_->previous = node;
    else tail_ = node;
    head_ = node;
    InterlockedIncrement(&count_);
    return node;
}

POSITION CPtrList::AddTail(PVOID data) {
    PtrListNode* node = NewNode(data);
    if (node == nullptr) return nullptr;
    node->previous = tail_;
    if (tail_ != nullptr) tail_->next = node;
    else head_ = node;
    tail_ = node;
    InterlockedIncrement(&count_);
    return node;
}

POSITION CPtrList::InsertBefore(POSITION position, PVOID data) {
    if (position == nullptr || position == head_) return AddHead(data);
    PtrListNode* node = NewNode(data);
    if (node == nullptr) return nullptr;
    node->previous = position->previous;
    node->next = position;
    // Reads position->previous before the next line overwrites it. It is not null here, because
    // the head case already went to AddHead.
    position->previous->next = node;
    position->previous = node;
    InterlockedIncrement(&count_);
    return node;
}

int CPtrList::GetAt(ULONG index, PVOID* data) const {
    const LONG count = GetCount();
    if (data == nullptr || count <= 0 || index >= static_cast<ULONG>(count)) return 0;
    const PtrListNode* node = head_;
    // Index 2 takes two steps from the head. The null test ends the walk if the links are shorter
    // than the count read above.
    for (ULONG step = 0; step < index && node != nullptr; ++step) node = node->next;
    if (node == nullptr) return 0;
    *data = node->data;
    return 1;
}

LONG CPtrList::GetCount() const { return kernel::Interlocked(const_cast<volatile LONG*>(&count_)).load(); }

// The position moves on before the return, so the caller may remove the node just read and
// continue from the new position.
int CPtrList::GetNext(POSITION* position, PVOID* data) const {
    if (position == nullptr || *position == nullptr) return 0;
    if (data != nullptr) *data = (*position)->data;
    *position = (*position)->next;
    return 1;
}

void CPtrList::RemoveAt(POSITION position) {
    if (position == nullptr) return;
    // A missing neighbour means the node was at that end, so head or tail moves instead; removing
    // the sole node leaves both null.
    if (position->previous != nullptr) position->previous->next = position->next;
    else head_ = position->next;
    if (position->next != nullptr) position->next->previous = position->previous;
    else tail_ = position->previous;
    ExFreePoolWithTag(position, pool_tags::kPtrListNode);
    InterlockedDecrement(&count_);
}

int CPtrList::RemoveHead(PVOID* data) {
    if (data == nullptr || head_ == nullptr) return 0;
    *data = head_->data;
    RemoveAt(head_);
    return 1;
}

int CPtrList::RemoveTail(PVOID* data) {
    if (data == nullptr || tail_ == nullptr) return 0;
    *data = tail_->data;
    RemoveAt(tail_);
    return 1;
}
