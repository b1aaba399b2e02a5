// The HVA1 layer's streaming: the HVA1 parser's walk (render engines of the
// chip's class, which keep this HAL), then the chip's units in every render
// chain, each chain's buffers made again after each unit.
#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/hva1_audio_hal.h"
#include "driver/usb/hva1_render_stream.h"
#include "driver/usb/usb_pool_tags.h"

namespace {

constexpr USHORT kJackProduct = 0x3750;
constexpr USHORT kNoSwapProduct = 0x268E;

}  // namespace

bool CHva1AudioHal::SwapsChannelPairs() const {
    return VendorId() != device_ids::kVendorE && ProductId() != kNoSwapProduct &&
           switches_.disable8ChOutSupported == 0;
}

NTSTATUS CHva1AudioHal::InitStreamEngine(const StreamingParser& parser, CUsbStreamEngine* engine, ULONG direction) {
    if (parser.kind != StreamingParserKind::Hva1 || direction != kEngineDirectionRender)
        return CUac1AudioHal::InitStreamEngine(parser, engine, direction);
    // The HVA1 row makes every render engine of the chip's class.
    return static_cast<CHva1RenderStream*>(engine)->Init(direction, static_cast<IAdapterCommon*>(this),
                                                         static_cast<IHva1ChipAccess*>(this));
}

template <typename Unit>
NTSTATUS CHva1AudioHal::AddToRenderChains(void (*keep)(CHva1AudioHal& hal, Unit* unit)) {
    for (ULONG i = 0; i < GetEngineCount(); ++i) {
        IStreamEngine* engine = nullptr;
        if (!NT_SUCCESS(GetEngine(i, &engine)) || engine->GetDirection() != kEngineDirectionRender) continue;
        auto* chain = static_cast<CStreamEngine*>(engine);
        auto* unit = new (NonPagedPool, usb_tags::kHva1) Unit(nullptr);
        if (unit == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
        unit->NonDelegatingAddRef();
        NTSTATUS status = chain->AddUnit(unit);
        if (NT_SUCCESS(status) && keep != nullptr) keep(*this, unit);
        unit->NonDelegatingRelease();
        if (NT_SUCCESS(status)) status = chain->AllocateBuffers();
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CHva1AudioHal::ParseAudioStreaming(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                            PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor, ULONG bytes) {
    PAGED_CODE();
    NTSTATUS status = CUac1AudioHal::ParseAudioStreaming(configuration, interfaceDescriptor, bytes);
    if (!NT_SUCCESS(status)) return status;
    if (VendorId() == device_ids::kVendorF && ProductId() == kJackProduct) {
        status = AddToRenderChains<CHva1JackGainUnit>(
            [](CHva1AudioHal& hal, CHva1JackGainUnit* unit) { hal.SetJackGainUnit(unit); });
        if (!NT_SUCCESS(status)) return status;
    }
    if (SwapsChannelPairs()) status = AddToRenderChains<CHva1ChannelSwapUnit>(nullptr);
    return status;
}
