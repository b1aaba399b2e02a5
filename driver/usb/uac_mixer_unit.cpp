#include "driver/usb/uac_mixer_unit.h"

#include "driver/adapter/stereo_mix_node.h"
#include "driver/usb/node_builder.h"
#include "driver/usb/usb_pool_tags.h"

namespace {

constexpr ULONG kInputCountOffset = 4;
constexpr ULONG kSourceIdsOffset = 5;

}  // namespace

bool UnitInputsFit(const UCHAR* descriptor) {
    return descriptor[0] > kInputCountOffset &&
           ULONGLONG(kSourceIdsOffset) + descriptor[kInputCountOffset] <= descriptor[0];
}

CUacMixerUnit::CUacMixerUnit(PUNKNOWN outerUnknown, ULONG provisionalId) : CUacEntity(outerUnknown, provisionalId) {}

NTSTATUS CUacMixerUnit::Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) {
    PAGED_CODE();
    return InitEntity(this, descriptor, available, owner, hal, kSubtypeMixerUnit, &UnitInputsFit);
}

// The sum node starts with placeholder sources, one per input; linking
// copies the real ones over them.
NTSTATUS CUacMixerUnit::BuildNodes(CAudioHal* hal) {
    const UCHAR* d = Descriptor();
    SetIdentity(d[3], kSubtypeMixerUnit);
    NTSTATUS status = SetSources(d[kInputCountOffset], d + kSourceIdsOffset);
    if (!NT_SUCCESS(status)) return status;
    return BuildEntityNode<CSumNode>(hal, this, usb_tags::kUnit10, [&](CSumNode* node) {
        ULONG zeros[255] = {};
        return node->SetSourceIds(GetSourceCount(), zeros);
    });
}
