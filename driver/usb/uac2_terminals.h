#pragma once
// The version 2.0 terminals: the version 1.0 terminals asking with the class
// CUR and RANGE requests, and only when their bmControls say the connector
// control is readable; without it a terminal is one fixed type without
// jacks. A jack is connected exactly while its channels are plugged, and a
// jack list the device will not give fails the build. Each also names the
// clock source it runs on (ITerminalClock).
#include "driver/usb/uac_input_terminal.h"
#include "driver/usb/uac_output_terminal.h"

class CUac2InputTerminal : public CUacInputTerminal, public ITerminalClock {
public:
    // Through bmControls and iTerminal.
    static constexpr ULONG kMinLength = 17;

    CUac2InputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) override;
    // Only the connector control (selector 2) of channel 0 is followed.
    NTSTATUS GetNodeForControl(UCHAR selector, ULONG channel, PULONG nodeId) override;

    // ITerminalClock: bCSourceID.
    NTSTATUS GetClockSourceId(PULONG clockId) override;
};

class CUac2OutputTerminal : public CUacOutputTerminal, public ITerminalClock {
public:
    // Through bmControls and iTerminal.
    static constexpr ULONG kMinLength = 12;

    CUac2OutputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) override;
    // The status refresh, for the connector control (selector 2: the jacks
    // again) and the terminal-type control (selector 8: the device's type
    // made current and persisted first; a failed read changes nothing and
    // is returned). Any other selector: STATUS_UNSUCCESSFUL.
    NTSTATUS GetNodeForControl(UCHAR selector, ULONG channel, PULONG nodeId) override;

    // ITerminalClock: bCSourceID.
    NTSTATUS GetClockSourceId(PULONG clockId) override;
};
