/*
 * Condenses an engine's format list into one audio range per sub-format, then answers a client's
 * range with one concrete format. Building walks the list once, widening a range for each further
 * format of its sub-format. Intersection works the other way: it picks the top values that the
 * client's and the own range share, then looks that choice up in the engine's list. The lookup is
 * needed because a range keeps only extremes, so it can span combinations that no format has. No
 * state is kept between calls, and the engine is asked afresh each time.
 */
#include "driver/adapter/wave_data_ranges.h"

#include <algorithm>
#include <cstring>

namespace {

// Formats of this sub-format are the engine's own pass-through and never
// offered to the audio stack.
constexpr GUID kSubFormatPrivate = base::GuidFromText("{00007F31-0000-0010-8000-00AA00389B71}");
constexpr ULONG kResultBytes = sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE);

// Only the first `count` entries are looked at, so the caller passes how many it has filled, not
// the array's capacity.
KSDATARANGE_AUDIO* FindRange(KSDATARANGE_AUDIO* ranges, ULONG count, const GUID& subFormat) {
    for (ULONG i = 0; i < count; ++i) {
        if (IsEqualGUID(ranges[i].DataRange.SubFormat, subFormat)) return &ranges[i];
    }
    return nullptr;
}

void Widen(KSDATARANGE_AUDIO& range, const WAVEFORMATEXTENSIBLE& format) {
    const ULONG bits = format.Samples.wValidBitsPerSample;
    range.MaximumChannels = std::max<ULONG>(range.MaximumChannels, format.Format.nChannels);
    // Valid bits count here, not the container: 24 bits carried in 32 widen the range to 24.
    range.MinimumBitsPerSample = std::min(range.MinimumBitsPerSample, bits);
    range.MaximumBitsPerSample = std::max(range.MaximumBitsPerSample, bits);
    range.MinimumSampleFrequency = std::min<ULONG>(range.MinimumSampleFrequency, format.Format.nSamplesPerSec);
    range.MaximumSampleFrequency = std::max<ULONG>(range.MaximumSampleFrequency, format.Format.nSamplesPerSec);
}

// Both ends start at the first format's values. A minimum left at zero would stay zero through
// every later Widen. Formats at 48000, 44100 and 96000 Hz thus end as 44100 to 96000.
KSDATARANGE_AUDIO NewRange(const WAVEFORMATEXTENSIBLE& format) {
    KSDATARANGE_AUDIO range{};
    range.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.DataRange.SubFormat = format.SubFormat;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    range.MaximumChannels = format.Format.nChannels;
    range.MinimumBitsPerSample = range.MaximumBitsPerSample = format.Samples.wValidBitsPerSample;
    range.MinimumSampleFrequency = range.MaximumSampleFrequency = format.Format.nSamplesPerSec;
    return range;
}

bool EngineOffersSubFormat(IStreamEngine* engine, const GUID& subFormat) {
    const ULONG count = engine->GetFormatCount();
    for (ULONG i = 0; i < count; ++i) {
        WAVEFORMATEXTENSIBLE format{};
        // A format the engine fails to hand out is passed over here, whereas BuildWaveDataRanges
        // gives up on it.
        if (NT_SUCCESS(engine->GetFormat(i, &format)) && IsEqualGUID(format.SubFormat, subFormat)) return true;
    }
    return false;
}

// The engine's matching format copied whole into the result.
NTSTATUS MatchEngineFormat(IStreamEngine* engine, KSDATAFORMAT_WAVEFORMATEXTENSIBLE& result) {
    // The same structure is both the wanted and the found format. This works because
    // FindEngineFormat writes `found` only once all comparisons are done, and does not read `want`
    // afterwards.
    return FindEngineFormat(engine, result.WaveFormatExt, &result.WaveFormatExt);
}

NTSTATUS CheckOutputRoom(ULONG outputBytes, PULONG resultBytes) {
    if (outputBytes == 0) {
        *resultBytes = kResultBytes;
        // A size query: the caller learns the bytes needed through a status that is not
        // STATUS_SUCCESS, which also ends the intersection. A buffer that is merely too small
        // leaves *resultBytes untouched.
        return STATUS_BUFFER_OVERFLOW;
    }
    return outputBytes < kResultBytes ? STATUS_BUFFER_TOO_SMALL : STATUS_SUCCESS;
}

