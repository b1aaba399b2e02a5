#include "platform/portcls/ks_client.h"

#include <cstring>

#include "platform/io/device_interface.h"
#include "platform/portcls/ks_guids.h"

namespace portcls {
namespace {

KSPROPERTY MakeProperty(const GUID& set, ULONG id, ULONG flags) {
    KSPROPERTY property{};
    property.Set = set;
    property.Id = id;
    property.Flags = flags;
    return property;
}

template <typename Item>
NTSTATUS ReadMultiple(KsClient& client, HANDLE filter, const GUID& set, ULONG id, std::vector<Item>& items) {
    const KSPROPERTY property = MakeProperty(set, id, KSPROPERTY_TYPE_GET);
    std::vector<UCHAR> value;
    const NTSTATUS status = client.GetVariable(filter, &property, sizeof(property), value);
    if (!NT_SUCCESS(status)) return status;
    KSMULTIPLE_ITEM header{};
    if (value.size() < sizeof(header)) return STATUS_INVALID_BUFFER_SIZE;
    std::memcpy(&header, value.data(), sizeof(header));
    if (header.Size > value.size() || (header.Size - sizeof(header)) / sizeof(Item) < header.Count)
        return STATUS_INVALID_BUFFER_SIZE;
    items.resize(header.Count);
    if (header.Count != 0) std::memcpy(items.data(), value.data() + sizeof(header), header.Count * sizeof(Item));
    return STATUS_SUCCESS;
}

}  // namespace

KsClient::KsClient(kernel::Machine& machine) : machine_(machine), process_(machine) {
    sleepListener_ = machine_.Get<io::SystemPower>().AddListener([this](io::SleepPhase phase) { OnSleep(phase); });
}

KsClient::~KsClient() { machine_.Get<io::SystemPower>().RemoveListener(sleepListener_); }

void KsClient::OnSleep(io::SleepPhase phase) {
    std::vector<HANDLE> pins;
    if (phase == io::SleepPhase::GoingToSleep) {
        {
            std::lock_guard guard(pinsLock_);
            pins.assign(running_.begin(), running_.end());
        }
        for (HANDLE pin : pins)
            if (NT_SUCCESS(SendState(pin, KSSTATE_PAUSE))) {
                std::lock_guard guard(pinsLock_);
                pausedForSleep_.push_back(pin);
            }
        return;
    }
    {
        std::lock_guard guard(pinsLock_);
        pins.swap(pausedForSleep_);
    }
    // A pin closed or set otherwise meanwhile is left as it is.
    for (HANDLE pin : pins) {
        bool stillRunning = false;
        {
            std::lock_guard guard(pinsLock_);
            stillRunning = running_.contains(pin);
        }
        if (stillRunning) (void)SendState(pin, KSSTATE_RUN);
    }
}

std::vector<std::u16string> KsClient::ListFilters(const GUID& category) const {
    return machine_.Get<io::DeviceInterfaces>().List(category);
}

NTSTATUS KsClient::OpenFilter(const std::u16string& symbolicLink, HANDLE* filter) {
    return process_.CreateFile(symbolicLink, filter);
}

NTSTATUS KsClient::Close(HANDLE handle) {
    {
        std::lock_guard guard(pinsLock_);
        running_.erase(handle);
        std::erase(pausedForSleep_, handle);
    }
    return process_.CloseHandle(handle);
}

NTSTATUS KsClient::Property(HANDLE handle, const void* request, ULONG requestBytes, void* value, ULONG valueBytes,
                            ULONG* returned) {
    return process_.DeviceIoControl(handle, IOCTL_KS_PROPERTY, const_cast<void*>(request), requestBytes, value,
                                    valueBytes, returned);
}

NTSTATUS KsClient::NodeProperty(HANDLE handle, const GUID& set, ULONG id, ULONG verb, ULONG node,
                                const void* instance, ULONG instanceBytes, void* value, ULONG valueBytes,
                                ULONG* returned) {
    std::vector<UCHAR> request(sizeof(KSNODEPROPERTY) + instanceBytes);
    KSNODEPROPERTY header{};
    header.Property = MakeProperty(set, id, verb | KSPROPERTY_TYPE_TOPOLOGY);
    header.NodeId = node;
    std::memcpy(request.data(), &header, sizeof(header));
    if (instanceBytes != 0) std::memcpy(request.data() + sizeof(header), instance, instanceBytes);
    return Property(handle, request.data(), static_cast<ULONG>(request.size()), value, valueBytes, returned);
}

NTSTATUS KsClient::GetVariable(HANDLE handle, const void* request, ULONG requestBytes, std::vector<UCHAR>& value) {
    ULONG needed = 0;
    NTSTATUS status = Property(handle, request, requestBytes, nullptr, 0, &needed);
    if (status != STATUS_BUFFER_OVERFLOW) return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    value.assign(needed, 0);
    ULONG got = 0;
    status = Property(handle, request, requestBytes, value.data(), needed, &got);
    if (NT_SUCCESS(status)) value.resize(got);
    return status;
}

NTSTATUS KsClient::PinCount(HANDLE filter, ULONG* count) {
    const KSPROPERTY property = MakeProperty(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET);
    ULONG got = 0;
    return Property(filter, &property, sizeof(property), count, sizeof(*count), &got);
}

NTSTATUS KsClient::PinUlong(HANDLE filter, ULONG id, ULONG pin, ULONG* value) {
    KSP_PIN request{};
    request.Property = MakeProperty(KSPROPSETID_Pin, id, KSPROPERTY_TYPE_GET);
    request.PinId = pin;
    ULONG got = 0;
    return Property(filter, &request, sizeof(request), value, sizeof(*value), &got);
}

NTSTATUS KsClient::Nodes(HANDLE filter, std::vector<GUID>& nodeTypes) {
    return ReadMultiple(*this, filter, KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, nodeTypes);
}

NTSTATUS KsClient::Connections(HANDLE filter, std::vector<KSTOPOLOGY_CONNECTION>& connections) {
    return ReadMultiple(*this, filter, KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, connections);
}

NTSTATUS KsClient::Categories(HANDLE filter, std::vector<GUID>& categories) {
    return ReadMultiple(*this, filter, KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CATEGORIES, categories);
}

NTSTATUS KsClient::EnableEvent(HANDLE filter, const GUID& set, ULONG id, ULONG node, HANDLE event,
                               KSEVENTDATA& data) {
    data = KSEVENTDATA{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = event;
    KSE_NODE request{};
    request.Event.Set = set;
    request.Event.Id = id;
    request.Event.Flags = KSEVENT_TYPE_ENABLE | (node == ULONG(-1) ? 0 : KSEVENT_TYPE_TOPOLOGY);
    request.NodeId = node;
    const ULONG requestBytes = node == ULONG(-1) ? sizeof(KSEVENT) : sizeof(KSE_NODE);
    ULONG got = 0;
    return process_.DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &request, requestBytes, &data, sizeof(data),
                                    &got);
}

NTSTATUS KsClient::DisableEvent(HANDLE filter, KSEVENTDATA& data) {
    ULONG got = 0;
    return process_.DeviceIoControl(filter, IOCTL_KS_DISABLE_EVENT, &data, sizeof(data), nullptr, 0, &got);
}

NTSTATUS KsClient::CreatePin(HANDLE filter, ULONG pinId, const KSDATAFORMAT& format, HANDLE* pin) {
    const std::u16string prefix = std::u16string(KSSTRING_Pin) + u"\\";
    const size_t prefixBytes = prefix.size() * sizeof(WCHAR);
    // The name must be whole characters; the format is padded with a zero byte when needed.
    const size_t bodyBytes = sizeof(KSPIN_CONNECT) + format.FormatSize;
    std::vector<UCHAR> name(prefixBytes + bodyBytes + (bodyBytes & 1), 0);
    std::memcpy(name.data(), prefix.data(), prefixBytes);
    KSPIN_CONNECT connect{};
    connect.Interface.Set = KSINTERFACESETID_Standard;
    connect.Interface.Id = KSINTERFACE_STANDARD_STREAMING;
    connect.Medium.Set = KSMEDIUMSETID_Standard;
    connect.Medium.Id = KSMEDIUM_TYPE_ANYINSTANCE;
    connect.PinId = pinId;
    connect.Priority = {0x00000001, 1};  // KSPRIORITY_NORMAL
    std::memcpy(name.data() + prefixBytes, &connect, sizeof(connect));
    std::memcpy(name.data() + prefixBytes + sizeof(connect), &format, format.FormatSize);
    return process_.CreateFileRelative(filter, name.data(), static_cast<ULONG>(name.size()), pin);
}

NTSTATUS KsClient::OpenPin(HANDLE filter, ULONG pinId, const KSDATARANGE& range, HANDLE* pin,
                           std::vector<UCHAR>* format) {
    std::vector<UCHAR> request(sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + ((range.FormatSize + 7u) & ~7u), 0);
    KSP_PIN header{};
    header.Property = MakeProperty(KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET);
    header.PinId = pinId;
    const KSMULTIPLE_ITEM list{static_cast<ULONG>(request.size() - sizeof(KSP_PIN)), 1};
    std::memcpy(request.data(), &header, sizeof(header));
    std::memcpy(request.data() + sizeof(header), &list, sizeof(list));
    std::memcpy(request.data() + sizeof(header) + sizeof(list), &range, range.FormatSize);
    std::vector<UCHAR> chosen;
    const NTSTATUS status = GetVariable(filter, request.data(), static_cast<ULONG>(request.size()), chosen);
    if (!NT_SUCCESS(status)) return status;
    if (chosen.size() < sizeof(KSDATAFORMAT)) return STATUS_INVALID_BUFFER_SIZE;
    if (format != nullptr) *format = chosen;
    return CreatePin(filter, pinId, *reinterpret_cast<const KSDATAFORMAT*>(chosen.data()), pin);
}

NTSTATUS KsClient::Run(HANDLE pin) {
    for (KSSTATE state : {KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN}) {
        const NTSTATUS status = SetState(pin, state);
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS KsClient::Stop(HANDLE pin) {
    for (KSSTATE state : {KSSTATE_PAUSE, KSSTATE_ACQUIRE, KSSTATE_STOP}) {
        const NTSTATUS status = SetState(pin, state);
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS KsClient::Position(HANDLE pin, KSAUDIO_POSITION* position) {
    const KSPROPERTY property = MakeProperty(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, KSPROPERTY_TYPE_GET);
    ULONG got = 0;
    return Property(pin, &property, sizeof(property), position, sizeof(*position), &got);
}

NTSTATUS KsClient::SubmitStream(HANDLE pin, KSSTREAM_HEADER& header, ULONG code,
                                io::UserProcess::AsyncRequest& request) {
    header.Size = sizeof(KSSTREAM_HEADER);
    return process_.DeviceIoControlAsync(pin, code, nullptr, 0, &header, sizeof(header), request);
}

NTSTATUS KsClient::StreamOne(HANDLE pin, KSSTREAM_HEADER& header, ULONG code) {
    io::UserProcess::AsyncRequest request;
    const NTSTATUS submitted = SubmitStream(pin, header, code, request);
    if (submitted != STATUS_PENDING) return NT_SUCCESS(submitted) ? STATUS_UNSUCCESSFUL : submitted;
    const NTSTATUS running = Run(pin);
    if (!NT_SUCCESS(running)) SetState(pin, KSSTATE_STOP);  // STOP cancels the queued request
    const IO_STATUS_BLOCK result = request.Wait();
    return NT_SUCCESS(running) ? result.Status : running;
}

NTSTATUS KsClient::Play(HANDLE pin, const void* data, ULONG bytes) {
    KSSTREAM_HEADER header{};
    header.Data = const_cast<void*>(data);
    header.FrameExtent = header.DataUsed = bytes;
    return StreamOne(pin, header, IOCTL_KS_WRITE_STREAM);
}

NTSTATUS KsClient::Record(HANDLE pin, void* data, ULONG bytes, ULONG* recorded) {
    KSSTREAM_HEADER header{};
    header.Data = data;
    header.FrameExtent = bytes;
    const NTSTATUS status = StreamOne(pin, header, IOCTL_KS_READ_STREAM);
    *recorded = NT_SUCCESS(status) ? header.DataUsed : 0;
    return status;
}

NTSTATUS KsClient::PinWavFormat(HANDLE pin, base::WavFormat* format) {
    const KSPROPERTY property = MakeProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT,
                                             KSPROPERTY_TYPE_GET);
    std::vector<UCHAR> value;
    const NTSTATUS status = GetVariable(pin, &property, sizeof(property), value);
    if (!NT_SUCCESS(status)) return status;
    KSDATAFORMAT_WAVEFORMATEX wave{};
    if (value.size() < sizeof(wave)) return STATUS_NO_MATCH;
    std::memcpy(&wave, value.data(), sizeof(wave));
    if (wave.DataFormat.Specifier != KSDATAFORMAT_SPECIFIER_WAVEFORMATEX ||
        wave.DataFormat.SubFormat != KSDATAFORMAT_SUBTYPE_PCM)
        return STATUS_NO_MATCH;
    *format = {wave.WaveFormatEx.nChannels, wave.WaveFormatEx.nSamplesPerSec, wave.WaveFormatEx.wBitsPerSample};
    return STATUS_SUCCESS;
}

NTSTATUS KsClient::PlayWavFile(HANDLE pin, const std::string& path, base::WavStatus* wavStatus) {
    base::WavAudio audio;
    const base::WavStatus read = base::ReadWavFile(path, audio);
    if (wavStatus != nullptr) *wavStatus = read;
    if (read == base::WavStatus::CannotOpen) return STATUS_OBJECT_NAME_NOT_FOUND;
    if (read != base::WavStatus::Ok) return STATUS_INVALID_PARAMETER;
    base::WavFormat pinFormat;
    const NTSTATUS status = PinWavFormat(pin, &pinFormat);
    if (!NT_SUCCESS(status)) return status;
    if (pinFormat.channels != audio.format.channels || pinFormat.samplesPerSecond != audio.format.samplesPerSecond ||
        pinFormat.bitsPerSample != audio.format.bitsPerSample)
        return STATUS_NO_MATCH;
    if (audio.data.size() > ULONG(-1)) return STATUS_INVALID_PARAMETER;
    return Play(pin, audio.data.data(), static_cast<ULONG>(audio.data.size()));
}

NTSTATUS KsClient::RecordWavFile(HANDLE pin, ULONG bytes, const std::string& path) {
    base::WavFormat format;
    NTSTATUS status = PinWavFormat(pin, &format);
    if (!NT_SUCCESS(status)) return status;
    if (format.BlockAlign() == 0 || bytes % format.BlockAlign() != 0) return STATUS_INVALID_PARAMETER;
    std::vector<UCHAR> data(bytes);
    ULONG recorded = 0;
    status = Record(pin, data.data(), bytes, &recorded);
    if (!NT_SUCCESS(status)) return status;
    data.resize(recorded - recorded % format.BlockAlign());
    if (base::WriteWavFile(path, format, data) != base::WavStatus::Ok) return STATUS_ACCESS_DENIED;
    return STATUS_SUCCESS;
}

NTSTATUS KsClient::SetState(HANDLE pin, KSSTATE state) {
    const NTSTATUS status = SendState(pin, state);
    if (NT_SUCCESS(status)) {
        std::lock_guard guard(pinsLock_);
        if (state == KSSTATE_RUN) {
            running_.insert(pin);
        } else {
            running_.erase(pin);
            std::erase(pausedForSleep_, pin);
        }
    }
    return status;
}

NTSTATUS KsClient::SendState(HANDLE pin, KSSTATE state) {
    const KSPROPERTY property = MakeProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET);
    ULONG got = 0;
    return Property(pin, &property, sizeof(property), &state, sizeof(state), &got);
}

}  // namespace portcls
