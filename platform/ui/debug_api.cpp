#include "platform/ui/debug_api.h"

#include "platform/base/text_conversion.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/machine.h"

void OutputDebugStringW(LPCWSTR outputString) {
    if (outputString == nullptr) return;
    kernel::CurrentMachine().Get<kernel::DebugOutput>().Print(kernel::DebugOutput::kDbgPrintComponent,
                                                              DPFLTR_ERROR_LEVEL,
                                                              base::Utf16ToUtf8(outputString));
}
