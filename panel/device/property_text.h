#pragma once
// The decimal texts the configuration library answers, read as the standard
// wide-text conversions read them: leading white space and a sign, digits up
// to the first character that does not fit, 0 without digits. Integers are
// Windows' 32-bit long (an overflow gives its largest or smallest value). The text is
// read within `capacity` characters, terminated or not.
#include <cstddef>

#include "platform/base/windows_types.h"

LONG ParseWideLong(const WCHAR* text, size_t capacity);
double ParseWideDouble(const WCHAR* text, size_t capacity);
