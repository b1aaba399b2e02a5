#pragma once
// A feature unit whose vendor switch an effect unit mirrors: it takes every
// value and answers with the last one. For the effect units' tests and
// benchmark, which need no device behind the switch.
#include "driver/usb/uac_entity.h"
#include "driver/usb/uac_interfaces.h"

class CFakeSwitchUnit : public CUacEntity, public IFeatureUnitSwitch {
public:
    CFakeSwitchUnit(PUNKNOWN outer, ULONG id) : CUacEntity(outer, id) {}
    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override {
        if (NT_SUCCESS(CUacEntity::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
        return AnswerFromTable(iid, object, {{&IID_IFeatureUnitSwitch, static_cast<IFeatureUnitSwitch*>(this)}});
    }
    NTSTATUS Init(const UCHAR*, ULONG, PUNKNOWN, CAudioHal*) override { return STATUS_SUCCESS; }
    NTSTATUS GetControl(UCHAR, ULONG, PUCHAR value) override {
        *value = value_;
        return STATUS_SUCCESS;
    }
    NTSTATUS SetControl(UCHAR, ULONG, UCHAR value) override {
        value_ = value;
        return STATUS_SUCCESS;
    }
    NTSTATUS GetChannelCount(UCHAR, PULONG count) override {
        *count = 1;
        return STATUS_SUCCESS;
    }
    NTSTATUS BuildNodes(CAudioHal*) override { return STATUS_SUCCESS; }

private:
    UCHAR value_ = 0;
};
