// The ASIO engines as the ASIO path sees them: which engines serve ASIO,
// their channels, sample types and rates, all read from each engine's full
// format list (the list OpenClient accepts), and the transfer arithmetic.
#include "driver/adapter/asio_engines.h"

#include "driver/adapter/usb_audio_device.h"
#include "driver/adapter/usb_device_ids.h"
#include "platform/portcls/ks_guids.h"

namespace {

// The engine's full format list for one scope.
class FullFormats {
public:
    explicit FullFormats(IStreamEngine* engine) {
        PVOID answer = nullptr;
        if (engine != nullptr && NT_SUCCESS(engine->QueryInterface(IID_IEngineFormatList, &answer)))
            list_ = static_cast<IEngineFormatList*>(answer);
    }
    ~FullFormats() {
        if (list_ != nullptr) list_->Release();
    }
    FullFormats(const FullFormats&) = delete;
    FullFormats& operator=(const FullFormats&) = delete;

    template <typename Visit>
    void ForEach(Visit visit) {
        if (list_ == nullptr) return;
        const ULONG count = list_->GetFullFormatCount();
        for (ULONG index = 0; index < count; ++index) {
            WAVEFORMATEXTENSIBLE format{};
            if (NT_SUCCESS(list_->GetFullFormat(index, &format))) visit(format);
        }
    }

private:
    IEngineFormatList* list_ = nullptr;
};

bool IsKind(const WAVEFORMATEXTENSIBLE& format, ULONG mode) {
    return IsEqualGUID(format.SubFormat, mode == asio::kModeDsd ? asio_engines::DsdSubFormat()
                                                                  : KSDATAFORMAT_SUBTYPE_PCM);
}

// Bit i set: the engine offers asio::kListedTypes[i].
ULONG TypeBitsOf(IStreamEngine* engine) {
    ULONG bits = 0;
    FullFormats(engine).ForEach([&](const WAVEFORMATEXTENSIBLE& format) {
        if (!IsKind(format, asio::kModePcm)) return;
        const ULONG type = asio_engines::SampleTypeOf(format);
        for (ULONG i = 0; i < std::size(asio::kListedTypes); ++i)
            if (asio::kListedTypes[i] == type) bits |= 1u << i;
    });
    return bits;
}

// Does the format carry `rate` for the mode? A DSD format's rate is the
// bit rate packed into its samples: 16 bits per sample, or a container of
// bits for each channel pair. Compared by multiplying back, so a rate the
// division would round onto the format (2822401) is not taken for it.
bool FitsRate(const WAVEFORMATEXTENSIBLE& format, ULONG rate, ULONG mode) {
    if (!IsKind(format, mode)) return false;
    if (mode == asio::kModePcm) return format.Format.nSamplesPerSec == rate;
    const ULONGLONG bits = format.Format.wBitsPerSample;
    const ULONGLONG packed = bits == 16 ? 16 : bits * (format.Format.nChannels / 2);
    return packed != 0 && static_cast<ULONGLONG>(format.Format.nSamplesPerSec) * packed == rate;
}

}  // namespace

namespace asio_engines {

GUID DsdSubFormat() {
    GUID guid = KSDATAFORMAT_SUBTYPE_PCM;
    guid.Data1 = device_ids::kMakerVendor;
    return guid;
}

ULONG SampleTypeOf(const WAVEFORMATEXTENSIBLE& format) {
    switch (format.Format.wBitsPerSample) {
        case 16: return asio::kInt16;
        case 24: return asio::kInt24;
        case 32:
            if (format.Samples.wValidBitsPerSample == 16) return asio::kInt32Valid16;
            if (format.Samples.wValidBitsPerSample == 24) return asio::kInt32Valid24;
            return asio::kInt32;
        default: return 0;
    }
}

ULONG BytesPerSample(ULONG sampleType, ULONG mode) {
    if (mode == asio::kModeDsd) return 8;
    return asio::BitsOfType(sampleType).container / 8u;
}

}  // namespace asio_engines

CUsbAudioDevice::TransferGroup CUsbAudioDevice::GroupTransfers(ULONG bufferFrames, ULONG rate, ULONG mode) {
    ULONG per = mode == asio::kModeDsd ? rate / 64000 : rate / 1000;
    if (per == 0) per = 1;
    ULONG n = bufferFrames / per;
    if (n < 2) n = 2;
    if (n >= 20) return {5, n / 5 < 5 ? n / 5 : 5};
    if (n >= 16) return {4, n / 4};
    if (n >= 8) return {2, n / 2};
    return {1, n};
}

