#include "tests/fakes/uac2_entity_walk.h"

#include "driver/usb/uac1_audio_hal.h"
#include "driver/usb/uac2_clock_source.h"
#include "driver/usb/uac2_feature_unit.h"
#include "driver/usb/uac2_terminals.h"
#include "driver/usb/uac_mixer_unit.h"
#include "driver/usb/uac_selector_unit.h"

namespace fakes {
namespace {

class BareAudioHal : public CAudioHal {
public:
    BareAudioHal(PUNKNOWN outerUnknown, USHORT, USHORT) : CAudioHal(outerUnknown) {}
    NTSTATUS DetectCapabilities() override { return STATUS_SUCCESS; }
};

template <typename Entity>
CUacEntity* Make(ULONG provisionalId) {
    CUacEntity* entity = new (NonPagedPool, kUac2EntityTag) Entity(nullptr, provisionalId);
    if (entity != nullptr) entity->AddRef();
    return entity;
}

}  // namespace

NTSTATUS CreateBareAudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo*, USHORT vendorId,
                            USHORT productId) {
    return CreateAudioHal<BareAudioHal>(unknown, outerUnknown, vendorId, productId, kBareHalTag);
}

CUacEntity* NewUac2Entity(UCHAR subtype, ULONG provisionalId) {
    switch (subtype) {
        case kSubtypeInputTerminal: return Make<CUac2InputTerminal>(provisionalId);
        case kSubtypeOutputTerminal: return Make<CUac2OutputTerminal>(provisionalId);
        case kSubtypeMixerUnit:
        case kSubtypeExtensionUnit: return Make<CUac2MixerUnit>(provisionalId);
        case kSubtypeSelectorUnit: return Make<CUac2SelectorUnit>(provisionalId);
        case kSubtypeFeatureUnit: return Make<CUac2FeatureUnit>(provisionalId);
        case kSubtypeClockSource: return Make<CUac2ClockSource>(provisionalId);
        default: return nullptr;
    }
}

std::vector<NTSTATUS> BuildUac2Entities(const UCHAR* configuration, IAdapterCommon* owner, CAudioHal* hal,
                                        std::vector<CUacEntity*>* entities) {
    std::vector<NTSTATUS> statuses;
    const ULONG total = configuration[2] | (configuration[3] << 8);
    bool control = false;
    bool seen = false;
    for (ULONG at = 0; at + 2 <= total && configuration[at] >= 2 && configuration[at] <= total - at;
         at += configuration[at]) {
        const UCHAR* d = configuration + at;
        if (d[1] == 0x04) {
            control = !seen && d[0] >= 9 && d[5] == 1 && d[6] == 1;
            seen = seen || control;
            continue;
        }
        if (!control || d[1] != kCsInterface || d[0] < 3) continue;
        CUacEntity* entity = NewUac2Entity(d[2], ULONG(entities->size()));
        if (entity == nullptr) continue;
        const NTSTATUS status = entity->Init(d, total - at, owner, hal);
        statuses.push_back(status);
        if (NT_SUCCESS(status)) {
            entities->push_back(entity);
        } else {
            entity->Release();
        }
    }
    return statuses;
}

}  // namespace fakes
