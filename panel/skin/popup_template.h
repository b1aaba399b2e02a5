#pragma once
// The toolkit's dialog template 201: an empty frameless popup (a tool window)
// from which the drop list and the popup menus are made.
#include "platform/base/windows_types.h"

namespace skin {

constexpr UINT kPopupTemplate = 201;
// Registers the template on the current machine; repeating it is harmless.
void RegisterPopupTemplate();

}  // namespace skin
