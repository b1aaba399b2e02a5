#include "driver/usb/uac_mixer_unit.h"

#include "driver/adapter/stereo_mix_node.h"
#include "driver/usb/node_builder.h"
#include "driver/usb/usb_pool_tags.h"

namespace {

constexpr ULONG kMixerCountOffset = 4;
constexpr ULONG kExtensionCountOffset = 6;

}  // namespace

bool UnitInputsFit(const UCHAR* descriptor, ULONG countOffset) {
    return descriptor[0] > countOffset && ULONGLONG(countOffset) + 1 + descriptor[countOffset] <= descriptor[0];
}

CUacMixerUnit::CUacMixerUnit(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacMixerUnit(outerUnknown, provisionalId, usb_tags::kUnit10, false) {}

CUacMixerUnit::CUacMixerUnit(PUNKNOWN outerUnknown, ULONG provisionalId, ULONG nodeTag, bool extensionUnits)
    : CUacEntity(outerUnknown, provisionalId), nodeTag_(nodeTag), extensionUnits_(extensionUnits) {}

CUac2MixerUnit::CUac2MixerUnit(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacMixerUnit(outerUnknown, provisionalId, usb_tags::kUnit20, true) {}

NTSTATUS CUacMixerUnit::Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) {
    PAGED_CODE();
    if (extensionUnits_ && descriptor != nullptr && available >= 3 && descriptor[2] == kSubtypeExtensionUnit) {
        inputCountOffset_ = kExtensionCountOffset;
        return InitEntity(this, descriptor, available, owner, hal, kSubtypeExtensionUnit,
                          [](const UCHAR* d) { return UnitInputsFit(d, kExtensionCountOffset); }, "bNrInPins");
    }
    inputCountOffset_ = kMixerCountOffset;
    return InitEntity(this, descriptor, available, owner, hal, kSubtypeMixerUnit,
                      [](const UCHAR* d) { return UnitInputsFit(d, kMixerCountOffset); }, "bNrInPins");
}

// The sum node starts with placeholder sources, one per input; linking
// copies the real ones over them.
NTSTATUS CUacMixerUnit::BuildNodes(CAudioHal* hal) {
    const UCHAR* d = Descriptor();
    SetIdentity(d[3], d[2]);
    NTSTATUS status = SetSources(d[inputCountOffset_], d + inputCountOffset_ + 1);
    if (!NT_SUCCESS(status)) return status;
    return BuildEntityNode<CSumNode>(hal, this, nodeTag_, [&](CSumNode* node) {
        ULONG zeros[255] = {};
        return node->SetSourceIds(GetSourceCount(), zeros);
    });
}
