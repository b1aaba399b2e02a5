#pragma once
// CUsbStreamEngine: the isochronous stream engine of one AudioStreaming
// interface. It keeps the alternate setting of each format it offers, serves
// the highest-priority client of the wave streams and the ASIO path, keeps a
// pool of ten requests in flight through its variant's Submit and Complete,
// and runs one worker thread that refills the pipeline on request and
// recovers the stream after a transfer error.
//
// Locks, outermost first:
// - the engine mutex (the base's CKernelMutex, re-entrant): client
//   operations, OpenStream, Close, Run, Halt and each pass of the worker;
// - the submit spin lock, held while one request is built and sent;
// - the variants' delivery spin lock (capture);
// - the data-path lock, held while a record is published and while a
//   client record's active flag, format or requests in flight change;
// - the request-pool and idle spin locks, innermost.
// The state, the outstanding count and the worker flag change by interlocked
// operations; the idle event is set exactly while nothing is outstanding.
#include "driver/adapter/adapter_common.h"
#include "driver/adapter/stream_engine.h"
#include "driver/adapter/usb_device_io.h"
#include "driver/effects/effect_processor.h"
#include "driver/usb/usb_stream_engine_interface.h"
#include "driver/usb/node_builder.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/lookaside.h"
#include "platform/kernel/system_thread.h"

class CUsbStreamEngine : public CStreamEngine, public IUsbStreamEngine, public IContentForwarding {
public:
    static constexpr ULONG kPoolSlots = 10;
    static constexpr ULONG kRequestsInFlight = 10;
    static constexpr ULONG kRecoverPauseMilliseconds = 100;
    static constexpr ULONG kCallbackNameBytes = 98 * sizeof(WCHAR);
    // The steps of an open. A step that fails records itself, and the open's
    // log line names it: a stream that will not open says whether the
    // device refused its setting, its rate or had no pipe for it.
    enum class OpenStep { Request, Buffers, ClockRate, SelectInterface, DataPipe, RateRequest, ChipRegisters };
    // What one isochronous URB may carry (the bus's high-speed limit).
    static constexpr ULONG kMaxPacketsPerRequest = 1024;
    // The least lead of an explicit start frame over the bus's frame.
    static constexpr ULONG kMinStartFrameLead = 2;

    CUsbStreamEngine(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId);
    ~CUsbStreamEngine() override;

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    using CStreamEngine::AddFormat;
    using CStreamEngine::Init;

    // `hal` is the owning HAL's interface, not referenced: the HAL holds the
    // engine. PASSIVE_LEVEL.
    NTSTATUS Init(ULONG direction, IAdapterCommon* hal);
    // The base's format check, then the (alternate setting, format) entry.
    NTSTATUS AddFormat(const WAVEFORMATEXTENSIBLE* format, UCHAR alternateSetting);
    // The alternate setting of the first entry that carries the format.
    // Under the engine mutex, as every edit of the entries.
    NTSTATUS FindAltSetting(const WAVEFORMATEXTENSIBLE* format, PUCHAR alternateSetting);
    // The last entity with that id; no reference added.
    NTSTATUS FindEntity(ULONG id, IAudioNode** entity);
    // Packets per millisecond of the setting's data endpoint: 1 at full
    // speed, 8 >> (bInterval - 1) at high speed; 0 for a bInterval the bus
    // cannot serve at high speed.
    ULONG GetPacketsPerMs(ULONG alternateSetting);
    // Whole frames of `blockBytes` in the data endpoint's wMaxPacketSize
    // (the first endpoint after the setting's interface); 0 when none or
    // when the interface cannot be read.
    ULONG GetMaxFramesPerPacket(ULONG alternateSetting, ULONG blockBytes);
    // The bus's frame; false (and 0) when the bus cannot tell it, which
    // frame 0 itself is not.
    bool ReadCurrentFrame(PULONG frame);
    // The bus's frame, 0 when unavailable: a base for a start frame only,
    // which the request's send checks again.
    ULONG GetCurrentFrame();

    UCHAR InterfaceNumber() const { return interfaceNumber_; }
    ULONG TerminalNodeId() const { return terminalNodeId_; }
    // Both read the alternate-setting list: the caller holds the engine
    // mutex (or no naming can come, as at start-up).
    ULONG AltSettingCount() const;
    // Distinct sample rates the alternate setting's entries carry.
    ULONG RatesOfAltSetting(UCHAR alternateSetting) const;

