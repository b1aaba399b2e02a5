#pragma once
// The clock's schedule: callbacks by due time, the earliest first, those due
// at the same instant in the order they were scheduled; each has an id by
// which it can be cancelled until it is taken to run. Not locked: the clock
// guards it with the dispatcher lock.
//
// Every timed wait, kernel timer and bus frame schedules one event, so this
// sits on the path of each virtual millisecond. A handful of events are due
// at once (dozens at most): the order is kept as a flat array of small
// records, latest first so the earliest is taken from the end, moved by
// memmove; callbacks stay in slots reused through a free list. Once the
// schedule has held as many events as it will, nothing allocates (a
// callback too large for std::function's own buffer still allocates its
// copy, as anywhere).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace kernel {

using Ticks = int64_t;  // 100 ns

class ClockEvents {
public:
    using EventId = uint64_t;
    struct Event {
        std::function<void()> callback;
        bool locked = false;  // runs with the dispatcher lock held
    };

    ClockEvents() = default;
    ClockEvents(const ClockEvents&) = delete;
    ClockEvents& operator=(const ClockEvents&) = delete;

    // Asked several times for each step of time: inlined even unoptimised.
    [[gnu::always_inline]] bool Empty() const { return count_ == 0; }
    // Only when not Empty().
    [[gnu::always_inline]] Ticks FirstDue() const { return entries_[count_ - 1].due; }
    [[gnu::always_inline]] EventId FirstId() const { return entries_[count_ - 1].id; }

    EventId Insert(Ticks due, std::function<void()> callback, bool locked);
    // True when the event was still scheduled (it is dropped).
    bool Cancel(EventId id);
    // Unschedules the earliest event and hands it over; only when not Empty().
    Event TakeFirst();

private:
    struct Entry {
        Ticks due;
        EventId id;
        uint32_t slot;
    };
    static_assert(std::is_trivially_copyable_v<Entry>, "entries are moved by memmove");
    // The order, latest first: entries_[count_ - 1] is the earliest. The
    // vector only holds the room (its size is the capacity).
    std::vector<Entry> room_;
    Entry* entries_ = nullptr;
    size_t count_ = 0;
    std::vector<Event> slots_;
    std::vector<uint32_t> freeSlots_;
    EventId nextId_ = 1;

    void RemoveAt(size_t index);
    uint32_t TakeSlot();
};

}  // namespace kernel
