#pragma once
// The node ids a walk over the device's node graph has seen: the graph comes
// from the device's descriptors and may loop.
#include "platform/base/windows_types.h"

class VisitedIds {
public:
    static constexpr ULONG kMaxIds = 64;

    // False when the id was seen, or when no more fit.
    bool Visit(ULONG id) {
        for (ULONG i = 0; i < count_; ++i)
            if (ids_[i] == id) return false;
        if (count_ == kMaxIds) return false;
        ids_[count_++] = id;
        return true;
    }

private:
    ULONG ids_[kMaxIds] = {};
    ULONG count_ = 0;
};