    // IEngineClients
    NTSTATUS OpenClient(ULONG priority, const WAVEFORMATEXTENSIBLE* format, ULONG millisecondsPerRequest,
                        ULONG requestsInFlight, PCALLBACK_FUNCTION routine, PVOID context,
                        EngineClient** client) override;
    NTSTATUS CloseClient(PVOID key) override;
    NTSTATUS Start(PVOID key, ULONG startFrame, PULONG millisecondsPerRequest, IStreamProcessor* processor) override;
    NTSTATUS Stop(PVOID key, IStreamProcessor* processor) override;
    NTSTATUS PrepareClient(PVOID key, PULONG millisecondsPerRequest, PULONG currentFrame) override;
    NTSTATUS ReleaseClient(PVOID key) override;

    // IUsbStreamEngine
    NTSTATUS SelectAltSetting(ULONG alternateSetting, EngineClient* client) override;
    NTSTATUS FreeIrps() override;
    NTSTATUS AbortPipe() override;
    NTSTATUS Recover() override;
    NTSTATUS SelectIdleSetting() override;
    NTSTATUS Restart() override;
    NTSTATUS Submit() override;
    NTSTATUS Complete(IsoRequest* request) override;
    VOID WorkerThread() override;
    NTSTATUS OpenStream(EngineClient* client, PULONG currentFrame) override;
    NTSTATUS Close() override;
    NTSTATUS Run(ULONG startFrame, BOOLEAN explicitStartFrames) override;
    NTSTATUS Halt() override;
    BOOLEAN IsAltSettingValid(ULONG alternateSetting) override;

    // IContentForwarding
    NTSTATUS ForwardContent(ULONG contentId, PVOID rights) override;

    // Test and diagnostic views.
    // The alternate-setting list's entry at `index`; false past its end.
    bool AltSettingAt(ULONG index, PUCHAR alternateSetting, WAVEFORMATEXTENSIBLE* format);
    StreamState State();
    LONG Outstanding();
    bool DeviceGone();
    EngineClient* ActiveClient() const { return activeClient_; }
    // The per-stream limiter runs only when it was made and its Init worked.
    bool HasLimiter() const { return limiter_ != nullptr && limiter_->IsInitialised(); }
    EngineClient* PreparedClient() const { return preparedClient_; }
    PCALLBACK_OBJECT DataPathCallbackObject() const { return dataPath_; }

protected:
    // Takes the stream down, then stops the worker and frees the pool: once.
    // Each stream class calls it first in its destructor, while its own
    // overrides (completion, delivery) still stand for the requests Halt
    // drains and the worker still running; the base's destructor calls it
    // again for nothing.
    void TearDown();
    // The owning HAL's USB I/O interface with one reference, or null.
    IUsbDeviceIo* UsbDevice();

    // Request pool (usb_stream_requests.cpp).
    NTSTATUS CreateLookasideLists(ULONG urbBytes, ULONG bufferBytes);
    NTSTATUS CreateRequests();
    IsoRequest* PopIrp();
    void PushIrp(IsoRequest* request);
    // A stream's Submit, under the submit lock: the next free request when
    // the stream may send one; otherwise null, with the status that ends the
    // worker's refill loop in `status`.
    IsoRequest* TakeRequestToSubmitLocked(NTSTATUS* status);
    // Sends the request's URB down, under the submit lock; counts it
    // outstanding first. An explicit start frame the bus has nearly reached
    // by now becomes "as soon as possible", for the rest of the run. The
    // bus's status when it refused the request at once, else success.
    // `routine` replaces the engine's completion (which calls Complete).
    NTSTATUS SendRequest(IsoRequest* request, PIO_COMPLETION_ROUTINE routine = nullptr);
    // One request from the lookaside lists, remembering `slot`; and back.
    NTSTATUS AllocIrpContext(ULONG slot, IsoRequest** created);
    void FreeIrpContext(IsoRequest* request);
    // Waits, without limit, until nothing is outstanding.
    void WaitForIdle();
    // Submits up to the requests in flight; a full pool counts as success.
    NTSTATUS FillPipeline();
    void ClearWorkerRequest();
    // Every completion ends here: one request fewer outstanding.
    void RequestDone();
    // A good completion while Running refills; a bad one wakes the worker.
    void RefillOrWakeWorker(bool good);
    // Releases the ring, the requests and the lookaside lists, whichever stand.
    void ReleaseStreamResources();
    NTSTATUS AllocateRing(ULONG bytes);
    // Publishes one record on the data-path callback object (zeroed by the
    // caller's builder), at up to DISPATCH_LEVEL.
    void Publish(CyclicControlRecord& record);
    void PublishBytes(CyclicRecordType type, PVOID buffer, ULONG bytes);
    void PublishDone(ULONG bytes);
    void PublishFormatChange(EngineClient* client, bool changed);

