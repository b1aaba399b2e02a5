#include "pin_streaming.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>

#include "platform/kernel/system_time.h"
#include "platform/portcls/ks_guids.h"

namespace orvhost {
namespace {

constexpr ULONG kBufferMilliseconds = 100;
constexpr size_t kBuffersQueued = 4;
constexpr ULONG kPollMilliseconds = 5;
// A position that stands still this long (machine time) while buffers wait
// means the stream stalled.
constexpr ULONG kStallMilliseconds = 2000;
// The position passes a byte once it has been read into a transfer, not once
// the device has it: the last frames still sit in the engine's requests in
// flight (and in the delay lines of any effect after it). A player drains: it
// keeps the stream running on the silence the port gives a stream with no
// buffer queued, at least this much beyond the clip's end (the engine's
// requests in flight, with room to spare), then until the caller finds the
// output has died away.
constexpr ULONG kInFlightMilliseconds = 20;

struct StreamBuffer {
    KSSTREAM_HEADER header{};
    io::UserProcess::AsyncRequest request;
};

KSDATARANGE_AUDIO ExactRange(const PcmFormat& format) {
    KSDATARANGE_AUDIO range{};
    range.DataRange.FormatSize = sizeof(range);
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    range.MaximumChannels = format.channels;
    range.MinimumBitsPerSample = range.MaximumBitsPerSample = format.bits;
    range.MinimumSampleFrequency = range.MaximumSampleFrequency = format.rate;
    return range;
}

// One open pin with the buffers queued on it, closed (with its filter)
// however the stream ends: the close cancels what the pin still holds, and
// only then do the buffers go.
class OpenStream {
public:
    OpenStream(portcls::KsClient& client, const FilterView& filter, const PcmFormat& format) : client_(client) {
        const PinView* pin = filter.StreamingPin();
        status_ = pin == nullptr ? STATUS_NOT_FOUND : client.OpenFilter(filter.link, &filter_);
        if (!NT_SUCCESS(status_)) return;
        const KSDATARANGE_AUDIO range = ExactRange(format);
        status_ = client.OpenPin(filter_, pin->id, range.DataRange, &pin_);
    }
    ~OpenStream() {
        // Closing the pin cancels whatever it still holds of ours.
        if (pin_ != nullptr) client_.Close(pin_);
        if (filter_ != nullptr) client_.Close(filter_);
    }
    OpenStream(const OpenStream&) = delete;
    OpenStream& operator=(const OpenStream&) = delete;

    NTSTATUS Status() const { return status_; }
    HANDLE Pin() const { return pin_; }
    std::deque<std::unique_ptr<StreamBuffer>>& Queued() { return queued_; }

