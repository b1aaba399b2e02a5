#pragma once
// Every pool tag of the driver's adapter layer, written as its four bytes in
// memory order (the order a pool dump shows them).
#include "platform/kernel/pool.h"

namespace pool_tags {

constexpr ULONG kPtrListNode = kernel::PoolTag("Lis\0");       // CPtrList nodes (non-paged)
constexpr ULONG kHalLists = kernel::PoolTag("HALB");           // the audio HAL's two list heads
constexpr ULONG kHalCallbackName = kernel::PoolTag("Temp");    // the HAL's callback-object name (paged)
constexpr ULONG kStreamEngine = kernel::PoolTag("Stre");       // stream engine lists, names, formats, buffers
constexpr ULONG kNodeSources = kernel::PoolTag("Topo");        // source-id arrays of control nodes (paged)
constexpr ULONG kRegistryValue = kernel::PoolTag("hlep");      // registry settings value buffer (paged)
constexpr ULONG kUsbDeviceObject = kernel::PoolTag("PcCr");    // the USB device object
constexpr ULONG kUsbDevice = kernel::PoolTag("USBd");          // USB device object work buffers and records
constexpr ULONG kDescriptorCopy = kernel::PoolTag("pmet");     // descriptor copies while the HAL is chosen
constexpr ULONG kStringDescriptor = kernel::PoolTag("str ");   // string descriptor of the name update
constexpr ULONG kIniReader = kernel::PoolTag("PINI");          // the INI reader object
constexpr ULONG kIniBuffers = kernel::PoolTag(" INI");         // the INI reader's path and read buffers (paged)
constexpr ULONG kAsioThunk = kernel::PoolTag("adap");          // ASIO answers for 32-bit callers (paged)

// Control nodes.
constexpr ULONG kSwitchValues = kernel::PoolTag("MTag");       // switch node values (non-paged)
constexpr ULONG kLevelValues = kernel::PoolTag("VTag");        // level node values (paged)
constexpr ULONG kSelectorListeners = kernel::PoolTag("SelT");  // selector listener list (non-paged)
constexpr ULONG kTerminalData = kernel::PoolTag("TerT");       // terminal and configuration lists
constexpr ULONG kClockRates = kernel::PoolTag("cloc");         // clock rates (non-paged)
constexpr ULONG kSoftwareMute = kernel::PoolTag("DSPs");       // software mute value (non-paged)

// The topology miniport.
constexpr ULONG kTopologyMiniport = kernel::PoolTag("TOPO");   // the miniport, its lists and its descriptor
constexpr ULONG kPropertyTemporary = kernel::PoolTag("Temp");  // property answers' temporary copies (paged)

}  // namespace pool_tags
