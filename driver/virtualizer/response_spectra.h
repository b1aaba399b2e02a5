#pragma once
// The partition spectra of the virtualiser's response sets, kept for the
// whole process: every surround start and every room or angle change loads
// a set, and transforming one costs 32 to 48 FFTs, while the sets are
// fixed tables. The first virtualiser to load a set transforms it and keeps
// the spectra here; every later one copies them.
//
// Kept spectra belong to the tables installed when they were made
// (headphone_tables::Installs()) and to the FFT's instruction set then (the
// two round differently): after an Install, or with the kit held to another
// set, a slot holds nothing until a virtualiser transforms the set again.
//
// The slots are static storage: copying and keeping allocate nothing and
// never wait, so they serve the real-time path. Any thread may copy while
// one keeps; a thread that finds another keeping a slot leaves it to that
// one. As with Install, no slot changes tables while a virtualiser runs.
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <span>

#include "platform/base/windows_types.h"

namespace response_spectra {

// What spectra made now are made from (the tables and instruction set).
ULONG MadeFromNow();

class Slot {
public:
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // The kept spectra, made from `madeFrom` (MadeFromNow), copied one part
    // after the other into `parts`; false (nothing copied) when the slot
    // holds none made from it or not as many floats as the parts.
    bool CopyTo(ULONG madeFrom, std::initializer_list<std::span<float>> parts) const;
    // Keeps `parts`, one after the other, as made from `madeFrom`; nothing
    // when they do not fit, when the slot already holds that set, or while
    // another thread keeps one.
    void Keep(ULONG madeFrom, std::initializer_list<std::span<const float>> parts);

protected:
    Slot(float* storage, size_t capacity) : storage_(storage), capacity_(capacity) {}

private:
    float* const storage_;
    const size_t capacity_;
    // What the kept spectra were made from, + 1; 0 for none. Changes only
    // while `keeping_` is held.
    std::atomic<ULONG> made_{0};
    size_t floats_ = 0;  // of the kept spectra; published by `made_`
    std::atomic_flag keeping_;
};

// The slot of head set [room code - 1][angle index] and of tail set
// [room code - 1][family].
Slot& HeadSlot(ULONG room, ULONG angle);
Slot& TailSlot(ULONG room, ULONG family);

}  // namespace response_spectra
