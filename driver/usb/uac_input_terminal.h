#pragma once
// CUacInputTerminal: a version 1.0 input terminal. Its endpoint type comes
// from wTerminalType; its jacks are read from the device once, when its node
// is built, and their connection is asked again on each GetJacks.
#include "driver/adapter/kernel_mutex.h"
#include "driver/usb/jack_info.h"
#include "driver/usb/uac_entity.h"

class CUacInputTerminal : public CUacEntity, public IUacTerminal {
public:
    CUacInputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // A descriptor that cannot hold wTerminalType is refused.
    NTSTATUS Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) override;
    // The terminal node's id, after its jacks were read again (whose failure
    // is not reported).
    NTSTATUS GetNodeForControl(UCHAR selector, ULONG channel, PULONG nodeId) override;

    // IUacTerminal
    NTSTATUS GetType(PULONG type) override;
    NTSTATUS GetTypeCount(PULONG count) override;
    NTSTATUS GetTypes(PULONG count, PULONG types) override;
    NTSTATUS SelectType(ULONG type) override;
    NTSTATUS GetJackCount(ULONG typeIndex, PULONG count) override;
    NTSTATUS GetJacks(ULONG bytes, PVOID jacks, ULONG typeIndex) override;
    NTSTATUS GetPinInfo(TerminalPinInfo* info) override;
    NTSTATUS BuildNodes(CAudioHal* hal) override;

    USHORT TerminalType() const;

protected:
    // A terminal of another class version: its requests, and the byte of its
    // bmControls whose bit 2 (connector control readable) allows any request
    // at all (0: requests always allowed).
    CUacInputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId, const TerminalProtocol& protocol,
                      ULONG controlsOffset);
    bool RequestsAllowed() const;
    // The endpoint type whose capture pin information the node carries.
    virtual ULONG PinEndpointType();
    // The terminal's one node, its pin information asked for the capture
    // endpoint type PinEndpointType answers; the node's pool tag is `nodeTag`.
    NTSTATUS BuildTerminalNode(CAudioHal* hal, ULONG nodeTag);

private:
    const TerminalProtocol& protocol_;
    ULONG controlsOffset_;
    JackList jacks_;
    CKernelMutex jackLock_;  // GetJacks marks the kept records
};