// 40 ms of whole frames, computed in 64 bits.
ULONG CUsbAudioDevice::RingBytes(ULONG channels, ULONG rate, ULONG sampleType, ULONG mode) {
    const ULONGLONG frameBytes = static_cast<ULONGLONG>(channels) * asio_engines::BytesPerSample(sampleType, mode);
    if (frameBytes == 0) return 0;
    const ULONGLONG unitRate = mode == asio::kModeDsd ? rate / 64 : rate;
    const ULONGLONG bytes = unitRate * frameBytes * asio::kRingMilliseconds / 1000;
    const ULONGLONG whole = bytes / frameBytes * frameBytes;
    return whole > 0xFFFFFFFFull ? 0 : static_cast<ULONG>(whole);
}

bool CUsbAudioDevice::IsAsioEngine(ULONG index) {
    if (index >= GetEngineCount()) return false;
    EngineInfo info{};
    return NT_SUCCESS(GetEngineInfoByIndex(index, &info)) && (info.flags & kEngineInfoAsioCapable) != 0;
}

ULONG CUsbAudioDevice::AsioEngineCount() {
    ULONG count = 0;
    const ULONG engines = GetEngineCount();
    for (ULONG index = 0; index < engines; ++index)
        if (IsAsioEngine(index)) ++count;
    return count;
}

ULONG CUsbAudioDevice::AsioEngineChannels(IStreamEngine* engine, ULONG mode) {
    ULONG channels = 0;
    FullFormats(engine).ForEach([&](const WAVEFORMATEXTENSIBLE& format) {
        if (IsKind(format, mode) && format.Format.nChannels > channels) channels = format.Format.nChannels;
    });
    return channels;
}

ULONG CUsbAudioDevice::AsioTypeIntersection() {
    ULONG bits = (1u << std::size(asio::kListedTypes)) - 1;
    const ULONG engines = GetEngineCount();
    for (ULONG index = 0; index < engines; ++index) {
        IStreamEngine* engine = nullptr;
        if (IsAsioEngine(index) && NT_SUCCESS(GetEngine(index, &engine))) bits &= TypeBitsOf(engine);
    }
    return bits;
}

NTSTATUS CUsbAudioDevice::AsioCheckEngines(ULONG rate, ULONG mode, bool anyRate) {
    if (mode != asio::kModePcm && mode != asio::kModeDsd) return STATUS_INVALID_PARAMETER;
    ULONG checked = 0;
    const ULONG engines = GetEngineCount();
    for (ULONG index = 0; index < engines; ++index) {
        IStreamEngine* engine = nullptr;
        if (!IsAsioEngine(index) || !NT_SUCCESS(GetEngine(index, &engine))) continue;
        ++checked;
        bool fits = false;
        FullFormats(engine).ForEach([&](const WAVEFORMATEXTENSIBLE& format) {
            if (anyRate ? IsKind(format, mode) : FitsRate(format, rate, mode)) fits = true;
        });
        if (!fits) return STATUS_UNSUCCESSFUL;
    }
    return checked == 0 ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
}

NTSTATUS CUsbAudioDevice::AsioCheckRate(ULONG rate, ULONG mode) { return AsioCheckEngines(rate, mode, false); }
NTSTATUS CUsbAudioDevice::AsioCheckMode(ULONG mode) { return AsioCheckEngines(0, mode, true); }

// The format ASIO opens engine `index` with: the engine's own record with
// the ring's channels, the device's rate and the owner's sample type. An
// engine without such a record cannot be opened for ASIO.
NTSTATUS CUsbAudioDevice::BuildEngineFormat(ULONG index, ULONG sampleType, ULONG mode,
                                            WAVEFORMATEXTENSIBLE* format) {
    IStreamEngine* engine = nullptr;
    NTSTATUS status = GetEngine(index, &engine);
    if (!NT_SUCCESS(status)) return status;
    const bool dsd = mode == asio::kModeDsd;
    const asio::SampleBits bits = dsd ? asio::SampleBits{64, 64} : asio::BitsOfType(sampleType);
    const ULONG rate = dsd ? asioSampleRate_ / 64 : asioSampleRate_;
    const ULONG channels = asioRings_[index].channels;
    bool found = false;
    FullFormats(engine).ForEach([&](const WAVEFORMATEXTENSIBLE& candidate) {
        if (found || !IsKind(candidate, mode) || candidate.Format.nChannels != channels ||
            candidate.Format.nSamplesPerSec != rate || candidate.Format.wBitsPerSample != bits.container ||
            candidate.Samples.wValidBitsPerSample != bits.valid)
            return;
        *format = candidate;
        found = true;
    });
    if (!found) return STATUS_NO_MATCH;
    asioBytesPerSample_ = format->Format.wBitsPerSample / 8u;
    return STATUS_SUCCESS;
}
