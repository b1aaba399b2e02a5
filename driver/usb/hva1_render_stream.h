#pragma once
// CHva1RenderStream: the HVA1 chip's render engine. The version 1.0 render
// stream, plus two things only this chip needs: opening a stream tells the
// chip its rate and whether it carries PCM (register 0, through the HAL's
// register writes), and naming the engine fits the offered formats to the
// output's endpoint type (96 kHz on headphones; AC-3 pass-through and
// 96 kHz on S/PDIF; neither on speakers).
#include "driver/usb/hva1_chip_access.h"
#include "driver/usb/uac1_streams.h"

class CHva1RenderStream : public CUac1RenderStream {
public:
    // Register 0's fields the open writes.
    static constexpr USHORT kRateMask = 0x7000;
    static constexpr USHORT kDataTypeMask = 0x0002;
    static constexpr USHORT kNotPcm = 0x0002;

    CHva1RenderStream(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId);
    ~CHva1RenderStream() override { TearDown(); }

    using CUsbStreamEngine::Init;
    // The engine's Init, then the chip access of its HAL is kept (no
    // reference: the HAL owns its engines). PASSIVE_LEVEL.
    NTSTATUS Init(ULONG direction, IAdapterCommon* hal, IHva1ChipAccess* chip);

    // The version 1.0 open, then register 0's rate (44.1, 48 and 96 kHz
    // only) and data type. A write the chip refuses closes the stream again
    // (the engine is Closed) and is returned: a stream the chip would play
    // at the wrong rate or as the wrong data must not start.
    NTSTATUS OpenStream(EngineClient* client, PULONG currentFrame) override;

    // The base's naming, then the formats of the endpoint type, edited under
    // the engine mutex: at every naming (start and every rename), so the
    // lists always equal those of a fresh start with that type. A format
    // whose alternate setting the descriptor does not carry (a trimmed
    // product's) is not offered.
    NTSTATUS SetName(PCWSTR name) override;

private:
    NTSTATUS WriteOpenRegisters(const WAVEFORMATEXTENSIBLE& format);

    IHva1ChipAccess* chip_ = nullptr;
};