    NTSTATUS Submit(StreamBuffer& buffer, ULONG code) {
        const NTSTATUS status = client_.SubmitStream(pin_, buffer.header, code, buffer.request);
        return status == STATUS_PENDING ? STATUS_SUCCESS : (NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status);
    }
    // One look at the position between waits: the device left when the pin
    // no longer answers for it; the stream stalled when it stood still too long.
    std::optional<StreamEnd> Watch(NTSTATUS* status, ULONGLONG* offset = nullptr) {
        KSAUDIO_POSITION position{};
        *status = client_.Position(pin_, &position);
        if (!NT_SUCCESS(*status)) return StreamEnd::DeviceGone;
        if (offset != nullptr) *offset = position.PlayOffset;
        if (position.PlayOffset != lastOffset_) {
            lastOffset_ = position.PlayOffset;
            stillPolls_ = 0;
        } else if (++stillPolls_ * kPollMilliseconds >= kStallMilliseconds) {
            *status = STATUS_IO_TIMEOUT;
            return StreamEnd::DeviceError;
        }
        return std::nullopt;
    }
    // Waits until the buffer is done, the device leaves or a stop is asked.
    StreamEnd Await(StreamBuffer& buffer, const StreamControl& control, NTSTATUS* status) {
        for (;;) {
            if (control.stop != nullptr && control.stop->load()) return StreamEnd::Stopped;
            if (buffer.request.Done()) break;
            if (std::optional<StreamEnd> end = Watch(status)) return *end;
            WaitOnMachine(kPollMilliseconds);
        }
        *status = buffer.request.Wait().Status;
        return NT_SUCCESS(*status) ? StreamEnd::Done : Failed();
    }
    // A call on the pin failed: because its device left, when the pin no
    // longer answers for its position.
    StreamEnd Failed() {
        KSAUDIO_POSITION position{};
        return NT_SUCCESS(client_.Position(pin_, &position)) ? StreamEnd::DeviceError : StreamEnd::DeviceGone;
    }

private:
    portcls::KsClient& client_;
    HANDLE filter_ = nullptr;
    HANDLE pin_ = nullptr;
    NTSTATUS status_ = STATUS_SUCCESS;
    std::deque<std::unique_ptr<StreamBuffer>> queued_;
    ULONGLONG lastOffset_ = 0;
    ULONG stillPolls_ = 0;
};

ULONG BufferBytes(const PcmFormat& format) {
    return std::max<ULONG>(1, format.rate * kBufferMilliseconds / 1000) * format.BlockBytes();
}

double SecondsOf(const PcmFormat& format, uint64_t bytes) {
    return static_cast<double>(bytes) / format.BlockBytes() / format.rate;
}

// Runs a stream over `total` bytes: `fill` prepares buffer i's header before
// it is queued, `take` sees each finished one in order.
template <typename Fill, typename Take>
StreamOutcome RunStream(OpenStream& stream, const PcmFormat& format, uint64_t total, ULONG code,
                        const StreamControl& control, portcls::KsClient& client, Fill fill, Take take) {
    StreamOutcome outcome;
    if (!NT_SUCCESS(stream.Status())) return {StreamEnd::DeviceError, stream.Status(), 0};
    const ULONG bufferBytes = BufferBytes(format);
    std::deque<std::unique_ptr<StreamBuffer>>& queued = stream.Queued();
    uint64_t queuedBytes = 0, doneBytes = 0;
    bool running = false;
    while (doneBytes < total) {
        while (queued.size() < kBuffersQueued && queuedBytes < total) {
            auto buffer = std::make_unique<StreamBuffer>();
            const ULONG bytes = static_cast<ULONG>(std::min<uint64_t>(bufferBytes, total - queuedBytes));
            fill(buffer->header, queuedBytes, bytes);
            outcome.status = stream.Submit(*buffer, code);
            if (!NT_SUCCESS(outcome.status)) return {stream.Failed(), outcome.status, SecondsOf(format, doneBytes)};
            queuedBytes += bytes;
            queued.push_back(std::move(buffer));
        }
        if (!running) {
            outcome.status = client.Run(stream.Pin());
            if (!NT_SUCCESS(outcome.status))
                return {outcome.status == STATUS_DEVICE_REMOVED ? StreamEnd::DeviceGone : StreamEnd::NotRun,
                        outcome.status, 0};
            running = true;
        }
        outcome.end = stream.Await(*queued.front(), control, &outcome.status);
        if (outcome.end != StreamEnd::Done) {
            outcome.seconds = SecondsOf(format, doneBytes);
            return outcome;
        }
        doneBytes += take(queued.front()->header, doneBytes);
        queued.pop_front();
        if (control.progress) control.progress(SecondsOf(format, doneBytes));
    }
    outcome.seconds = SecondsOf(format, doneBytes);
    return outcome;
}

}  // namespace

void WaitOnMachine(ULONG milliseconds) {
    LARGE_INTEGER interval{};
    interval.QuadPart = -LONGLONG{milliseconds} * 10'000;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

StreamOutcome PlayClip(portcls::KsClient& client, const FilterView& filter, const AudioClip& clip,
                       const StreamControl& control) {
    OpenStream stream(client, filter, clip.format);
    const auto fill = [&](KSSTREAM_HEADER& header, uint64_t offset, ULONG bytes) {
        header.Data = const_cast<UCHAR*>(clip.data.data() + offset);
        header.FrameExtent = header.DataUsed = bytes;
    };
    const auto take = [](const KSSTREAM_HEADER& header, uint64_t) { return uint64_t{header.FrameExtent}; };
    StreamOutcome outcome =
        RunStream(stream, clip.format, clip.data.size(), IOCTL_KS_WRITE_STREAM, control, client, fill, take);
    if (outcome.end != StreamEnd::Done) return outcome;
    // The port has taken every buffer; the device has them once the
    // position has passed the last byte and the requests in flight after
    // it, and has played them out once the output died away.
    const uint64_t sent =
        clip.data.size() + uint64_t{clip.format.rate} * kInFlightMilliseconds / 1000 * clip.format.BlockBytes();
    for (;;) {
        if (control.stop != nullptr && control.stop->load()) return {StreamEnd::Stopped, STATUS_SUCCESS, outcome.seconds};
        ULONGLONG offset = 0;
        if (std::optional<StreamEnd> end = stream.Watch(&outcome.status, &offset))
            return {*end, outcome.status, outcome.seconds};
        if (offset >= sent && (!control.drained || control.drained(SecondsOf(clip.format, offset - clip.data.size()))))
            break;
        WaitOnMachine(kPollMilliseconds);
    }
    outcome.status = client.Stop(stream.Pin());
    if (!NT_SUCCESS(outcome.status)) outcome.end = StreamEnd::DeviceGone;
    return outcome;
}

StreamOutcome RecordClip(portcls::KsClient& client, const FilterView& filter, const PcmFormat& format,
                         double seconds, AudioClip& clip, const StreamControl& control) {
    clip.format = format;
    const uint64_t total = format.FramesIn(seconds) * format.BlockBytes();
    std::vector<UCHAR> buffers(total);
    clip.data.clear();
    OpenStream stream(client, filter, format);
    const auto fill = [&](KSSTREAM_HEADER& header, uint64_t offset, ULONG bytes) {
        header.Data = buffers.data() + offset;
        header.FrameExtent = bytes;
        header.DataUsed = 0;
    };
    // A buffer may come back partly filled: what it holds is kept, in order.
    const auto take = [&](const KSSTREAM_HEADER& header, uint64_t) {
        const auto* data = static_cast<const UCHAR*>(header.Data);
        const ULONG used = std::min(header.DataUsed, header.FrameExtent);
        clip.data.insert(clip.data.end(), data, data + used);
        return uint64_t{header.FrameExtent};
    };
    StreamOutcome outcome = RunStream(stream, format, total, IOCTL_KS_READ_STREAM, control, client, fill, take);
    clip.data.resize(clip.data.size() - clip.data.size() % format.BlockBytes());
    if (outcome.end == StreamEnd::Done) {
        outcome.status = client.Stop(stream.Pin());
        if (!NT_SUCCESS(outcome.status)) outcome.end = StreamEnd::DeviceGone;
    }
    return outcome;
}

}  // namespace orvhost
