#pragma once
// A stream engine for the wave tests: the real engine base with the client
// interface of the USB engines, serving the highest-priority started client.
// Fills are written into a sink, captures come from a byte ramp.
//
// Two ways to drive it:
// - by hand (the default): each Publish… call delivers one data-path record
//   at DISPATCH_LEVEL to every open client, as the USB engine's completion
//   path does;
// - on the machine's virtual clock: while a client is started, a kernel timer
//   queues a DPC every millisecondsPerRequest; each one completes a request
//   for every period from the last served to the time it runs, up to the
//   requests in flight (a late DPC stands for the expiries it folded, but
//   the device took data only for the requests it had) (render: a done record for
//   the oldest request in flight, then a fill for the next; capture: a
//   captured record, then its done record), so the
//   records reach the clients in one DISPATCH_LEVEL call, as one completion
//   routine delivers them. Starting a served client keeps requestsInFlight
//   render requests in flight from the start.
#include <cstdint>
#include <vector>

#include "driver/adapter/engine_client_interface.h"
#include "driver/adapter/stream_engine.h"
#include "platform/kernel/spin_lock.h"
#include "platform/kernel/timer.h"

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

enum class Pacing { ByHand, VirtualClock };

class FakeEngine : public CStreamEngine, public IEngineClients {
public:
    static constexpr ULONG kMaxClients = 4;

    // A render or capture engine (Init done, named SPKOut00) with `formats`
    // offered; null when an allocation for it is refused.
    static FakeEngine* Make(ULONG direction, const std::vector<WAVEFORMATEXTENSIBLE>& formats);

    ~FakeEngine() override;

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // Chosen while no client is started. PASSIVE_LEVEL.
    void SetPacing(Pacing pacing) { pacing_ = pacing; }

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
    // CloseClient returns only once no record can reach that client any
    // more; on the clock, the Stop that leaves nobody served cancels the
    // timer and returns once its last tick has run.
    void PublishFormatChange(bool changed);
    // A fill of `bytes` for the served client; what the clients wrote is
    // appended to `sink`.
    void PublishFill(ULONG bytes) { PublishBytes(CyclicRecordType::Fill, bytes); }
    void PublishDone(ULONG bytes) { PublishBytes(CyclicRecordType::Done, bytes); }
    // `bytes` of a byte ramp continuing from the last capture.
    void PublishCaptured(ULONG bytes) { PublishBytes(CyclicRecordType::Captured, bytes); }
    // The same, from the caller's buffer.
    void PublishRecord(CyclicControlRecord& record);

    EngineClient* Served() const { return served_; }
    // What the sink and the record log hold now, read under the data-path
    // lock: for tests whose engine runs on DPCs beside the test thread.
    std::vector<BYTE> SinkNow();
    size_t SinkBytesNow();
    size_t RecordsNow();
    // The bytes of every done record published so far.
    ULONGLONG DoneBytesNow();
    // Forgets what was published (the sink and the record log, and the
    // scratch buffers), memory and all, for a long-lived engine whose logs
    // nobody reads: a fuzz run's.
    void ForgetPublished();
    // The served client's bytes in one request: whole frames of
    // millisecondsPerRequest.
    ULONG RequestBytes() const;
    NTSTATUS startResult = STATUS_SUCCESS;
    NTSTATUS prepareResult = STATUS_SUCCESS;
    // The USB frame PrepareClient answers.
    ULONG currentFrame = 0;
    // The start frame of the last successful Start, and when it came: a
    // number shared by every engine, growing with each Start.
    ULONG startFrame = 0;
    ULONGLONG startSequence = 0;
    ULONG millisecondsPerRequest = 5;
    ULONG requestsInFlight = 3;
    std::vector<BYTE> sink;
    std::vector<BYTE> fillScratch;  // grows to the largest fill
    std::vector<BYTE> captureScratch;
    BYTE nextRampByte = 0;
    ULONGLONG doneBytes = 0;
    std::vector<ULONG> notifiedTypes;  // every record type published, in order

private:
    FakeEngine(PUNKNOWN outerUnknown, ULONG engineNumber);
    struct Slot {
        EngineClient* client;
        PCALLBACK_FUNCTION routine;
        PVOID context;
    };
    Slot* FindSlot(PVOID key);
    void SetActive(EngineClient& record, BOOLEAN active);
    // Serves `top` (null: nobody), announcing it with a format-change record
    // when it changed or `announce` asks; on the clock it then fills the
    // pipeline for it. `leaving`, a client being stopped, loses its active
    // flag in the same hold of the data-path lock, before any record for
    // `top`.
    void Serve(EngineClient* top, bool announce, EngineClient* leaving = nullptr);
    // The Publish… bodies; the caller holds publishLock_.
    void PublishLocked(CyclicControlRecord& record);
    void PublishFormatChangeLocked(bool changed);
    void PublishBytes(CyclicRecordType type, ULONG bytes);
    void PublishBytesLocked(CyclicRecordType type, ULONG bytes);

    // The clock: the timer runs while a client is served.
    void FollowServedClient();
    void StopTicking();
    static VOID TickDpc(KDPC* dpc, PVOID context, PVOID argument1, PVOID argument2);
    // One request per period from the last served to the time it runs.
    void Tick();
    void TickOnceLocked();

    // The data-path lock: guards the slots, the served client, the records'
    // buffers and the changing fields of every client record, and is held
    // while the clients' routines run, so a client that Stop or CloseClient
    // let go is never called again.
    KSPIN_LOCK publishLock_ = 0;
    Slot slots_[kMaxClients] = {};
    EngineClient* served_ = nullptr;

    Pacing pacing_ = Pacing::ByHand;
    bool ticking_ = false;  // changed at PASSIVE_LEVEL only
    ULONG renderInFlight_ = 0;
    LONGLONG lastTickDue_ = 0;  // system time of the last period served
    KTIMER timer_{};
    KDPC tickDpc_{};
};

}  // namespace fakes
