#pragma once
// CUsbStreamEngine: the stream engine of one AudioStreaming interface. Here
// stands what the HAL's streaming parser needs of it: initialisation with its
// direction and owning HAL, the formats it offers with the alternate setting
// that carries each, and its entities by id. The isochronous machinery and
// the render and capture classes derive from it.
#include "driver/adapter/adapter_common.h"
#include "driver/adapter/stream_engine.h"

class CUsbStreamEngine : public CStreamEngine {
public:
    CUsbStreamEngine(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId);
    ~CUsbStreamEngine() override;

    using CStreamEngine::AddFormat;
    using CStreamEngine::Init;

    // `hal` is the owning HAL's interface, not referenced: the HAL holds the
    // engine.
    NTSTATUS Init(ULONG direction, IAdapterCommon* hal);
    // The base's format check, then the (alternate setting, format) entry.
    NTSTATUS AddFormat(const WAVEFORMATEXTENSIBLE* format, UCHAR alternateSetting);
    // The alternate setting that carries a format offered exactly.
    NTSTATUS FindAltSetting(const WAVEFORMATEXTENSIBLE* format, PUCHAR alternateSetting);
    // The last entity with that id; no reference added.
    NTSTATUS FindEntity(ULONG id, IAudioNode** entity);

    UCHAR InterfaceNumber() const { return interfaceNumber_; }
    ULONG TerminalNodeId() const { return terminalNodeId_; }
    ULONG AltSettingCount() const;

private:
    struct AltSettingEntry {
        UCHAR alternateSetting;
        WAVEFORMATEXTENSIBLE format;
    };

    UCHAR interfaceNumber_;
    ULONG terminalNodeId_;
    IAdapterCommon* hal_ = nullptr;
    CPtrList* altSettings_ = nullptr;
};
