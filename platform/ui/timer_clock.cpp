// Machine time for the window system.
#include <atomic>

#include "platform/kernel/system_time.h"
#include "platform/ui/timer_api.h"
#include "platform/ui/window_system.h"

namespace {

// Added to the machine's milliseconds: a machine can start as if it had run
// for days, just before the 32-bit count wraps.
struct TickCountOffset {
    std::atomic<DWORD> milliseconds{0};
};

}  // namespace

namespace ui {

void SetTickCountOffset(kernel::Machine& machine, DWORD milliseconds) {
    machine.Get<TickCountOffset>().milliseconds.store(milliseconds);
}

DWORD GetTickCountValue() {
    kernel::Machine* machine = kernel::CurrentMachineOrNull();
    const DWORD offset = machine != nullptr ? machine->Get<TickCountOffset>().milliseconds.load() : 0;
    return static_cast<DWORD>(KeQueryInterruptTime() / 10'000) + offset;
}

}  // namespace ui
