#pragma once
// The feature unit's on/off controls as KS nodes: mute, AGC, loudness, the
// version 2.0 device switch, and the input mute that follows a selector. The
// value of each channel lives here and on the device (through the unit's
// IFeatureUnitSwitch), and is remembered per endpoint-type hint.
//
// Sets report the device's answer. Form A keeps and persists the value even
// when the device refused it; form B only when it accepted it.
//
// As the level nodes: the channels a node reports for its stream's endpoint
// type are the ones it takes and the ones a restore brings back, and a
// kernel mutex serialises what reaches the device and the registry.
#include <atomic>

#include "driver/adapter/kernel_mutex.h"
#include "driver/adapter/switch_node.h"
#include "driver/usb/uac_entity.h"

enum class SwitchSetForm { KeepAlways, KeepAccepted };

class CUacSwitchNode : public CBoolNode {
public:
    CUacSwitchNode(PUNKNOWN outerUnknown, ULONG id, ULONG kind, SwitchSetForm form);

    // Reads the device's values, then the ones stored under the current hint
    // over them; writes nothing to the device.
    NTSTATUS InitBoolean(CUacEntity* featureUnit, UCHAR selector, PDEVICE_OBJECT device);

    // Channels from 0 to the reported count − 1.
    NTSTATUS GetValue(ULONG channel, PUCHAR value) override;
    NTSTATUS SetValue(ULONG channel, UCHAR value) override;
    // Every stored value to the device again; device refusals do not stop it.
    NTSTATUS ApplyAll(ULONG index) override;
    // Re-reads every channel from the device and persists it.
    NTSTATUS SaveAll() override;
    // The values stored for the new hint, applied; announced when a callback
    // object is given.
    NTSTATUS SetEndpointType(ULONG endpointType, PCALLBACK_OBJECT callbackObject) override;

protected:
    UCHAR Selector() const { return selector_; }
    PDEVICE_OBJECT Device() const { return device_; }

private:
    // After the channel check, under the device lock.
    NTSTATUS SetOneChannel(ULONG channel, UCHAR value);
    void Persist(ULONG channel, UCHAR value);

    CUacEntity* featureUnit_;  // not referenced: the unit holds this node
    UCHAR selector_;
    PDEVICE_OBJECT device_;
    SwitchSetForm form_;
    CKernelMutex deviceLock_;
};

template <ULONG Kind, SwitchSetForm Form>
class CUacSwitchNodeOfKind : public CUacSwitchNode {
public:
    CUacSwitchNodeOfKind(PUNKNOWN outerUnknown, ULONG id) : CUacSwitchNode(outerUnknown, id, Kind, Form) {}
};

using CUacMuteNode = CUacSwitchNodeOfKind<kNodeKindMute, SwitchSetForm::KeepAlways>;
using CUacAgcNode = CUacSwitchNodeOfKind<kNodeKindAgc, SwitchSetForm::KeepAlways>;
using CUacLoudnessNode = CUacSwitchNodeOfKind<kNodeKindLoudness, SwitchSetForm::KeepAlways>;
using CUacSwitchNode18 = CUacSwitchNodeOfKind<kNodeKindSwitch18, SwitchSetForm::KeepAccepted>;

// A mute on one input of a selector: it also hears which input is selected.
class CUacInputMuteNode : public CUacSwitchNode, public ISelectorInput {
public:
    CUacInputMuteNode(PUNKNOWN outerUnknown, ULONG id);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS SelectionChanging(ULONG selection, ULONG previous) override;
    NTSTATUS SetSelectedInput(ULONG selection) override;
    NTSTATUS SetInputNumber(ULONG input) override;

protected:
    // Stored by a KS selection and the selector's wiring: atomic, as the
    // values are.
    std::atomic<ULONG> selectedInput_{0};
    std::atomic<ULONG> inputNumber_{0};
};
