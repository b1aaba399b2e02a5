// Machine time for the window system.
#include "platform/kernel/system_time.h"
#include "platform/ui/window_system.h"

namespace ui {

DWORD GetTickCountValue() { return static_cast<DWORD>(KeQueryInterruptTime() / 10'000); }

}  // namespace ui
