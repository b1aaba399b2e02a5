// The ASIO interface's queries and settings: the driver's name, channels,
// sample types, latencies, buffer sizes, rates and modes. Each request runs
// under the ASIO mutex on its caller's thread (PASSIVE_LEVEL).
#include <cstring>

#include "driver/adapter/asio_engines.h"
#include "driver/adapter/usb_audio_device.h"
#include "platform/kernel/safe_string.h"

namespace {

// Answers one file's ASIO queries and applies its settings. Methods with output pointers check
// them first, and the work then runs in a lambda that WithAsioClient calls with the caller's
// record. Rate, latency and requested sample type are device-wide fields, while the record keeps
// the client's own copies and its mode, so a client can differ from the device for a while.
// Latency and size answers combine the device's latency index with the client's own rate and mode.
// Setters check the value, store it, and for some settings persist it or signal reset events so
// clients can ask again.
constexpr char kFixedDriverName[] = "Kovalt USB ASIO Device";
// Counted in wide characters, terminator included; GetName is given the size in bytes instead.
constexpr ULONG kEngineNameCharacters = 51;

// `text` (`characters` long) into `name` as the name request answers it:
// a size query without a buffer, the needed length, and a terminated copy
// cut to the buffer when it does not fit.
NTSTATUS AnswerName(const char* text, ULONG characters, PCHAR name, ULONG bufferBytes, PULONG neededBytes) {
    *neededBytes = characters + 1;
    if (bufferBytes == 0 || name == nullptr) return STATUS_BUFFER_OVERFLOW;
    // One byte is kept for the terminator, and the zero size refused above keeps the subtraction
    // from wrapping. The 22-character fixed name needs 23 bytes; with a 10-byte buffer 9
    // characters and the terminator are written and the result is STATUS_BUFFER_TOO_SMALL.
    const ULONG copied = characters < bufferBytes ? characters : bufferBytes - 1;
    std::memcpy(name, text, copied);
    name[copied] = 0;
    return copied == characters ? STATUS_SUCCESS : STATUS_BUFFER_TOO_SMALL;
}

// Whole frames only: 44100 gives 44, so 10 ms at that rate counts as 440 frames, not 441.
ULONG PerMillisecond(ULONG rate) { return rate / 1000; }

}  // namespace

