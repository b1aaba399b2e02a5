// The toy adapter's WaveCyclic miniport: one render and one capture pin at
// 48 kHz, 16-bit stereo. Each stream owns its cyclic buffer (it is its own
// DMA channel); its "device" is a 10 ms kernel timer that copies the played
// part of a render buffer into the toy's sink, or writes the next period of
// the ramp into a capture buffer, and notifies the port.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/kernel/timer.h"
#include "platform/portcls/unknown_base.h"
#include "toy_adapter.h"
#include "toy_wave.h"

namespace toy {
namespace {

// Provides the wave half of the toy adapter and installs it as a subdevice. InstallWave binds a
// ToyWave miniport to a new port and registers that port, which then asks ToyWave for formats and
// streams. NewStream hands out one ToyStream twice, as stream and as DMA channel, so the port
// works on the same memory that Tick plays or records. Once SetState starts the timer, each Tick
// moves position_ on by one period and then notifies the port. The played bytes, the stream count
// and the test hook live in the shared State().
constexpr ULONG kToyTag = kernel::PoolTag("ToyW");

// After the header come the most channels, the lowest and highest bit depth and the lowest and
// highest rate; equal bounds leave a single format. Not const, because the pin tables hold
// non-const range pointers.
KSDATARANGE_AUDIO kPcmRange = {{{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                                  KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX}}},
                               2, 16, 16, 48000, 48000};
PKSDATARANGE kPcmRanges[] = {&kPcmRange.DataRange};
KSDATARANGE kBridgeRange = {{{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG,
                              KSDATAFORMAT_SPECIFIER_NONE}}};
PKSDATARANGE kBridgeRanges[] = {&kBridgeRange};

// The index is the pin id, so the order must agree with kRenderPin (0) and kCapturePin (2). The
// leading counts allow one open instance of each streaming pin; the bridge pin between them allows
// none, since it only stands for the wire to the topology filter.
const PCPIN_DESCRIPTOR kWavePins[] = {
    {1, 1, 0, nullptr,
     {0, nullptr, 0, nullptr, 1, kPcmRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, &KSCATEGORY_AUDIO, nullptr,
      {}}},
    {0, 0, 0, nullptr,
     {0, nullptr, 0, nullptr, 1, kBridgeRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO,
      nullptr, {}}},
    {1, 1, 0, nullptr,
     {0, nullptr, 0, nullptr, 1, kPcmRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, &KSCATEGORY_AUDIO,
      nullptr, {}}},
};
const PCNODE_DESCRIPTOR kWaveNodes[] = {{0, nullptr, &KSNODETYPE_DAC, nullptr}};
// Each row reads from node, its pin, to node, its pin: filter pin 0 feeds the DAC's pin 1, and the
// DAC's pin 0 feeds bridge pin 1.
const PCCONNECTION_DESCRIPTOR kWaveConnections[] = {{PCFILTER_NODE, 0, 0, 1}, {0, 0, PCFILTER_NODE, 1}};
const GUID kWaveCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER, KSCATEGORY_CAPTURE, kToyCategory};
// The counts 3, 1, 2 and 4 are written by hand and must follow the tables above when a pin, node,
// connection or category is added.
PCFILTER_DESCRIPTOR kWaveFilter = {0, nullptr, sizeof(PCPIN_DESCRIPTOR), 3, kWavePins, sizeof(PCNODE_DESCRIPTOR), 1,
                                   kWaveNodes, 2, kWaveConnections, 4, kWaveCategories};

WAVEFORMATEXTENSIBLE ToyFormat() {
    WAVEFORMATEXTENSIBLE format{};
    // The numbers depend on each other: 2 channels of 16 bits make a 4-byte frame, and 48000
    // frames of 4 bytes make 192000 bytes a second. 22 is the size of the extensible part behind
    // the basic header.
    format.Format = {WAVE_FORMAT_EXTENSIBLE, 2, 48000, 192000, 4, 16, 22};
    format.Samples.wValidBitsPerSample = 16;
    format.dwChannelMask = 3;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return format;
}

