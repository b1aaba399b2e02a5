#pragma once
// The kernel-streaming client: what Windows' audio stack and any user-mode
// program that opens a filter do. It finds filters by category, reads their
// pins, nodes and connections, gets and sets properties with raw buffers,
// enables events and creates pins, all through handles of one user process
// and the driver's own dispatch routines.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/base/wav_file.h"
#include "platform/io/system_power.h"
#include "platform/io/user_io.h"
#include "platform/portcls/ks_types.h"

namespace portcls {

class KsClient {
public:
    // The client stands for the audio stack when the machine sleeps: its
    // running pins are paused before the sleep and run again after the wake.
    explicit KsClient(kernel::Machine& machine);
    ~KsClient();
    KsClient(const KsClient&) = delete;
    KsClient& operator=(const KsClient&) = delete;

    io::UserProcess& Process() { return process_; }

    // Symbolic links of the enabled filters of a category.
    std::vector<std::u16string> ListFilters(const GUID& category) const;
    NTSTATUS OpenFilter(const std::u16string& symbolicLink, HANDLE* filter);
    NTSTATUS Close(HANDLE handle);

    // A raw IOCTL_KS_PROPERTY: `request` is the KSPROPERTY (or KSNODEPROPERTY,
    // KSP_PIN ...) with whatever instance data follows.
    NTSTATUS Property(HANDLE handle, const void* request, ULONG requestBytes, void* value, ULONG valueBytes,
                      ULONG* returned);
    // A node property with an instance (a channel number, say) after the
    // KSNODEPROPERTY.
    NTSTATUS NodeProperty(HANDLE handle, const GUID& set, ULONG id, ULONG verb, ULONG node, const void* instance,
                          ULONG instanceBytes, void* value, ULONG valueBytes, ULONG* returned);
    // A variable-length GET: asks for the size first, then reads.
    NTSTATUS GetVariable(HANDLE handle, const void* request, ULONG requestBytes, std::vector<UCHAR>& value);

    // The filter's shape.
    NTSTATUS PinCount(HANDLE filter, ULONG* count);
    NTSTATUS PinUlong(HANDLE filter, ULONG id, ULONG pin, ULONG* value);  // DATAFLOW, COMMUNICATION ...
    NTSTATUS Nodes(HANDLE filter, std::vector<GUID>& nodeTypes);
    NTSTATUS Connections(HANDLE filter, std::vector<KSTOPOLOGY_CONNECTION>& connections);
    NTSTATUS Categories(HANDLE filter, std::vector<GUID>& categories);

    // Enables an event on a node (ULONG(-1): on the filter) with an event
    // handle; `data` must stay in place until the event is disabled.
    NTSTATUS EnableEvent(HANDLE filter, const GUID& set, ULONG id, ULONG node, HANDLE event, KSEVENTDATA& data);
    NTSTATUS DisableEvent(HANDLE filter, KSEVENTDATA& data);

    // Creates a pin with a format (KSDATAFORMAT and what follows it).
    NTSTATUS CreatePin(HANDLE filter, ULONG pinId, const KSDATAFORMAT& format, HANDLE* pin);
    // Asks the filter for a format within `range` (KSPROPERTY_PIN_DATAINTERSECTION)
    // and creates the pin with it, as the audio stack opens a stream.
    NTSTATUS OpenPin(HANDLE filter, ULONG pinId, const KSDATARANGE& range, HANDLE* pin,
                     std::vector<UCHAR>* format = nullptr);
    NTSTATUS SetState(HANDLE pin, KSSTATE state);
    // Steps a pin through ACQUIRE and PAUSE to RUN (or back down to STOP).
    NTSTATUS Run(HANDLE pin);
    NTSTATUS Stop(HANDLE pin);
    NTSTATUS Position(HANDLE pin, KSAUDIO_POSITION* position);

    // Queues one stream buffer (render: its DataUsed bytes are played;
    // capture: up to FrameExtent bytes are filled). `header` and the data it
    // points to must stay in place until the request is waited for.
    NTSTATUS SubmitStream(HANDLE pin, KSSTREAM_HEADER& header, ULONG code, io::UserProcess::AsyncRequest& request);

    // Streams at the clock's pace: queues one buffer, runs the pin and waits
    // until the port has taken all of it (render) or filled it (capture). The
    // pin is left running; Stop ends it. Record reports the bytes it got.
    NTSTATUS Play(HANDLE pin, const void* data, ULONG bytes);
    NTSTATUS Record(HANDLE pin, void* data, ULONG bytes, ULONG* recorded);
    // The pin's PCM format (KSPROPERTY_CONNECTION_DATAFORMAT) as a WAV format.
    NTSTATUS PinWavFormat(HANDLE pin, base::WavFormat* format);
    // Plays a RIFF/WAVE file whose format must equal the pin's. A file that
    // cannot be read gives STATUS_OBJECT_NAME_NOT_FOUND, a malformed one
    // STATUS_INVALID_PARAMETER, one of another format STATUS_NO_MATCH;
    // `wavStatus` (optional) tells which fault the file has.
    NTSTATUS PlayWavFile(HANDLE pin, const std::string& path, base::WavStatus* wavStatus = nullptr);
    // Records `bytes` (whole frames) from a capture pin into a WAV file.
    NTSTATUS RecordWavFile(HANDLE pin, ULONG bytes, const std::string& path);

private:
    NTSTATUS StreamOne(HANDLE pin, KSSTREAM_HEADER& header, ULONG code);
    NTSTATUS SendState(HANDLE pin, KSSTATE state);
    void OnSleep(io::SleepPhase phase);

    kernel::Machine& machine_;
    io::UserProcess process_;
    std::mutex pinsLock_;
    std::set<HANDLE> running_;           // pins last set to KSSTATE_RUN
    std::vector<HANDLE> pausedForSleep_;  // those the sleep paused
    int sleepListener_ = 0;
};

}  // namespace portcls
