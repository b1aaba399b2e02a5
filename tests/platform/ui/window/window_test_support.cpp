/*
 * Supplies the thread id that the recorder procedure stores with each message.
 */
#include "tests/platform/ui/window/window_test_support.h"

#include "platform/ui/window_system.h"

namespace ui::testing {

DWORD CurrentThreadIdForTest() { return ui::CurrentThreadId(); }

}  // namespace ui::testing
