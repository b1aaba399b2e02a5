#pragma once
// The version 2.0 entities over a bare HAL, for the tests and fuzzers until
// the 2.0 layer walks its own descriptors: a HAL with the base's node list
// and device object and nothing to detect, and a walk of a configuration's
// AudioControl descriptors that builds the 2.0 entity of each subtype (as
// the parsing will), keeping those whose Init succeeded.
#include <vector>

#include "driver/adapter/audio_hal.h"
#include "driver/usb/audio_hal_factory.h"
#include "driver/usb/uac_entity.h"

namespace fakes {

constexpr ULONG kBareHalTag = kernel::PoolTag("BHal");
constexpr ULONG kUac2EntityTag = kernel::PoolTag("UAC2");

NTSTATUS CreateBareAudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                            USHORT productId);

// A new 2.0 entity for an AudioControl subtype (one reference), or null for
// a subtype the 2.0 entities do not cover.
CUacEntity* NewUac2Entity(UCHAR subtype, ULONG provisionalId);

// Every CS_INTERFACE descriptor after the first AudioControl interface of
// `configuration` (its wTotalLength bytes) becomes an entity, initialised
// with the bytes left after it; the walk stops at a descriptor that does not
// fit. The Init statuses, in order; the built entities are appended.
std::vector<NTSTATUS> BuildUac2Entities(const UCHAR* configuration, IAdapterCommon* owner, CAudioHal* hal,
                                        std::vector<CUacEntity*>* entities);

}  // namespace fakes
