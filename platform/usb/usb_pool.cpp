/*
 * Serves request blocks from the C heap, so both functions must stay paired.
 */
#include "platform/usb/usb_pool.h"

#include <cstdlib>

namespace usb {

PVOID AllocateRequestBlock(SIZE_T bytes) {
    if (bytes == 0) return nullptr;
    return std::calloc(1, bytes);
}

VOID FreeRequestBlock(PVOID block) { std::free(block); }

}  // namespace usb
