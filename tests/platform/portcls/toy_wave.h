#pragma once
#include "platform/portcls/portcls.h"

namespace toy {

// Makes and registers the toy's wave filter "ToyWave"; *port keeps a reference.
NTSTATUS InstallWave(PDEVICE_OBJECT device, PIRP irp, PRESOURCELIST resources, PPORT* port);
// The range a client asks for: 2 channels, 16 bits, 48 kHz PCM.
KSDATARANGE_AUDIO StereoRange();

// Pin ids of the toy wave filter.
constexpr ULONG kRenderPin = 0;
constexpr ULONG kCapturePin = 2;

// The 16-bit ramp the toy's capture device records: sample n of a stream.
constexpr USHORT RampSample(ULONGLONG n) { return static_cast<USHORT>(n * 7); }

}  // namespace toy
