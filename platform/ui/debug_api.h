#pragma once
// OutputDebugStringW: the text goes, as UTF-8 and unformatted, to the debug
// output of the calling thread's machine (kernel::DebugOutput), where the
// kernel's DbgPrint lines go too, so a test reads both in one place.
#include "platform/base/windows_types.h"

void OutputDebugStringW(LPCWSTR outputString);
