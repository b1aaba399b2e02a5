#pragma once
// The display name of a pin, as kernel streaming finds it: the "Name" value
// of the GUID's key under the machine's MediaCategories, or, where a pin's
// name GUID is not registered there, the standard name of its category (the
// names the system installs for the standard categories).
#include <string>

#include "platform/base/guid.h"
#include "platform/base/ntstatus.h"

namespace portcls {

// The registry key that holds the names, relative to \Registry\Machine.
inline constexpr char16_t kMediaCategoriesPath[] = u"System\\CurrentControlSet\\Control\\MediaCategories";

// STATUS_NOT_FOUND when neither GUID gives a name. Either may be null.
NTSTATUS LookUpPinName(const GUID* name, const GUID* category, std::u16string& text);

}  // namespace portcls