NTSTATUS CUsbAudioDevice::AsioGetDriverName(PFILE_OBJECT fileObject, PCHAR name, ULONG bufferBytes,
                                            PULONG neededBytes) {
    if (neededBytes == nullptr) return STATUS_INVALID_PARAMETER;
    *neededBytes = 0;
    return WithAsioClient(fileObject, [&](asio::ClientRecord&) -> NTSTATUS {
        // A USB string index of 0 means that the device has no such string.
        if (productIndex_ == 0)
            return AnswerName(kFixedDriverName, sizeof(kFixedDriverName) - 1, name, bufferBytes, neededBytes);
        PoolArray<UCHAR> buffer;
        PWSTR text = nullptr;
        ULONG characters = 0;
        const NTSTATUS status = ReadTrimmedString(productIndex_, buffer, &text, &characters);
        if (!NT_SUCCESS(status)) return status;
        // The wide text is narrowed in place: each 8-bit character lands at
        // or before the wide one it comes from.
        auto* narrow = reinterpret_cast<char*>(text);
        // The loop must run upwards: byte i overwrites part of wide character i / 2, which has
        // been read by then. Each unit outside ASCII becomes one '?', so the length stays the
        // same. No terminator is added here because AnswerName takes the length and writes its
        // own.
        for (ULONG i = 0; i < characters; ++i) narrow[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
        return AnswerName(narrow, characters, name, bufferBytes, neededBytes);
    });
}

NTSTATUS CUsbAudioDevice::AsioGetChannels(PFILE_OBJECT fileObject, asio::ChannelsAnswer* answer) {
    if (answer == nullptr) return STATUS_INVALID_PARAMETER;
    return WithAsioClient(fileObject, [&](asio::ClientRecord&) -> NTSTATUS {
        *answer = {};
        const ULONG engines = GetEngineCount();
        for (ULONG index = 0; index < engines; ++index) {
            IStreamEngine* engine = nullptr;
            if (!IsAsioEngine(index) || !NT_SUCCESS(GetEngine(index, &engine))) continue;
            // Counted in PCM mode whatever the client's mode is, unlike AsioGetChannelInfo. An
            // engine without PCM formats adds no channels but still counts as an engine.
            const ULONG channels = AsioEngineChannels(engine, asio::kModePcm);
            (engine->GetDirection() == kEngineDirectionRender ? answer->outputs : answer->inputs) += channels;
            ++answer->engines;
        }
        return STATUS_SUCCESS;
    });
}

// A channel past every engine of its direction is refused: the answer
// would otherwise be the caller's own bytes echoed back.
NTSTATUS CUsbAudioDevice::AsioGetChannelInfo(PFILE_OBJECT fileObject, asio::ChannelInfo* info) {
    if (info == nullptr) return STATUS_INVALID_PARAMETER;
    // Channels are numbered through all engines of one direction in index order. With render
    // engines of 2 and 8 channels, output channel 5 passes the first engine (first becomes 2) and
    // is channel 3 of the second, so its name ends in "_03 ch".
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        const ULONG direction = info->isInput == 0 ? kEngineDirectionRender : kEngineDirectionCapture;
        // 64 bits wide, so that first + channels cannot wrap when compared with a caller's channel
        // number near the 32-bit limit.
        ULONGLONG first = 0;
        const ULONG engines = GetEngineCount();
        for (ULONG index = 0; index < engines; ++index) {
            IStreamEngine* engine = nullptr;
            if (!IsAsioEngine(index) || !NT_SUCCESS(GetEngine(index, &engine)) ||
                engine->GetDirection() != direction)
                continue;
            const ULONG channels = AsioEngineChannels(engine, client.mode);
            if (info->channel >= first + channels) {
                first += channels;
                continue;
            }
            WCHAR engineName[kEngineNameCharacters] = {};
            engine->GetName(engineName, sizeof(engineName));
            // Cleared first because the formatted text ends at its terminator and the bytes after
            // it go back to the caller too.
            std::memset(info->name, 0, sizeof(info->name));
            RtlStringCbPrintfA(info->name, sizeof(info->name), "%ws_%02d ch", engineName,
                               static_cast<int>(info->channel - first));
            info->active = asioOwned_ != 0 ? 1 : 0;
            info->group = 0;
            // The type in effect now, not the requested one, which CloseAsioClient moves into
            // asioSampleType_ later.
            info->sampleType = client.mode == asio::kModeDsd ? asio::kDsdSampleType : asioSampleType_;
            return STATUS_SUCCESS;
        }
        return STATUS_INVALID_PARAMETER;
    });
}

// Tells whether any client owns the buffers, not whether the caller does.
NTSTATUS CUsbAudioDevice::AsioIsBufferOwned(PFILE_OBJECT fileObject, PULONG owned) {
    if (owned == nullptr) return STATUS_INVALID_PARAMETER;
    return WithAsioClient(fileObject, [&](asio::ClientRecord&) -> NTSTATUS {
        *owned = asioOwned_ != 0 ? 1 : 0;
        return STATUS_SUCCESS;
    });
}

NTSTATUS CUsbAudioDevice::AsioGetSampleTypes(PFILE_OBJECT fileObject, PULONG types, ULONG bufferBytes,
                                             PULONG neededBytes) {
    if (neededBytes == nullptr) return STATUS_INVALID_PARAMETER;
    // The answer is an array of ULONGs: the requested type, the count, then the types that every
    // ASIO engine offers. Three common types need 8 + 4 * 3 = 20 bytes. The needed size is set
    // before the buffer is looked at, so a size query gets it as well.
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        const ULONG bits = AsioTypeIntersection();
        ULONG count = 0;
        for (ULONG i = 0; i < std::size(asio::kListedTypes); ++i)
            if ((bits & (1u << i)) != 0) ++count;
        *neededBytes = 8 + 4 * count;
        if (types == nullptr || bufferBytes == 0) return STATUS_BUFFER_OVERFLOW;
        if (bufferBytes < *neededBytes) return STATUS_BUFFER_TOO_SMALL;
        types[0] = asioRequestedType_;
        types[1] = count;
        ULONG written = 2;
        for (ULONG i = 0; i < std::size(asio::kListedTypes); ++i)
            if ((bits & (1u << i)) != 0) types[written++] = asio::kListedTypes[i];
        client.sampleType = asioRequestedType_;
        return STATUS_SUCCESS;
    });
}