    void FailedAt(OpenStep step) { failedStep_ = step; }

    // The open-stream steps every variant shares: exchange to Open (only
    // from Closed), lists, requests, ring. On failure everything is released
    // and the state is Closed again.
    NTSTATUS BuildStream(ULONG urbBytes, ULONG bufferBytes, ULONG ringBytes);
    // Undoes BuildStream after a later step of the open failed.
    void AbandonStream();
    // The open's last step, every variant alike: the client's setting
    // selected (on failure the stream is abandoned), then the current frame.
    NTSTATUS FinishOpen(UCHAR alternateSetting, EngineClient* client, PULONG currentFrame);
    // Selecting an interface setting of this engine's interface; keeps the
    // interface information and the data pipe of `dataIn` direction.
    NTSTATUS SelectInterfaceSetting(UCHAR alternateSetting, bool dataIn);
    // Sends the sampling-frequency request to the data endpoint.
    NTSTATUS SendRateRequest(ULONG sampleRate);
    // The rate request for a selected setting. Its refusal is logged, and it
    // fails the selection only when the setting offers several rates: an
    // endpoint with one fixed rate (many have no rate control and stall the
    // request) streams at that rate whatever it answered.
    NTSTATUS SetSettingRate(UCHAR alternateSetting, ULONG sampleRate);
    // The stream counter of the device, counted at most once per engine.
    void CountStream(bool selected);
    // The data pipe's handle, or null.
    USBD_PIPE_HANDLE DataPipe() const;
    bool StateIs(StreamState state);
    void MarkDeviceGone();
    // Fills the URB fields every isochronous request shares, start frame
    // included (advanced here when explicit; SendRequest checks its lead);
    // the packets are the caller's.
    void FillIsoUrb(IsoRequest& request, ULONG packets, ULONG flags, ULONG transferBytes);
    // Capture engines raise a client's requests in flight and tell it so.
    void SetClientRequestsInFlight(EngineClient* client, ULONG requests);
    // The variants' shared checks of a client's stream parameters: the
    // format offered and its alternate setting, milliseconds per request and
    // packets per millisecond within what one URB can carry.
    NTSTATUS CheckStreamRequest(const EngineClient* client, PUCHAR alternateSetting, PULONG packetsPerMs);
    // What a variant resets on every open and restart (the pacing).
    virtual void ResetPacing() {}

    // The format edits of a variant's naming, under the engine mutex (the
    // caller holds it). RemoveAltSettings drops every entry `drop` picks and
    // every entry an earlier naming added; AddNamedFormat adds to the format
    // lists and, unless the very same (setting, format) entry stands, to the
    // alternate settings, so the lists after any number of namings equal
    // those of one naming after start. PASSIVE_LEVEL.
    void RemoveAltSettings(FormatPredicate drop);
    NTSTATUS AddNamedFormat(const WAVEFORMATEXTENSIBLE* format, UCHAR alternateSetting);

    UCHAR interfaceNumber_;
    ULONG terminalNodeId_;
    ULONG ringTag_;  // the ring's pool tag (each class version has its own)
    IAdapterCommon* hal_ = nullptr;

    WAVEFORMATEXTENSIBLE currentFormat_{};  // mirrors the base's current format
    ULONG packetsPerMs_ = 1;
    ULONG millisecondsPerRequest_ = 10;
    ULONG requestsInFlight_ = kRequestsInFlight;
    ULONG framesPerPacket_ = 0;
    ULONG transferBufferBytes_ = 0;

    PUSBD_INTERFACE_INFORMATION interface_ = nullptr;
    ULONG dataPipeIndex_ = 0;
    ULONG nextStartFrame_ = 0;
    BOOLEAN explicitStartFrames_ = FALSE;     // cleared when the pipeline fell behind
    BOOLEAN runExplicitStartFrames_ = FALSE;  // as Run was asked; Restart goes back to it

    BYTE* ring_ = nullptr;
    ULONG ringBytes_ = 0;
    ULONG ringRead_ = 0;
    ULONG ringWrite_ = 0;

