#pragma once
// A stream engine for the wave tests: the real engine base with the client
// interface of the USB engines, serving the highest-priority started client.
// A test drives it by hand: each Publish… call delivers one data-path record
// at DISPATCH_LEVEL to every open client, as the USB engine's completion
// path does. Fills are written into a sink, captures come from a ramp.
#include <cstdint>
#include <vector>

#include "driver/adapter/engine_client_interface.h"
#include "driver/adapter/stream_engine.h"

namespace fakes {

// An extensible format as the engines list them: `bits` valid bits in a
// `container`-bit sample (0: the same), every channel in the mask.
inline WAVEFORMATEXTENSIBLE ExtensibleFormat(WORD channels, WORD bits, DWORD rate, const GUID& subFormat,
                                             WORD container = 0) {
    WAVEFORMATEXTENSIBLE format{};
    const WORD stored = container != 0 ? container : bits;
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = stored;
    format.Format.nBlockAlign = static_cast<WORD>(channels * stored / 8);
    format.Format.nAvgBytesPerSec = rate * format.Format.nBlockAlign;
    format.Format.cbSize = 22;
    format.Samples.wValidBitsPerSample = bits;
    format.dwChannelMask = (1u << channels) - 1;
    format.SubFormat = subFormat;
    return format;
}

constexpr ULONG kFakeEngineClientTag = kernel::PoolTag("FkEc");

class FakeEngine : public CStreamEngine, public IEngineClients {
public:
    static constexpr ULONG kMaxClients = 4;

    // A render or capture engine (Init done, named SPKOut00) with `formats`
    // offered.
    static FakeEngine* Make(ULONG direction, const std::vector<WAVEFORMATEXTENSIBLE>& formats);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // IEngineClients
    NTSTATUS OpenClient(ULONG priority, const WAVEFORMATEXTENSIBLE* format, ULONG millisecondsPerRequest,
                        ULONG requestsInFlight, PCALLBACK_FUNCTION routine, PVOID context,
                        EngineClient** client) override;
    NTSTATUS CloseClient(PVOID key) override;
    NTSTATUS Start(PVOID key, ULONG startFrame, PULONG millisecondsPerRequest,
                   IStreamProcessor* processor) override;
    NTSTATUS Stop(PVOID key, IStreamProcessor* processor) override;
    NTSTATUS PrepareClient(PVOID key, PULONG millisecondsPerRequest, PULONG currentFrame) override;
    NTSTATUS ReleaseClient(PVOID key) override;

    // Records, each delivered at DISPATCH_LEVEL to every open client.
    void PublishFormatChange(bool changed);
    // A fill of `bytes` for the served client; what the clients wrote is
    // appended to `sink`.
    void PublishFill(ULONG bytes);
    void PublishDone(ULONG bytes);
    // `bytes` of a byte ramp continuing from the last capture.
    void PublishCaptured(ULONG bytes);
    // The same, from the caller's buffer.
    void PublishRecord(CyclicControlRecord& record);

    EngineClient* Served() const { return served_; }
    NTSTATUS startResult = STATUS_SUCCESS;
    NTSTATUS prepareResult = STATUS_SUCCESS;
    ULONG millisecondsPerRequest = 5;
    ULONG requestsInFlight = 3;
    std::vector<BYTE> sink;
    std::vector<BYTE> fillScratch;  // sized before a test's fills
    std::vector<BYTE> captureScratch;
    BYTE nextRampByte = 0;
    std::vector<ULONG> notifiedTypes;  // every record type published, in order

private:
    using CStreamEngine::CStreamEngine;
    struct Slot {
        EngineClient* client;
        PCALLBACK_FUNCTION routine;
        PVOID context;
    };
    Slot* FindSlot(PVOID key);
    void Serve(EngineClient* top, bool announce);

    Slot slots_[kMaxClients] = {};
    EngineClient* served_ = nullptr;
};

}  // namespace fakes