NTSTATUS CUsbAudioDevice::AsioGetLatencyList(PFILE_OBJECT fileObject, asio::LatencyList* list) {
    if (list == nullptr) return STATUS_INVALID_PARAMETER;
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        client.latencyIndex = asioLatencyIndex_;
        list->current = asioLatencyIndex_;
        list->count = asio::kLatencyCount;
        std::memcpy(list->milliseconds, asio::kLatencyMilliseconds, sizeof(list->milliseconds));
        return STATUS_SUCCESS;
    });
}

// A type the driver cannot size rings for is refused; a known one takes
// effect when the owner (or, with no owner, any client) closes.
NTSTATUS CUsbAudioDevice::AsioSetSampleType(PFILE_OBJECT fileObject, ULONG sampleType) {
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        if (!asio::IsKnownType(sampleType)) return STATUS_INVALID_PARAMETER;
        client.sampleType = sampleType;
        // Only the request changes here; asioSampleType_ and the stored setting follow in
        // CloseAsioClient, so running buffers keep their type.
        asioRequestedType_ = sampleType;
        SignalResetEvents();
        return STATUS_SUCCESS;
    });
}

NTSTATUS CUsbAudioDevice::AsioSetLatency(PFILE_OBJECT fileObject, ULONG latencyIndex) {
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        // AsioGetLatencies and AsioGetBufferSize index the latency table with this value
        // unchecked, so a bad index has to stop here.
        if (latencyIndex >= asio::kLatencyCount) return STATUS_INVALID_PARAMETER;
        client.latencyIndex = latencyIndex;
        // Unlike the sample type, the new latency counts for every client's next query at once.
        asioLatencyIndex_ = latencyIndex;
        PersistLatency(latencyIndex);
        SignalResetEvents();
        return STATUS_SUCCESS;
    });
}

NTSTATUS CUsbAudioDevice::AsioGetLatencies(PFILE_OBJECT fileObject, PULONG inputSamples, PULONG outputSamples) {
    if (inputSamples == nullptr || outputSamples == nullptr) return STATUS_INVALID_PARAMETER;
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        client.latencyIndex = asioLatencyIndex_;
        const ULONG t = asio::kLatencyMilliseconds[asioLatencyIndex_];
        const ULONG r = client.sampleRate;
        // PCM at 48000 with a 10 ms entry gives 480 input and 960 output samples. In DSD the rate
        // is split into a multiple of its base: 2822400 / 44100 = 64, and 64 * 44 = 2816 per
        // millisecond. The fixed 2816 and 5632 serve a client whose mode is DSD while its rate is
        // still a PCM one, since AsioSetMode leaves the rate alone.
        if (client.mode != asio::kModeDsd) {
            *inputSamples = t * PerMillisecond(r);
            *outputSamples = 2 * *inputSamples;
        } else if (r < asio::kLowestDsdRate) {
            *inputSamples = t * 2816;
            *outputSamples = t * 5632;
        } else if (r % 44100 == 0) {
            *inputSamples = t * (r / 44100) * 44;
            *outputSamples = t * (r / 44100) * 88;
        } else {
            *inputSamples = t * (r / 48000) * 48;
            *outputSamples = t * (r / 48000) * 96;
        }
        return STATUS_SUCCESS;
    });
}

NTSTATUS CUsbAudioDevice::AsioGetSampleRate(PFILE_OBJECT fileObject, PULONG rate) {
    if (rate == nullptr) return STATUS_INVALID_PARAMETER;
    // The device's rate, which can differ from the client's own after a change made while its
    // buffers were prepared.
    return WithAsioClient(fileObject, [&](asio::ClientRecord&) -> NTSTATUS {
        *rate = asioSampleRate_;
        return STATUS_SUCCESS;
    });
}

