/*
 * One atomic pointer holds the listener, and each miss loads it once, so the pointer tested is the
 * pointer called even during a change.
 */
#include "panel/framework/lookup_misses.h"

#include <atomic>

namespace {

std::atomic<LookupMissListener> gLookupMissListener{nullptr};

}  // namespace

void SetLookupMissListener(LookupMissListener listener) { gLookupMissListener.store(listener); }

void NoteLookupMiss(LookupMissKind kind, std::u16string_view name, const void* asker) {
    if (LookupMissListener listener = gLookupMissListener.load(std::memory_order_relaxed)) listener(kind, name, asker);
}
