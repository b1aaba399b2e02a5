#pragma once
// CHva1RenderStream: the HVA1 chip's render engine. The version 1.0 render
// stream, except that
//   - an open tells the chip the stream's rate and whether it carries PCM
//     (register 0, once the alternate setting is selected); a chip that
//     refuses either leaves the stream closed;
//   - each naming of its wave filter fits the formats to the output type:
//     speakers offer neither 96 kHz nor AC-3, headphones add 96 kHz PCM,
//     S/PDIF adds AC-3 at 44.1, 48 and 96 kHz and 96 kHz PCM. A naming
//     removes what the previous one added first, so the lists after a switch
//     are those of a start with that type, and no alternate-setting entry is
//     kept twice. The edit holds the engine mutex, which every format reader
//     takes, since a rename may come while the engine streams.
#include "driver/usb/hva1_chip_access.h"
#include "driver/usb/uac1_streams.h"

class CHva1RenderStream : public CUac1RenderStream {
public:
    static constexpr WORD kAc3Tag = 0x0092;
    static constexpr UCHAR kStereoSetting = 2;    // 2 channels at 44.1 and 48 kHz
    static constexpr UCHAR kHighRateSetting = 5;  // 2 channels at 96 kHz

    CHva1RenderStream(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId);
    ~CHva1RenderStream() override { TearDown(); }

    using CUsbStreamEngine::Init;
    // The engine's Init; on success the chip access is kept (not referenced:
    // the HAL holds the engine).
    NTSTATUS Init(ULONG direction, IAdapterCommon* hal, IHva1ChipAccess* chip);

    NTSTATUS OpenStream(EngineClient* client, PULONG currentFrame) override;
    NTSTATUS SetName(PCWSTR name) override;

    // Register 0's rate bits (mask 0x7000) for a rate; false for a rate the
    // chip has no code for.
    static bool RateBits(ULONG rate, PUSHORT bits);

private:
    NTSTATUS TellChip(const WAVEFORMATEXTENSIBLE& format);
    NTSTATUS FitFormats(ULONG endpointType);

    IHva1ChipAccess* chip_ = nullptr;
};