NTSTATUS CUsbAudioDevice::AsioCanSampleRate(PFILE_OBJECT fileObject, ULONG rate) {
    return WithAsioClient(fileObject,
                          [&](asio::ClientRecord& client) -> NTSTATUS { return AsioCheckRate(rate, client.mode); });
}

NTSTATUS CUsbAudioDevice::AsioSetSampleRate(PFILE_OBJECT fileObject, ULONG rate) {
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        const bool dsd = client.mode == asio::kModeDsd;
        // Rate and mode must agree: DSD takes rates from kLowestDsdRate up, PCM only those below.
        // A client changing between them therefore sets the mode first.
        if (dsd != (rate >= asio::kLowestDsdRate)) return STATUS_INVALID_PARAMETER;
        const NTSTATUS status = AsioCheckRate(rate, client.mode);
        if (!NT_SUCCESS(status)) return status;
        // A client with prepared buffers keeps its old rate, so its latency and size answers still
        // match them; the device's rate changes regardless.
        if (client.buffersPrepared == 0) client.sampleRate = rate;
        asioSampleRate_ = rate;
        PersistSampleRate(rate);
        // Whoever owns the buffers maps them again for the new rate.
        if (asioOwner_ != nullptr) SignalResetEvents();
        return STATUS_SUCCESS;
    });
}

NTSTATUS CUsbAudioDevice::AsioGetBufferSize(PFILE_OBJECT fileObject, asio::BufferSize* size) {
    if (size == nullptr) return STATUS_INVALID_PARAMETER;
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        client.latencyIndex = asioLatencyIndex_;
        const ULONG r = client.sampleRate;
        const ULONG* table = asio::kLatencyMilliseconds;
        if (client.mode != asio::kModeDsd) {
            const ULONG per = PerMillisecond(r);
            *size = {table[0] * per, table[7] * per, table[asioLatencyIndex_] * per, 1};
            return STATUS_SUCCESS;
        }
        // DSD sizes need an exact multiple of 44100 or 48000 and have no fallback as in
        // AsioGetLatencies. For 5644800, k is 128 and each millisecond counts 128 * 44 = 5632; k
        // itself is the last value answered.
        ULONG k = 0, factor = 0;
        if (r >= asio::kLowestDsdRate && r % 44100 == 0) {
            k = r / 44100;
            factor = 44;
        } else if (r >= asio::kLowestDsdRate && r % 48000 == 0) {
            k = r / 48000;
            factor = 48;
        } else {
            return STATUS_INVALID_PARAMETER;
        }
        // The DSD range starts at table[1], so latency index 0 is raised to 1 to keep this value
        // from using an entry before it.
        const ULONG preferred = asioLatencyIndex_ > 1 ? asioLatencyIndex_ : 1;
        *size = {table[1] * k * factor, table[7] * k * factor, table[preferred] * k * factor, k};
        return STATUS_SUCCESS;
    });
}

NTSTATUS CUsbAudioDevice::AsioCanUseMode(PFILE_OBJECT fileObject, ULONG mode) {
    return WithAsioClient(fileObject, [&](asio::ClientRecord&) -> NTSTATUS { return AsioCheckMode(mode); });
}

NTSTATUS CUsbAudioDevice::AsioSetMode(PFILE_OBJECT fileObject, ULONG mode) {
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        const NTSTATUS status = AsioCheckMode(mode);
        // Only this client's mode changes, and only if every ASIO engine has a format of that
        // kind. The rate stays, so after a switch from PCM to DSD AsioGetBufferSize refuses until
        // a DSD rate is set.
        if (NT_SUCCESS(status)) client.mode = mode;
        return status;
    });
}

NTSTATUS CUsbAudioDevice::AsioGetMode(PFILE_OBJECT fileObject, PULONG mode) {
    if (mode == nullptr) return STATUS_INVALID_PARAMETER;
    return WithAsioClient(fileObject, [&](asio::ClientRecord& client) -> NTSTATUS {
        *mode = client.mode;
        return STATUS_SUCCESS;
    });
}
