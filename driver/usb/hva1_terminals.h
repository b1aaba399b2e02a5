#pragma once
// The HVA1 chip's terminals. Every input terminal is the version 1.0 one
// whose capture pin information follows its own endpoint type. Output
// terminal 3 switches between speakers (1), headphones (2) and S/PDIF (3)
// through chip registers 0-2 rather than a class request: which of them it
// offers comes from the product switches, its jacks are fixed records per
// type, and the current type is kept in "UACUnit03".
//
// Type indexes (GetJackCount, GetJacks) count the offered list: with
// headphones off, index 1 is S/PDIF. A selection and the status path's
// re-read run at PASSIVE_LEVEL. The offered list and the current type are
// the 1.0 terminal's, which answers GetType, GetTypeCount and GetTypes.
#include "driver/adapter/kernel_mutex.h"
#include "driver/usb/hva1_chip_access.h"
#include "driver/usb/uac_input_terminal.h"
#include "driver/usb/uac_output_terminal.h"

class CHva1InputTerminal : public CUacInputTerminal {
public:
    CHva1InputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId);

protected:
    ULONG PinEndpointType() override;
};

class CHva1OutputTerminal : public CUacOutputTerminal {
public:
    static constexpr ULONG kSpeakers = 1, kHeadphones = 2, kSpdif = 3;
    static constexpr ULONG kMaxTypes = 3;

    CHva1OutputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId);

    // The offered types from the HAL's switches, the 1.0 initialisation
    // (which builds the nodes), then the chip programmed for the current type.
    NTSTATUS Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) override;
    // Every output-terminal node re-reads its jacks; the last one's id.
    NTSTATUS GetNodeForControl(UCHAR selector, ULONG channel, PULONG nodeId) override;

    // An unoffered type: STATUS_UNSUCCESSFUL. A register the chip refuses:
    // that failure, the old type programmed again, kept and not persisted.
    NTSTATUS SelectType(ULONG type) override;
    NTSTATUS GetJackCount(ULONG typeIndex, PULONG count) override;
    // A buffer smaller than the type's records: STATUS_INVALID_PARAMETER,
    // untouched.
    NTSTATUS GetJacks(ULONG bytes, PVOID jacks, ULONG typeIndex) override;
    NTSTATUS BuildNodes(CAudioHal* hal) override;

    // Registers 2, 1 and 0 for `type`; the first failure ends it.
    NTSTATUS ProgramChip(ULONG type);

private:
    bool Offers(ULONG type) const;

    ULONG CurrentType();

    ULONG offered_[kMaxTypes] = {};
    ULONG offeredCount_ = 0;
    bool eightChannels_ = false;
    IHva1ChipAccess* chip_ = nullptr;  // not referenced: the HAL owns this terminal
    CKernelMutex selectLock_;
};
