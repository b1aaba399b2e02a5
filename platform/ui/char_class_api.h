#pragma once
// Character classes of single UTF-16 units, independent of the process's
// locale: what Unicode calls a letter or a digit (the classification of the C
// library's built-in "C.UTF-8" locale, taken once). Surrogates are neither.
#include "platform/base/windows_types.h"

BOOL IsCharAlphaNumericW(WCHAR ch);
