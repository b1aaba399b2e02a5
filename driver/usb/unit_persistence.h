#pragma once
// The persisted control values of the USB audio layer, under the driver's
// `Settings` key: per node, per endpoint-type hint and per channel
// ("Unit05_ 2_0"), per node ("Unit07_"), per output terminal ("UACUnit03"),
// and two switches the output terminals only read. PASSIVE_LEVEL.
//
// Reads change the caller's value only when a value of exactly the asked size
// is stored: a missing, longer or shorter one leaves it as it was (a shorter
// one would otherwise land in the low bytes of a level). Write failures are
// not reported: the device's value stays what counts.
#include "platform/base/windows_types.h"
#include "platform/kernel/device_object_fwd.h"

namespace unit_persistence {

// "Unit%02d_%2d_" + channel.
bool ReadChannelValue(PDEVICE_OBJECT device, ULONG nodeId, ULONG hint, ULONG channel, PVOID value, ULONG size);
void WriteChannelValue(PDEVICE_OBJECT device, ULONG nodeId, ULONG hint, ULONG channel, const void* value,
                       ULONG size);
// A node's starting value of each channel: what the device reports, unless a
// stored value overrides it (a failed read leaves 0). `unit` answers
// GetControl(selector, channel, Value*); `store(channel, value)` keeps it.
template <typename Value, typename Unit, typename Store>
void LoadChannelValues(Unit& unit, UCHAR selector, ULONG count, PDEVICE_OBJECT device, ULONG nodeId, ULONG hint,
                       Store&& store) {
    for (ULONG c = 0; c < count; ++c) {
        Value value = 0;
        unit.GetControl(selector, c, &value);
        ReadChannelValue(device, nodeId, hint, c, &value, sizeof(value));
        store(c, value);
    }
}
// "Unit%02d_".
bool ReadNodeValue(PDEVICE_OBJECT device, ULONG nodeId, PVOID value, ULONG size);
void WriteNodeValue(PDEVICE_OBJECT device, ULONG nodeId, const void* value, ULONG size);
// "Unit%02d_" + index: one value of a node's parameter list ("Unit05_1").
bool ReadIndexedNodeValue(PDEVICE_OBJECT device, ULONG nodeId, ULONG index, PVOID value, ULONG size);
void WriteIndexedNodeValue(PDEVICE_OBJECT device, ULONG nodeId, ULONG index, const void* value, ULONG size);
// "UACUnit%02d", by output terminal id: the terminal's current type.
bool ReadTerminalType(PDEVICE_OBJECT device, ULONG terminalId, PULONG type);
void WriteTerminalType(PDEVICE_OBJECT device, ULONG terminalId, ULONG type);
// A 4-byte switch; 0 when absent.
ULONG ReadSwitch(PDEVICE_OBJECT device, PCWSTR name);

inline constexpr WCHAR kInitTypeBySelection[] = u"INITOTTYPEBYSEL";
inline constexpr WCHAR kSetJackConnect[] = u"SetJackConnect";

}  // namespace unit_persistence
