#pragma once
// Playing and recording through a wave filter's streaming pin, as a
// user-mode client of the KS client does: the pin is created with the
// clip's format (the filter must offer it exactly: nothing converts), run,
// and fed or drained with stream buffers of 100 ms, a few queued ahead. The
// position shows the progress; between buffers the client checks that the
// device is still there and whether it was asked to stop, so an unplugged
// headset or a Ctrl-C ends the stream instead of a wait that never returns.
#include <atomic>
#include <functional>

#include "audio_file.h"
#include "ks_device_view.h"

namespace orvhost {

enum class StreamEnd {
    Done,         // every byte played, or the recording is whole
    Stopped,      // the stop flag was raised
    NotRun,       // the pin was made but the driver refused to run it
    DeviceGone,   // the pin refused its state or position: the device left
    DeviceError,  // the pin could not be created, or a buffer failed
};

struct StreamOutcome {
    StreamEnd end = StreamEnd::Done;
    NTSTATUS status = STATUS_SUCCESS;  // the failing call's status
    double seconds = 0;                // of audio moved
};

struct StreamControl {
    const std::atomic<bool>* stop = nullptr;
    // Called after each buffer with the seconds of audio moved so far.
    std::function<void(double seconds)> progress;
    // A play's end, asked once the position has passed the clip's end and
    // the engine's requests in flight after it (so the device has every
    // frame), with the seconds of position since the clip's end: true when
    // the device's output has died away. Without it the play ends there.
    std::function<bool(double secondsPastEnd)> drained;
};

// Plays the whole clip, drained: returns once the position has passed its end
// and the engine's requests in flight after it, and the output has died away.
StreamOutcome PlayClip(portcls::KsClient& client, const FilterView& filter, const AudioClip& clip,
                       const StreamControl& control);
// Records `seconds` of `format` into `clip` (what arrived before a failure
// stays in it).
StreamOutcome RecordClip(portcls::KsClient& client, const FilterView& filter, const PcmFormat& format,
                         double seconds, AudioClip& clip, const StreamControl& control);

// Waits `milliseconds` on the machine's clock (virtual time moves by it).
void WaitOnMachine(ULONG milliseconds);

}  // namespace orvhost