class ToyStream final : public portcls::UnknownBase, public IMiniportWaveCyclicStream, public IDmaChannel {
public:
    // Takes its own references on the port and the service group, which the destructor gives back.
    // The timer is only prepared here; nothing plays until SetState gets KSSTATE_RUN.
    ToyStream(PPORTWAVECYCLIC port, PSERVICEGROUP group, bool capture)
        : port_(port), group_(group), capture_(capture) {
        port_->AddRef();
        group_->AddRef();
        buffer_ = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, kToyBufferBytes, kToyTag));
        std::memset(buffer_, 0, kToyBufferBytes);
        KeInitializeTimer(&timer_);
        KeInitializeDpc(&dpc_, &Tick, this);
        ++State().streams;
    }
    ~ToyStream() override {
        KeCancelTimer(&timer_);
        ExFreePoolWithTag(buffer_, kToyTag);
        group_->Release();
        port_->Release();
        --State().streams;
    }
    PORTCLS_IUNKNOWN_METHODS
    NTSTATUS QueryInterfaceImpl(REFIID iid, PVOID* object) {
        // Both interfaces bring an IUnknown of their own, so the cast has to choose one; choosing
        // the same one each time keeps the object's COM identity.
        return FindInterface(iid, object,
                             {{&IID_IUnknown, static_cast<IMiniportWaveCyclicStream*>(this)},
                              {&IID_IMiniportWaveCyclicStream, static_cast<IMiniportWaveCyclicStream*>(this)},
                              {&IID_IDmaChannel, static_cast<IDmaChannel*>(this)}});
    }

    // IMiniportWaveCyclicStream
    NTSTATUS SetFormat(PKSDATAFORMAT) override { return STATUS_SUCCESS; }
    // The interval asked for is ignored: the timer's pace is fixed, and 10 ms at 192000 bytes a
    // second is the 1920-byte period.
    ULONG SetNotificationFreq(ULONG, PULONG framingSize) override {
        *framingSize = kToyPeriodBytes;
        return 10;
    }
    // Leaving RUN stops the timer, but only STOP rewinds, so a paused stream goes on from the same
    // byte. capturedSamples_ is not rewound, so a capture ramp continues even across a stop.
    NTSTATUS SetState(KSSTATE state) override {
        if (state == KSSTATE_RUN) {
            LARGE_INTEGER due;
            due.QuadPart = -100000;  // 10 ms from now
            KeSetTimerEx(&timer_, due, 10, &dpc_);
        } else {
            KeCancelTimer(&timer_);
            if (state == KSSTATE_STOP) position_ = 0;
        }
        return STATUS_SUCCESS;
    }
    NTSTATUS GetPosition(PULONG position) override {
        std::lock_guard guard(lock_);
        *position = position_;
        return STATUS_SUCCESS;
    }
    // Turns bytes into 100 ns units, multiplying first so the division loses little: 1920 bytes
    // become 100000 units, or 10 ms.
    NTSTATUS NormalizePhysicalPosition(PLONGLONG position) override {
        *position = *position * 10000000 / 192000;
        return STATUS_SUCCESS;
    }
    void Silence(PVOID buffer, ULONG bytes) override { std::memset(buffer, 0, bytes); }

    // IDmaChannel: the cyclic buffer lives in pool memory.
    NTSTATUS AllocateBuffer(ULONG, PPHYSICAL_ADDRESS) override { return STATUS_SUCCESS; }
    void FreeBuffer() override {}
    ULONG TransferCount() override { return kToyBufferBytes; }
    ULONG MaximumBufferSize() override { return kToyBufferBytes; }
    ULONG AllocatedBufferSize() override { return kToyBufferBytes; }
    ULONG BufferSize() override { return kToyBufferBytes; }
    void SetBufferSize(ULONG) override {}
    PVOID SystemAddress() override { return buffer_; }
    PHYSICAL_ADDRESS PhysicalAddress() override { return PHYSICAL_ADDRESS{}; }
    PVOID GetAdapterObject() override { return nullptr; }
    void CopyTo(PVOID destination, PVOID source, ULONG bytes) override { Copy(destination, source, bytes, destination); }
    void CopyFrom(PVOID destination, PVOID source, ULONG bytes) override { Copy(destination, source, bytes, source); }

private:
    // The cyclic side of a copy must lie inside the buffer.
    void Copy(PVOID destination, PVOID source, ULONG bytes, PVOID cyclicSide) {
        auto* at = static_cast<UCHAR*>(cyclicSide);
        // A range past either end is dropped whole, without an error. At offset 7680, 1920 bytes
        // just fit and 1921 copy nothing; a copy that wraps must come as two calls.
        if (at < buffer_ || at + bytes > buffer_ + kToyBufferBytes) return;
        std::memmove(destination, source, bytes);
    }

    // Runs as the timer's DPC, with the stream as a bare pointer that holds no reference.
    static VOID Tick(KDPC*, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<ToyStream*>(context);
        {
            std::lock_guard guard(self->lock_);
            const ULONG at = self->position_;
            if (self->capture_) {
                for (ULONG offset = 0; offset < kToyPeriodBytes; offset += sizeof(USHORT)) {
                    // Counts single 16-bit samples, not frames, so a period takes 960 steps of the
                    // ramp across both channels.
                    const USHORT sample = RampSample(self->capturedSamples_++);
                    std::memcpy(self->buffer_ + at + offset, &sample, sizeof(sample));
                }
            } else {
                // A render period is appended whether or not the port has refilled it, so the sink
                // may run on past the client's data.
                State().sink.insert(State().sink.end(), self->buffer_ + at, self->buffer_ + at + kToyPeriodBytes);
            }
            // Steps through 0, 1920, 3840, 5760 and 7680, then back to 0; the buffer is a whole
            // number of periods, so no period straddles its end.
            self->position_ = (at + kToyPeriodBytes) % kToyBufferBytes;
        }
        // Called with lock_ released: GetPosition takes the same non-recursive mutex and would
        // deadlock if the port asked for the position from inside Notify.
        self->port_->Notify(self->group_);
    }

    PPORTWAVECYCLIC port_;
    PSERVICEGROUP group_;
    bool capture_;
    ULONGLONG capturedSamples_ = 0;
    UCHAR* buffer_;
    std::mutex lock_;
    ULONG position_ = 0;
    KTIMER timer_;
    KDPC dpc_;
};

