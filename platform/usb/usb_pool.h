#pragma once
// The one place where platform/usb takes memory for the blocks it hands to a
// client (the SELECT_CONFIGURATION URB). It moves onto the kernel pool
// (ExAllocatePoolWithTag / ExFreePool) once the emulated kernel offers it.
#include "platform/base/windows_types.h"

namespace usb {

// Zero-filled block, null when the size is 0 or memory is short.
PVOID AllocateRequestBlock(SIZE_T bytes);
VOID FreeRequestBlock(PVOID block);

}  // namespace usb
