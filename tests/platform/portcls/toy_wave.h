#pragma once
#include "platform/portcls/portcls.h"

namespace toy {

// Makes and registers the toy's wave filter "ToyWave"; *port keeps a reference.
NTSTATUS InstallWave(PDEVICE_OBJECT device, PIRP irp, PRESOURCELIST resources, PPORT* port);
// The range a client asks for: 2 channels, 16 bits, 48 kHz PCM.
KSDATARANGE_AUDIO StereoRange();

}  // namespace toy