    KSPIN_LOCK submitLock_ = 0;

    // Made by Init (null when it could not be had: the stream then runs
    // unlimited); given the format by Run and reset by Halt, both while no
    // request is being built; run by the variants that limit their blocks.
    CEffectProcessor* limiter_ = nullptr;

private:
    struct AltSettingEntry {
        UCHAR alternateSetting;
        bool addedByNaming;  // AddNamedFormat's: the next naming takes it away again
        WAVEFORMATEXTENSIBLE format;
    };
    struct PoolSlot {
        IsoRequest* free;
        IsoRequest* volatile busy;
    };

    // Client arbitration (usb_stream_clients.cpp).
    EngineClient* NewClientRecord(ULONG priority, const WAVEFORMATEXTENSIBLE* format, ULONG milliseconds,
                                  ULONG inFlight);
    void FreeClientRecord(EngineClient* client);
    // Reopens the stream for `top` and makes it the prepared client.
    NTSTATUS ReopenFor(EngineClient* top, PULONG currentFrame);
    // Runs `top` as the active client from `frame` (format change announced).
    NTSTATUS RunFor(EngineClient* top, ULONG frame);
    // After a hand-over left the stream closed or stopped: reopen it for the
    // first prepared client and run the first started one from frame + 5.
    NTSTATUS ResumeStartedClient();
    bool Park(EngineClient* client);
    EngineClient* Unpark(PVOID key);
    void SetActiveFlag(EngineClient* client, BOOLEAN active);
    // Under the data-path lock: completions read it when they publish.
    void SetActiveClient(EngineClient* client);
    void SetCurrentFormat(const WAVEFORMATEXTENSIBLE& format);
    void AddClientProcessor(EngineClient* client, IStreamProcessor* processor);
    NTSTATUS RemoveClientProcessor(EngineClient* client, IStreamProcessor* processor);

    // Request pool internals.
    void DeleteLookasideLists();
    static NTSTATUS CompleteIrp(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
    // SendRequest's last look at an explicit start frame (submit lock held).
    void KeepStartFrameAheadLocked(IsoRequest& request);

    // Worker (usb_stream_worker.cpp).
    NTSTATUS CreateWorker();
    void StopWorker();
    static VOID WorkerEntry(PVOID context);
    LONG ExchangeState(StreamState state);

    NTSTATUS AddAltSetting(const WAVEFORMATEXTENSIBLE* format, UCHAR alternateSetting, bool byNaming);

    // SelectInterfaceSetting's select; `failed` says which step a failure
    // came from (the select, or a setting without the data pipe).
    NTSTATUS SelectAndKeepInterface(UCHAR alternateSetting, bool dataIn, OpenStep* failed);

    // Construction and destruction.
    NTSTATUS CreateDataPathCallback();
    void DropDataPathCallback();
    void FreeAltSettings();

    CPtrList* altSettings_ = nullptr;
    // The step of the last open that failed (Request: the checks of the
    // client's format and setting, or no step said).
    OpenStep failedStep_ = OpenStep::Request;
    bool initialised_ = false;
    bool tornDown_ = false;
    bool counted_ = false;  // this engine added itself to the device's stream counter

    volatile LONG state_ = 0;
    volatile LONG outstanding_ = 0;
    volatile LONG workerFlag_ = 0;
    volatile LONG deviceGone_ = 0;

    EngineClient* activeClient_ = nullptr;
    EngineClient* preparedClient_ = nullptr;
    // Records whose return to the open list failed: their clients still hold
    // them, so they stay until CloseClient (or the engine's end).
    EngineClient* parked_[kPoolSlots] = {};

    KEVENT idle_{};
    KEVENT terminate_{};
    KEVENT workerExited_{};
    KEVENT wake_{};
    KSPIN_LOCK idleLock_ = 0;
    KSPIN_LOCK poolLock_ = 0;
    KSPIN_LOCK dataPathLock_ = 0;

    PoolSlot pool_[kPoolSlots] = {};
    NPAGED_LOOKASIDE_LIST urbList_{};
    NPAGED_LOOKASIDE_LIST requestList_{};
    NPAGED_LOOKASIDE_LIST bufferList_{};
    bool listsCreated_ = false;

    PKTHREAD worker_ = nullptr;
    PCALLBACK_OBJECT dataPath_ = nullptr;
    PWSTR dataPathName_ = nullptr;
};
