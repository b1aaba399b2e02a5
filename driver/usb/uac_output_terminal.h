#pragma once
// CUacOutputTerminal: a version 1.0 output terminal, possibly switchable
// between several terminal types the device offers (headphones and speakers,
// say). One output-terminal node per offered type, each with the jacks of
// that type, and a channel-configuration node through which the type is
// chosen when there are two or more.
//
// The current type changes through SelectType (the user's choice) and the
// status refresh (the device's); both run at PASSIVE_LEVEL.
#include "driver/adapter/kernel_mutex.h"
#include "driver/usb/jack_info.h"
#include "driver/usb/uac_entity.h"

class CUacOutputTerminal : public CUacEntity, public IUacTerminal {
public:
    static constexpr ULONG kMaxOfferedTypes = 5;

    CUacOutputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) override;
    // The status refresh: the device's selected type made current (and
    // persisted) when it changed, then the configuration and terminal nodes
    // refreshed.
    NTSTATUS GetNodeForControl(UCHAR selector, ULONG channel, PULONG nodeId) override;

    // IUacTerminal
    NTSTATUS GetType(PULONG type) override;
    NTSTATUS GetTypeCount(PULONG count) override;
    NTSTATUS GetTypes(PULONG count, PULONG types) override;
    // A type not offered, or one the device refuses: failure, nothing changed.
    NTSTATUS SelectType(ULONG type) override;
    NTSTATUS GetJackCount(ULONG typeIndex, PULONG count) override;
    NTSTATUS GetJacks(ULONG bytes, PVOID jacks, ULONG typeIndex) override;
    NTSTATUS GetPinInfo(TerminalPinInfo* info) override;
    NTSTATUS BuildNodes(CAudioHal* hal) override;

    // The output map of a wTerminalType.
    static ULONG EndpointTypeOf(USHORT terminalType);
    USHORT TerminalType() const;

protected:
    // A terminal of another class version (see CUacInputTerminal).
    CUacOutputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId, const TerminalProtocol& protocol,
                       ULONG controlsOffset);
    bool RequestsAllowed() const;
    // The terminal's id, kind and single source, from its descriptor.
    NTSTATUS TakeIdentity();
    NTSTATUS ReadSelectedType(PUSHORT terminalType);
    // `type` becomes current and is persisted, when the terminal offers it.
    void AdoptType(PDEVICE_OBJECT registry, ULONG type);
    // The channel-configuration node (when asked) and every terminal node
    // re-read; success when one was there, else `status`. `lastTerminalNode`
    // receives the id of the last terminal node re-read.
    NTSTATUS RefreshNodes(bool configuration, NTSTATUS status, PULONG lastTerminalNode = nullptr);
    // The terminal offers exactly `type` (wTerminalType as it is described):
    // one terminal node with pool tag `nodeTag`, no type selection.
    NTSTATUS BuildSingleTypeNode(CAudioHal* hal, ULONG type, ULONG nodeTag);
    // For a terminal whose types do not come from the device: the offered
    // list (at most kMaxOfferedTypes, no jacks kept here) and the current type.
    void OfferTypes(const ULONG* types, ULONG count);
    void SetCurrentType(ULONG type);
    // One terminal node per offered type (pool tag `nodeTag`), then, with
    // two or more, the channel-configuration node.
    NTSTATUS BuildTypeNodes(CAudioHal* hal, ULONG nodeTag);

private:
    struct OfferedType {
        ULONG type;
        USHORT terminalType;
        JackList jacks;
    };
    NTSTATUS EnumerateOfferedTypes();
    NTSTATUS SendSelection(USHORT terminalType);
    const OfferedType* Offered(ULONG type) const;
    PDEVICE_OBJECT RegistryDevice();

    const TerminalProtocol& protocol_;
    ULONG controlsOffset_;
    ULONG currentType_;
    ULONG typeCount_;
    OfferedType offered_[kMaxOfferedTypes];
    CKernelMutex lock_;  // the current type and the kept jack records
};
