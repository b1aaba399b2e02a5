// Machine time for the window system.
#include "platform/ui/window_system.h"

namespace ui {

// The machine clock is not served yet: time stands at zero.
DWORD GetTickCountValue() { return 0; }

}  // namespace ui
