#pragma once
// Small rules of the ASIO path that need no device: the private DSD
// sub-format, the sample type a format offers, and bytes per sample.
#include "platform/portcls/ks_types.h"

namespace asio_engines {

// The PCM sub-format with its first field replaced by the maker's vendor id.
GUID DsdSubFormat();
// The ASIO sample type a PCM format offers; 0 for none.
ULONG SampleTypeOf(const WAVEFORMATEXTENSIBLE& format);
// 2, 3 or 4 by sample type, 8 in DSD mode; 0 for an unknown type.
ULONG BytesPerSample(ULONG sampleType, ULONG mode);

}  // namespace asio_engines
