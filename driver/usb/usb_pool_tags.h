#pragma once
// Every pool tag of the USB audio layer, written as its four bytes in memory
// order (the order a pool dump shows them).
#include "platform/kernel/pool.h"

namespace usb_tags {

constexpr ULONG kUac1 = kernel::PoolTag("UAC1");          // the version 1.0 HAL, its entities, lists, rate lists
constexpr ULONG kHva2 = kernel::PoolTag("HVA2");          // the HVA2 HAL and its entities
constexpr ULONG kHva3 = kernel::PoolTag("HVA3");          // the HVA3 HAL, its entities and its feature units' nodes
constexpr ULONG kHvb1 = kernel::PoolTag("HVB1");          // the HVB1 HAL and its feature units' nodes
constexpr ULONG kHvaNodes = kernel::PoolTag("HVC1");      // the HVA2 feature units' nodes
constexpr ULONG kHva1 = kernel::PoolTag("HVA1");          // the HVA1 parser's stream engines
constexpr ULONG kUac2 = kernel::PoolTag("UAC2");          // the version 2.0 parser's stream engines
constexpr ULONG kUnit10 = kernel::PoolTag("UA10");        // version 1.0 nodes, terminal arrays, extension record
constexpr ULONG kUnit20 = kernel::PoolTag("UA20");        // version 2.0 nodes and extension record
constexpr ULONG kEntity = kernel::PoolTag("AUAT");        // entity descriptor copies and node list heads
constexpr ULONG kTemporary = kernel::PoolTag("temp");     // capability probe buffers
constexpr ULONG kUrb = kernel::PoolTag("URB ");           // interface selection and its kept copy
constexpr ULONG kNameBuffer = kernel::PoolTag("Temp");    // filter names of a re-registration (paged)
constexpr ULONG kStreamEngine = kernel::PoolTag("USBS");  // stream engines' alternate-setting entries, client records
constexpr ULONG kStreamRing = kernel::PoolTag("US10");    // the capture ring of a version 1.0 stream
constexpr ULONG kStreamRing20 = kernel::PoolTag("US20");  // the ring of a version 2.0 stream

}  // namespace usb_tags