// Keeps its own filter description, as a driver that builds it for its
// device does: it goes with the miniport.
class ToyWave final : public portcls::UnknownBase, public IMiniportWaveCyclic {
public:
    ~ToyWave() override {
        if (port_ != nullptr) port_->Release();
    }
    PORTCLS_IUNKNOWN_METHODS
    NTSTATUS QueryInterfaceImpl(REFIID iid, PVOID* object) {
        return FindInterface(iid, object,
                             {{&IID_IUnknown, this}, {&IID_IMiniport, this}, {&IID_IMiniportWaveCyclic, this}});
    }
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* description) override {
        *description = &description_;
        return STATUS_SUCCESS;
    }
    // Only 48 kHz 16-bit stereo PCM is offered; the answer is always the
    // 104-byte extensible format, on the pin's own range.
    NTSTATUS DataRangeIntersection(ULONG pin, PKSDATARANGE clientRange, PKSDATARANGE, ULONG outputLength,
                                   PVOID result, PULONG resultLength) override {
        if (State().waveMiniportCall) State().waveMiniportCall();
        if (pin >= description_.PinCount) return STATUS_INVALID_PARAMETER;
        // The size is checked before the cast, as a shorter range has no audio fields to read.
        if (clientRange->FormatSize < sizeof(KSDATARANGE_AUDIO)) return STATUS_NO_MATCH;
        const auto* audio = reinterpret_cast<PKSDATARANGE_AUDIO>(clientRange);
        // The client's range must enclose the one format. A range of 44100 Hz alone fails on its
        // maximum rate, a mono one on its channels.
        if (audio->MaximumChannels < 2 || audio->MinimumSampleFrequency > 48000 ||
            audio->MaximumSampleFrequency < 48000 || audio->MinimumBitsPerSample > 16 ||
            audio->MaximumBitsPerSample < 16)
            return STATUS_NO_MATCH;
        *resultLength = sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE);
        // A zero length is the question for the size: *resultLength already holds it.
        if (outputLength == 0) return STATUS_BUFFER_OVERFLOW;
        if (outputLength < sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE)) return STATUS_BUFFER_TOO_SMALL;
        KSDATAFORMAT_WAVEFORMATEXTENSIBLE format{};
        format.DataFormat = *kWavePins[pin].KsPinDescriptor.DataRanges[0];
        // The copied range still carries the size of KSDATARANGE_AUDIO, so the size is set anew
        // for the format.
        format.DataFormat.FormatSize = sizeof(format);
        format.DataFormat.SampleSize = 4;
        format.WaveFormatExt = ToyFormat();
        std::memcpy(result, &format, sizeof(format));
        return STATUS_SUCCESS;
    }
    NTSTATUS Init(PUNKNOWN, PRESOURCELIST, PPORTWAVECYCLIC port) override {
        port_ = port;
        port_->AddRef();
        return STATUS_SUCCESS;
    }
    NTSTATUS NewStream(PMINIPORTWAVECYCLICSTREAM* stream, PUNKNOWN, POOL_TYPE, ULONG pin, BOOLEAN capture,
                       PKSDATAFORMAT format, PDMACHANNEL* dma, PSERVICEGROUP* group) override {
        if (State().waveMiniportCall) State().waveMiniportCall();
        // The pin must fit the direction: pin 2 is accepted only with capture set, pin 0 only
        // without.
        if (pin != (capture ? kCapturePin : kRenderPin) || format->FormatSize != sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE))
            return STATUS_INVALID_PARAMETER;
        PSERVICEGROUP made = nullptr;
        NTSTATUS status = PcNewServiceGroup(&made, nullptr);
        if (!NT_SUCCESS(status)) return status;
        auto* toy = new ToyStream(port_, made, capture != FALSE);
        *stream = toy;
        // Two pointers to one object leave here, so it needs a second reference: one for *stream,
        // one for *dma.
        toy->AddRef();
        *dma = toy;
        *group = made;  // our reference goes to the caller
        return STATUS_SUCCESS;
    }

private:
    PPORTWAVECYCLIC port_ = nullptr;
    PCFILTER_DESCRIPTOR description_ = kWaveFilter;
};

}  // namespace

NTSTATUS InstallWave(PDEVICE_OBJECT device, PIRP irp, PRESOURCELIST resources, PPORT* port) {
    NTSTATUS status = PcNewPort(port, CLSID_PortWaveCyclic);
    if (!NT_SUCCESS(status)) return status;
    auto* miniport = new ToyWave;
    status = (*port)->Init(device, irp, static_cast<IMiniportWaveCyclic*>(miniport), nullptr, resources);
    // Drops the creator's reference whatever Init returned; from then on the miniport lives only
    // as long as others hold it.
    miniport->Release();
    WCHAR name[] = u"ToyWave";
    if (NT_SUCCESS(status)) status = PcRegisterSubdevice(device, name, *port);
    return status;
}

KSDATARANGE_AUDIO StereoRange() { return kPcmRange; }

}  // namespace toy