// A wildcard asks for the own range's widest format. It keeps the range's
// sub-format: a float range must not answer with a PCM format.
void FromOwnRange(const KSDATARANGE_AUDIO& own, KSDATAFORMAT_WAVEFORMATEXTENSIBLE& result) {
    result.DataFormat = own.DataRange;
    WAVEFORMATEXTENSIBLE& wave = result.WaveFormatExt;
    wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wave.Format.nChannels = static_cast<WORD>(own.MaximumChannels);
    wave.Format.nSamplesPerSec = own.MaximumSampleFrequency;
    wave.Format.wBitsPerSample = static_cast<WORD>(own.MaximumBitsPerSample);
    wave.Samples.wValidBitsPerSample = static_cast<WORD>(own.MaximumBitsPerSample);
    // Provisional, worked out from valid bits: 2 channels of 24 bits give 6 bytes. The engine's
    // format later replaces the whole structure, so a 32-bit container ends up with its own 8.
    wave.Format.nBlockAlign = static_cast<WORD>(own.MaximumChannels * own.MaximumBitsPerSample / 8);
    wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * own.MaximumSampleFrequency;
    wave.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    wave.SubFormat = own.DataRange.SubFormat;
}

NTSTATUS FromClientRange(const KSDATARANGE_AUDIO& client, const KSDATARANGE_AUDIO& own,
                         KSDATAFORMAT_WAVEFORMATEXTENSIBLE& result) {
    // Rates and bits must overlap, and touching ends count as overlap. A client range of 8000 to
    // 44100 Hz against an own range of 48000 to 192000 Hz fails on the first test.
    if (client.MaximumSampleFrequency < own.MinimumSampleFrequency ||
        client.MinimumSampleFrequency > own.MaximumSampleFrequency ||
        client.MaximumBitsPerSample < own.MinimumBitsPerSample ||
        client.MinimumBitsPerSample > own.MaximumBitsPerSample) {
        return STATUS_NO_MATCH;
    }
    result.DataFormat = client.DataRange;
    result.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    WAVEFORMATEXTENSIBLE& wave = result.WaveFormatExt;
    wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // Each value is the highest both sides allow: a client maximum of 8 channels and 96000 Hz
    // against an own 2 channels and 192000 Hz asks for 2 channels at 96000 Hz. Block alignment,
    // byte rate and container size stay zero until the engine's format is copied in.
    wave.Format.nChannels = static_cast<WORD>(std::min(client.MaximumChannels, own.MaximumChannels));
    wave.Format.nSamplesPerSec = std::min(client.MaximumSampleFrequency, own.MaximumSampleFrequency);
    wave.Samples.wValidBitsPerSample = static_cast<WORD>(std::min(client.MaximumBitsPerSample,
                                                                  own.MaximumBitsPerSample));
    wave.SubFormat = client.DataRange.SubFormat;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS FindEngineFormat(IStreamEngine* engine, const WAVEFORMATEXTENSIBLE& want, PWAVEFORMATEXTENSIBLE found) {
    const ULONG count = engine->GetFormatCount();
    for (ULONG i = 0; i < count; ++i) {
        WAVEFORMATEXTENSIBLE format{};
        if (!NT_SUCCESS(engine->GetFormat(i, &format))) continue;
        if (format.Format.nChannels == want.Format.nChannels &&
            format.Format.nSamplesPerSec == want.Format.nSamplesPerSec &&
            format.Samples.wValidBitsPerSample == want.Samples.wValidBitsPerSample &&
            IsEqualGUID(format.SubFormat, want.SubFormat)) {
            *found = format;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_NO_MATCH;
}

// Nothing here allocates: an engine that offers no format, or none the
// audio stack can play, is the device's configuration, not a want of memory.
NTSTATUS BuildWaveDataRanges(IStreamEngine* engine, KSDATARANGE_AUDIO* ranges, ULONG capacity, PULONG count) {
    *count = 0;
    const ULONG formats = engine->GetFormatCount();
    // Catches an empty list only; a list holding nothing but the private sub-format gets past this
    // and fails at the PCM lookup.
    if (formats == 0) return STATUS_DEVICE_CONFIGURATION_ERROR;
    ULONG built = 0;
    for (ULONG i = 0; i < formats; ++i) {
        WAVEFORMATEXTENSIBLE format{};
        const NTSTATUS status = engine->GetFormat(i, &format);
        // *count is still zero here, so the caller sees no ranges even if some entries were
        // already written.
        if (!NT_SUCCESS(status)) return status;
        if (IsEqualGUID(format.SubFormat, kSubFormatPrivate)) continue;
        if (KSDATARANGE_AUDIO* range = FindRange(ranges, built, format.SubFormat)) {
            Widen(*range, format);
        } else {
            // Room matters only when a new sub-format turns up; widening an existing range needs
            // none.
            if (built == capacity) return STATUS_BUFFER_TOO_SMALL;
            ranges[built++] = NewRange(format);
        }
    }
    KSDATARANGE_AUDIO* pcm = FindRange(ranges, built, KSDATAFORMAT_SUBTYPE_PCM);
    if (pcm == nullptr) return STATUS_DEVICE_CONFIGURATION_ERROR;
    // Finding PCM proves at least one entry exists, so ranges[0] is valid; if PCM is already
    // there, it swaps with itself.
    std::swap(*pcm, ranges[0]);
    *count = built;
    return STATUS_SUCCESS;
}

NTSTATUS IntersectWaveDataRange(IStreamEngine* engine, const KSDATARANGE* clientRange, ULONG clientRangeBytes,
                                const KSDATARANGE_AUDIO* ownRange, ULONG outputBytes, PVOID resultFormat,
                                PULONG resultBytes) {
    if (engine == nullptr || clientRange == nullptr || ownRange == nullptr || resultBytes == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    if (clientRangeBytes < sizeof(KSDATARANGE)) return STATUS_INVALID_PARAMETER;
    if (!IsEqualGUID(clientRange->MajorFormat, KSDATAFORMAT_TYPE_AUDIO) ||
        !EngineOffersSubFormat(engine, clientRange->SubFormat)) {
        return STATUS_NO_MATCH;
    }
    if (IsEqualGUID(clientRange->Specifier, KSDATAFORMAT_SPECIFIER_DSOUND)) return STATUS_INVALID_DEVICE_REQUEST;

    const bool wildcard = IsEqualGUID(clientRange->Specifier, GUID_NULL);
    // Answered before rates and bits are compared, so a size reply does not promise that a match
    // exists.
    NTSTATUS status = CheckOutputRoom(outputBytes, resultBytes);
    if (status != STATUS_SUCCESS) return status;
    if (resultFormat == nullptr) return STATUS_INVALID_PARAMETER;

    KSDATAFORMAT_WAVEFORMATEXTENSIBLE result{};
    if (wildcard) {
        FromOwnRange(*ownRange, result);
    } else {
        // The cast below reads the audio fields behind the header, so both the buffer and the size
        // the range declares must cover them. A wildcard skips this because only its header is
        // read.
        if (clientRangeBytes < sizeof(KSDATARANGE_AUDIO) || clientRange->FormatSize < sizeof(KSDATARANGE_AUDIO)) {
            return STATUS_INVALID_PARAMETER;
        }
        status = FromClientRange(*reinterpret_cast<const KSDATARANGE_AUDIO*>(clientRange), *ownRange, result);
        if (!NT_SUCCESS(status)) return status;
    }
    status = MatchEngineFormat(engine, result);
    if (!NT_SUCCESS(status)) return status;
    // The header was copied from a range and still carries that range's size.
    result.DataFormat.FormatSize = kResultBytes;
    // Must follow the match: for a client range the block alignment is zero before it.
    result.DataFormat.SampleSize = wildcard ? 0 : result.WaveFormatExt.Format.nBlockAlign;
    std::memcpy(resultFormat, &result, kResultBytes);
    *resultBytes = kResultBytes;
    return STATUS_SUCCESS;
}
