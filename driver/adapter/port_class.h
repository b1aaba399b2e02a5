#pragma once
// The port-class declarations the driver's object base, node interfaces and
// registry access stand on: IUnknown (QueryInterface answering NTSTATUS, as
// in the kernel), the STDMETHOD macros, IID_IUnknown, the wave format records,
// the registry key object and PcNewRegistryKey.
#include "platform/portcls/portcls.h"
