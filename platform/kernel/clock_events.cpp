#include "platform/kernel/clock_events.h"

#include <cstring>

namespace kernel {

uint32_t ClockEvents::TakeSlot() {
    if (!freeSlots_.empty()) {
        const uint32_t slot = freeSlots_.back();
        freeSlots_.pop_back();
        return slot;
    }
    slots_.emplace_back();
    return static_cast<uint32_t>(slots_.size() - 1);
}

ClockEvents::EventId ClockEvents::Insert(Ticks due, std::function<void()> callback, bool locked) {
    const EventId id = nextId_++;
    const uint32_t slot = TakeSlot();
    Event& event = slots_[slot];
    event.callback = std::move(callback);
    event.locked = locked;
    const size_t count = count_;
    if (count == room_.size()) {
        room_.resize(count * 2 + 8);
        entries_ = room_.data();
    }
    ++count_;
    // Raw pointers and memmove: in the unoptimised sanitizer builds each
    // subscript would be a call and each element moved one by one a check.
    Entry* entries = entries_;
    // Walk back from the earliest past every event due no later (scheduled
    // earlier, so it runs first at the same instant).
    size_t at = count;
    while (at > 0 && entries[at - 1].due <= due) --at;
    std::memmove(entries + at + 1, entries + at, (count - at) * sizeof(Entry));
    entries[at] = Entry{.due = due, .id = id, .slot = slot};
    return id;
}

void ClockEvents::RemoveAt(size_t index) {
    Entry* entries = entries_;
    const uint32_t slot = entries[index].slot;
    slots_[slot].callback = nullptr;
    freeSlots_.push_back(slot);
    --count_;
    std::memmove(entries + index, entries + index + 1, (count_ - index) * sizeof(Entry));
}

bool ClockEvents::Cancel(EventId id) {
    const Entry* entries = entries_;
    for (size_t at = count_; at > 0; --at) {
        if (entries[at - 1].id != id) continue;
        RemoveAt(at - 1);
        return true;
    }
    return false;
}

ClockEvents::Event ClockEvents::TakeFirst() {
    const size_t first = count_ - 1;
    Event& kept = slots_[entries_[first].slot];
    Event taken{std::move(kept.callback), kept.locked};
    RemoveAt(first);
    return taken;
}

}  // namespace kernel
