#pragma once
// The breadth-first walks' queue of node ids: a ring of 20 slots of which
// one always stays free, so that a full ring never looks empty. Ids to add
// go in together or not at all.
#include "platform/base/windows_types.h"

class NodeIdRing {
public:
    static constexpr ULONG kSlots = 20;

    bool Empty() const { return head_ == tail_; }
    ULONG Free() const { return kSlots - 1 - (tail_ + kSlots - head_) % kSlots; }
    bool PushAll(ULONG count, const ULONG* ids) {
        if (count > Free()) return false;
        for (ULONG i = 0; i < count; ++i) {
            slots_[tail_] = ids[i];
            tail_ = (tail_ + 1) % kSlots;
        }
        return true;
    }
    bool Pop(ULONG* id) {
        if (Empty()) return false;
        *id = slots_[head_];
        head_ = (head_ + 1) % kSlots;
        return true;
    }

private:
    ULONG slots_[kSlots] = {};
    ULONG head_ = 0;
    ULONG tail_ = 0;
};
