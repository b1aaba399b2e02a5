#pragma once
// The process's command line and its splitting into arguments by Windows'
// rules (quotes group, backslashes escape only before a quote).
#include <string>

#include "platform/kernel/machine.h"
#include "platform/base/windows_types.h"

// The calling process's command line, program name first.
LPWSTR GetCommandLineW();
// The arguments in one block, freed with LocalFree; null for a null line.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);
HANDLE LocalFree(HANDLE memory);

namespace ui {

// What GetCommandLineW answers in the machine's default process (a host
// sets it at start); another process takes its own (ui::Process).
void SetCommandLine(kernel::Machine& machine, std::u16string commandLine);

}  // namespace ui
