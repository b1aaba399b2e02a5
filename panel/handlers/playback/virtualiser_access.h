#pragma once
// The virtualiser pages' device access: integer properties of the current
// endpoint, read afresh (kept in the cache) and written with the device's
// code kept, and the status report to the main handler. UI thread only.
#include "platform/base/windows_types.h"

class CBaseHandler;

namespace virtualiser_access {

// The value, or 0 when the read fails or there is no device.
LONG ReadInteger(const char16_t* property);
// The device's code (0 on success); -1 without a device.
LONG WriteInteger(const char16_t* property, LONG value);
// IMainHandler::UpdateStatus when the page is under the main window.
void Report(CBaseHandler& page, const char16_t* property, int flag);

}  // namespace virtualiser_access
