#pragma once
// CUacEntity: one terminal, unit or clock of the device's AudioControl
// interface. It keeps a copy of its class-specific descriptor, the control
// nodes its builder made (one reference each, in creation order), and the
// owner through which it reaches the device (the HAL's IAdapterCommon, not
// referenced: the HAL outlives its entities).
//
// The list and the descriptor are built once, at start, and only read
// afterwards; entities take no lock of their own. PASSIVE_LEVEL.
#include "driver/adapter/audio_node.h"
#include "driver/adapter/ptr_list.h"
#include "driver/usb/uac_constants.h"
#include "driver/usb/uac_interfaces.h"

class CAudioHal;

// Class-specific AudioControl descriptor subtypes.
enum UacSubtype : UCHAR {
    kSubtypeHeader = 1,
    kSubtypeInputTerminal = 2,
    kSubtypeOutputTerminal = 3,
    kSubtypeMixerUnit = 4,
    kSubtypeSelectorUnit = 5,
    kSubtypeFeatureUnit = 6,
    kSubtypeExtensionUnit = 9,  // version 2.0
    kSubtypeClockSource = 10,   // version 2.0
};
using uac::kCsInterface;

class CUacEntity : public CAudioNode {
public:
    // The HAL gives its running entity count as the provisional id; the
    // builder replaces it with the descriptor's id.
    CUacEntity(PUNKNOWN outerUnknown, ULONG provisionalId);
    ~CUacEntity() override;

    ULONG GetId() override { return entityId_; }

    // `available` is how many bytes lie at `descriptor` (the walk's remaining
    // count): a bLength beyond it is refused.
    virtual NTSTATUS Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) = 0;
    // Base form: the id of the only node; STATUS_UNSUCCESSFUL otherwise.
    virtual NTSTATUS GetNodeForControl(UCHAR selector, ULONG channel, PULONG nodeId);

    NTSTATUS AttachDescriptor(const UCHAR* descriptor, ULONG available, PUNKNOWN owner);
    NTSTATUS GetNode(ULONG index, IAudioNode** node);
    NTSTATUS GetNodeCount(PULONG count);
    NTSTATUS AddNode(IAudioNode* node);
    NTSTATUS GetLastNodeId(PULONG id);
    NTSTATUS LinkFirstNode(ULONG count, const ULONG* ids);
    void ChainNodes();

    const UCHAR* Descriptor() const { return descriptor_; }
    ULONG DescriptorLength() const { return descriptorLength_; }
    PUNKNOWN Owner() const { return owner_; }

    // The descriptor field that made Init refuse, for the one message the
    // walk prints about it (null: none named). Refuse records it and hands
    // `status` back for the caller to return.
    const char* RefusedField() const { return refusedField_; }
    NTSTATUS Refuse(const char* field, NTSTATUS status) {
        refusedField_ = field;
        return status;
    }

protected:
    // The descriptor check every Init makes before anything else.
    static bool IsClassDescriptor(const UCHAR* descriptor, ULONG available, UCHAR subtype);
    void SetIdentity(ULONG id, ULONG kind) {
        entityId_ = id;
        SetKind(kind);
    }
    // The source ids the descriptor lists, copied as the node base keeps them.
    NTSTATUS SetSources(ULONG count, const UCHAR* ids);
    // The first node of the kind, or null.
    IAudioNode* FindNodeOfKind(ULONG kind);
    // The Init of the terminals and units: the arguments and the descriptor
    // checked (`fits` judges the subtype's own fields), the copy attached,
    // then the builder and, after it succeeded, the chain.
    // `fitsField` names the field `fits` judges.
    template <typename Entity>
    NTSTATUS InitEntity(Entity* self, const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal,
                        UCHAR subtype, bool (*fits)(const UCHAR* descriptor), const char* fitsField) {
        if (owner == nullptr || hal == nullptr) return STATUS_INVALID_PARAMETER;
        if (!IsClassDescriptor(descriptor, available, subtype)) return Refuse("bLength", STATUS_INVALID_PARAMETER);
        if (!fits(descriptor)) return Refuse(fitsField, STATUS_INVALID_PARAMETER);
        NTSTATUS status = AttachDescriptor(descriptor, available, owner);
        if (NT_SUCCESS(status)) status = self->BuildNodes(hal);
        if (NT_SUCCESS(status)) ChainNodes();
        return status;
    }

private:
    ULONG entityId_;
    UCHAR* descriptor_ = nullptr;
    ULONG descriptorLength_ = 0;
    CPtrList* nodes_ = nullptr;
    PUNKNOWN owner_ = nullptr;
    const char* refusedField_ = nullptr;
};

// Makes an entity of class `Entity` from non-paged pool with `tag`; the HALs'
// factory tables hold pointers to its instances.
template <typename Entity>
CUacEntity* NewEntity(ULONG tag, ULONG provisionalId) {
    return new (NonPagedPool, tag) Entity(nullptr, provisionalId);
}
