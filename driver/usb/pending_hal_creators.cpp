// Stand-ins for the hardware layers' creators until the layers themselves
// land in this folder: every layer refuses with STATUS_NOT_IMPLEMENTED, so a
// start fails cleanly and a test that wants a layer puts its own in the
// machine's AudioHalCreators.
#include "driver/usb/audio_hal_factory.h"

namespace {

NTSTATUS NoLayerYet(PUNKNOWN* unknown) {
    if (unknown != nullptr) *unknown = nullptr;
    return STATUS_NOT_IMPLEMENTED;
}

}  // namespace

NTSTATUS CreateUac1AudioHal(PUNKNOWN* unknown, PUNKNOWN, IUsbDeviceIo*, USHORT, USHORT) { return NoLayerYet(unknown); }
NTSTATUS CreateHva2AudioHal(PUNKNOWN* unknown, PUNKNOWN, IUsbDeviceIo*, USHORT, USHORT) { return NoLayerYet(unknown); }
NTSTATUS CreateHva3AudioHal(PUNKNOWN* unknown, PUNKNOWN, IUsbDeviceIo*, USHORT, USHORT) { return NoLayerYet(unknown); }
NTSTATUS CreateHvb1AudioHal(PUNKNOWN* unknown, PUNKNOWN, IUsbDeviceIo*, USHORT, USHORT) { return NoLayerYet(unknown); }
