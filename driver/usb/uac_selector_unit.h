#pragma once
// CUacSelectorUnit: a version 1.0 selector unit and its selector node. The
// node keeps the selection (1-based); the unit asks and sets it on the
// device. A selection changes for listeners only when the device took it.
//
// The status path's re-read (device read, then store) and a KS selection
// (device write, then store and persist) run on different threads: the
// node's kernel mutex is held from the device access to the store, so a
// re-read never brings back the selection a set just replaced.
#include "driver/adapter/kernel_mutex.h"
#include "driver/adapter/selector_node.h"
#include "driver/usb/uac_entity.h"

class CUacSelectorUnit : public CUacEntity, public IUacSelectorUnit {
public:
    CUacSelectorUnit(PUNKNOWN outerUnknown, ULONG provisionalId);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) override;

    // IUacSelectorUnit
    NTSTATUS GetSelection(PULONG selection) override;
    NTSTATUS Select(ULONG selection) override;
    NTSTATUS GetInputCount(PULONG count) override;
    NTSTATUS BuildNodes(CAudioHal* hal) override;

protected:
    // A selector of another class version: how its selection is asked and
    // set (request codes and wValue), and its node's pool tag.
    struct Protocol {
        UCHAR getCode;
        UCHAR setCode;
        USHORT value;
        ULONG nodeTag;
    };
    CUacSelectorUnit(PUNKNOWN outerUnknown, ULONG provisionalId, const Protocol& protocol);

private:
    Protocol protocol_;
};

// A version 2.0 selector unit: CUR of its selector control (wValue 0x0100).
class CUac2SelectorUnit : public CUacSelectorUnit {
public:
    CUac2SelectorUnit(PUNKNOWN outerUnknown, ULONG provisionalId);
};

class CUacSelectorNode : public CSelectorNode {
public:
    CUacSelectorNode(PUNKNOWN outerUnknown, ULONG id);

    // The device's selection, then the stored one over it, kept within
    // 1..inputs; nothing is written to the device.
    NTSTATUS Initialise(CUacEntity* unit, PDEVICE_OBJECT device);

    NTSTATUS Select(ULONG selection) override;
    NTSTATUS ApplyAll(ULONG index) override;
    // The device's selection, without notifications or persisting.
    NTSTATUS SaveAll() override;

private:
    CUacEntity* unit_;  // not referenced: the unit holds this node
    PDEVICE_OBJECT device_;
    CKernelMutex deviceLock_;
};
