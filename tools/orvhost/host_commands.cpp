#include "host_commands.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "device_listing.h"
#include "headset_machine.h"
#include "headset_side.h"
#include "ks_device_view.h"
#include "model_table.h"
#include "panel_command.h"
#include "pin_streaming.h"
#include "played_check.h"
#include "signals.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;

constexpr double kDemoPlaySeconds = 10;
constexpr double kDemoRecordSeconds = 5;
constexpr double kProgressFromSeconds = 2;  // shorter runs show no progress
// A play has died away once the headset's output has stayed below one LSB
// this long past the signal's end.
constexpr double kQuietSeconds = 0.02;

// The statuses a run of the host meets most, named as Windows names them.
struct StatusName {
    NTSTATUS status;
    const char* name;
};
const StatusName kStatusNames[] = {
    {STATUS_UNSUCCESSFUL, "STATUS_UNSUCCESSFUL"},
    {STATUS_NOT_IMPLEMENTED, "STATUS_NOT_IMPLEMENTED"},
    {STATUS_INVALID_PARAMETER, "STATUS_INVALID_PARAMETER"},
    {STATUS_INSUFFICIENT_RESOURCES, "STATUS_INSUFFICIENT_RESOURCES"},
    {STATUS_DEVICE_CONFIGURATION_ERROR, "STATUS_DEVICE_CONFIGURATION_ERROR"},
    {STATUS_DEVICE_REMOVED, "STATUS_DEVICE_REMOVED"},
    {STATUS_DEVICE_NOT_CONNECTED, "STATUS_DEVICE_NOT_CONNECTED"},
    {STATUS_NO_MATCH, "STATUS_NO_MATCH"},
};

std::string StatusText(NTSTATUS status) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(status));
    for (const StatusName& row : kStatusNames)
        if (row.status == status) return std::string(row.name) + ", " + text;
    return text;
}

// Everything a command works with: the machine, the plugged headset, the
// KS client and what it read of the driver.
struct Session {
    HeadsetMachine& machine;
    portcls::KsClient client;
    std::vector<FilterView> filters;
    const HostOptions& options;
    const std::atomic<bool>& stop;
};

// The wave filter an endpoint name means, or the first streaming one of
// the direction.
const FilterView* ChooseEndpoint(const Session& session, bool render, std::string& error) {
    for (const FilterView& filter : session.filters) {
        if (filter.StreamingPin() == nullptr || filter.Renders() != render) continue;
        if (!session.options.endpoint || *session.options.endpoint == filter.name) return &filter;
    }
    std::string names;
    for (const FilterView& filter : session.filters)
        if (filter.StreamingPin() != nullptr && filter.Renders() == render) names += (names.empty() ? "" : ", ") + filter.name;
    const char* kind = render ? "render" : "capture";
    error = session.options.endpoint ? "no " + std::string(kind) + " endpoint '" + *session.options.endpoint +
                                           "' (offered: " + (names.empty() ? "none" : names) + ")"
                                     : "the driver exposes no " + std::string(kind) + " endpoint for this headset";
    return nullptr;
}

// Bad input when the endpoint does not offer the format, with what it
// offers: the pin's ranges first, then the engine's own answer, since "up to
// N channels" does not promise every count below N. This host sends what the
// endpoint takes and converts nothing.
bool CheckOffered(Session& session, const FilterView& filter, const PcmFormat& format, std::string& error) {
    const PinView& pin = *filter.StreamingPin();
    bool takes = std::any_of(pin.formats.begin(), pin.formats.end(),
                             [&](const FormatRange& range) { return Offers(range, format); });
    // A filter that cannot be asked leaves the decision to its ranges.
    if (takes && !NT_SUCCESS(TakesFormat(session.client, filter, format, &takes))) takes = true;
    if (takes) return true;
    error = filter.name + " does not offer " + FormatText(format) + "; it offers " +
            FormatsText(TakenFormats(session.client, filter));
    return false;
}

// The format a recording takes when no file decides it: 48 kHz 16-bit where
// the pin's first range allows, its largest channel count.
PcmFormat RecordingFormat(const FilterView& filter) {
    const FormatRange& range = filter.StreamingPin()->formats.front();
    const auto pick = [](ULONG wanted, ULONG low, ULONG high) { return wanted >= low && wanted <= high ? wanted : high; };
    return {range.maxChannels, pick(48000, range.minRate, range.maxRate), pick(16, range.minBits, range.maxBits)};
}

// Progress on stderr for runs of a few seconds or more: a line that updates
// itself on a terminal, else one line per second of audio.
class Progress {
public:
    Progress(const char* verb, double total)
        : verb_(verb), total_(total), shown_(total >= kProgressFromSeconds), terminal_(isatty(STDERR_FILENO) != 0),
          next_(terminal_ ? 0.5 : 1.0) {}
    ~Progress() {
        if (terminal_ && printed_) std::fprintf(stderr, "\r%*s\r", 40, "");
    }
    void operator()(double seconds) {
        if (!shown_ || seconds < next_) return;
        std::fprintf(stderr, terminal_ ? "\r%s: %.1f / %.1f s" : "%s: %.1f / %.1f s\n", verb_, seconds, total_);
        std::fflush(stderr);
        printed_ = true;
        next_ = seconds + (terminal_ ? 0.5 : 1.0);
    }

private:
    const char* verb_;
    double total_;
    bool shown_;
    bool terminal_;
    bool printed_ = false;
    double next_;
};

// The stream's progress callback: shows progress and pulls the headset out
// when --unplug-after says so.
StreamControl MakeControl(Session& session, Progress& progress) {
    StreamControl control{.stop = &session.stop};
    const std::optional<double> unplugAfter = session.options.unplugAfter;
    control.progress = [&session, &progress, unplugAfter](double seconds) {
        progress(seconds);
        if (unplugAfter && seconds >= *unplugAfter && session.machine.Present()) session.machine.Unplug();
    };
    return control;
}

const ModelRow& PluggedModel(const Session& session) {
    return session.options.model.empty() ? DefaultModel() : *FindModel(session.options.model);
}

// When a play of `clip` has died away at the headset: its output has stayed
// below one LSB for a while after the signal's last frame can have come, or
// the longest tail the model's effects can have has passed.
std::function<bool(double)> OutputDrained(Session& session, const AudioClip& clip) {
    const ModelRow& model = PluggedModel(session);
    const ULONG rate = clip.format.rate;
    const uint64_t quiet = static_cast<uint64_t>(kQuietSeconds * rate);
    const uint64_t signalEnd = clip.data.size() / clip.format.BlockBytes() + model.outputDelayFrames;
    const double longest = model.longestTailMs / 1000.0 + kQuietSeconds;
    HeadsetMachine& machine = session.machine;
    return [&machine, quiet, signalEnd, longest](double pastEnd) {
        // Pulled out meanwhile (--unplug-after): the position tells.
        if (pastEnd >= longest || machine.Headset() == nullptr || !machine.Present()) return true;
        const ReceivedTail tail = ReceivedSoFar(*machine.Headset());
        return tail.frames >= signalEnd + quiet && tail.silentFrames >= quiet;
    };
}

// Exit status and message of a stream that did not end well.
int StreamFailure(const char* verb, const StreamOutcome& outcome) {
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.2f", outcome.seconds);
    switch (outcome.end) {
    case StreamEnd::Done: return kExitOk;
    case StreamEnd::Stopped: return Complain(kExitInterrupted, std::string(verb) + " interrupted after " + seconds + " s");
    case StreamEnd::DeviceGone:
        return Complain(kExitDevice, std::string("the headset went away during ") + verb + " (after " + seconds + " s)");
    case StreamEnd::NotRun:
        return Complain(kExitDevice, std::string("cannot ") + verb + ": the driver refused to run the stream (" +
                                         StatusText(outcome.status) + ")");
    case StreamEnd::DeviceError:
        return Complain(kExitDevice, std::string(verb) + " failed after " + seconds + " s (" +
                                         StatusText(outcome.status) + ")");
    }
    return kExitDevice;
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ReportPace(const char* verb, double audioSeconds, double wallSeconds) {
    std::printf("%s %.2f s of audio in %.3f s (%.1fx real time)\n", verb, audioSeconds, wallSeconds,
                wallSeconds > 0 ? audioSeconds / wallSeconds : 0.0);
}

int List(Session& session) {
    const std::vector<HeadsetControlValue> headset = HeadsetControls(*session.machine.Headset());
    const std::string model = session.options.model.empty() ? std::string(DefaultModel().name) : session.options.model;
    const std::string text = session.options.json ? ListingJson(model, session.filters, headset)
                                                  : ListingText(session.filters, headset);
    std::fputs(text.c_str(), stdout);
    return kExitOk;
}

const ControlView* ControlNamed(Session& session, const FilterView** filter, int* code) {
    const ControlView* control = FindControl(session.filters, session.options.arguments[0], filter);
    if (control == nullptr)
        *code = Complain(kExitBadInput, "unknown control '" + session.options.arguments[0] + "' (see orvhost list)");
    return control;
}

int Get(Session& session) {
    const FilterView* filter = nullptr;
    int code = kExitOk;
    const ControlView* control = ControlNamed(session, &filter, &code);
    if (control != nullptr) std::printf("%s\n", ControlText(*control).c_str());
    return code;
}

int Set(Session& session) {
    const FilterView* filter = nullptr;
    int code = kExitOk;
    const ControlView* control = ControlNamed(session, &filter, &code);
    if (control == nullptr) return code;
    const std::string& text = session.options.arguments[1];
    LONG value = 0;
    if (!ParseValue(*control, text, &value))
        return Complain(kExitBadInput, "'" + text + "' is not a value " + control->name + " takes");
    if (control->range && (value < control->range->Bounds.SignedMinimum || value > control->range->Bounds.SignedMaximum))
        return Complain(kExitBadInput, "'" + text + "' is outside " + control->name + "'s range");
    const NTSTATUS status = SetControl(session.client, *filter, *control, value);
    if (!NT_SUCCESS(status))
        return Complain(status == STATUS_INVALID_PARAMETER ? kExitBadInput : kExitDevice,
                        "the driver refused " + control->name + " = " + text + " (" + StatusText(status) + ")");
    const std::string name = control->name;  // the new reading replaces the old views
    session.filters = ReadFilters(session.client);
    if (const ControlView* now = FindControl(session.filters, name, &filter))
        std::printf("%s\n", ControlText(*now).c_str());
    return kExitOk;
}

int Play(Session& session, const AudioClip& clip) {
    std::string error;
    const FilterView* filter = ChooseEndpoint(session, true, error);
    if (filter == nullptr || !CheckOffered(session, *filter, clip.format, error)) return Complain(kExitBadInput, error);
    if (session.options.out && !CheckWritable(*session.options.out, clip.format, error))
        return Complain(kExitBadInput, error);
    ClearReceived(*session.machine.Headset());
    Progress progress("playing", static_cast<double>(clip.data.size()) / clip.format.BlockBytes() / clip.format.rate);
    StreamControl control = MakeControl(session, progress);
    control.drained = OutputDrained(session, clip);
    const auto start = std::chrono::steady_clock::now();
    const StreamOutcome outcome = PlayClip(session.client, *filter, clip, control);
    if (outcome.end != StreamEnd::Done) return StreamFailure("play", outcome);
    ReportPace("played", outcome.seconds, Since(start));
    if (!session.options.out) return kExitOk;
    session.machine.Settle();
    if (!WriteAudioFile(*session.options.out, ReceivedAudio(*session.machine.Headset(), clip.format.rate), error))
        return Complain(kExitBadInput, error);
    return kExitOk;
}

// A recording holds whole frames: one shorter than a frame would be an
// empty file that looks like a recording.
bool CheckLongEnough(double seconds, const PcmFormat& format, std::string& error) {
    if (format.FramesIn(seconds) >= 1) return true;
    char text[64];
    std::snprintf(text, sizeof(text), "%g is shorter than one frame at %u Hz", seconds,
                  static_cast<unsigned>(format.rate));
    error = std::string("--seconds ") + text + "; nothing recorded";
    return false;
}

int Record(Session& session, const std::string& path, const std::optional<AudioClip>& sourceClip) {
    std::string error;
    const FilterView* filter = ChooseEndpoint(session, false, error);
    if (filter == nullptr) return Complain(kExitBadInput, error);
    const PcmFormat format = sourceClip ? sourceClip->format : RecordingFormat(*filter);
    if (!CheckOffered(session, *filter, format, error) || !CheckLongEnough(*session.options.seconds, format, error) ||
        !CheckWritable(path, format, error))
        return Complain(kExitBadInput, error);
    const std::string source = session.options.source.value_or("sine");
    if (sourceClip) SetSource(*session.machine.Headset(), *sourceClip);
    else SetSource(*session.machine.Headset(), source == "ramp" ? sim::Waveform::Ramp : sim::Waveform::Sine);
    AudioClip recorded;
    Progress progress("recording", *session.options.seconds);
    const auto start = std::chrono::steady_clock::now();
    const StreamOutcome outcome =
        RecordClip(session.client, *filter, format, *session.options.seconds, recorded, MakeControl(session, progress));
    if (outcome.end != StreamEnd::Done) return StreamFailure("record", outcome);
    ReportPace("recorded", outcome.seconds, Since(start));
    if (!WriteAudioFile(path, recorded, error)) return Complain(kExitBadInput, error);
    return kExitOk;
}

// The default run: list, play the counting signal, record the ramp, write
// both, check both.
int Demo(Session& session, const fs::path& folder) {
    const ModelRow& model = PluggedModel(session);
    std::printf("Headset %s, driver ORVANTARGB71 loaded through the PnP manager.\n\n", std::string(model.name).c_str());
    std::fputs(ListingText(session.filters, HeadsetControls(*session.machine.Headset())).c_str(), stdout);
    std::string error;
    const FilterView* speaker = ChooseEndpoint(session, true, error);
    const FilterView* microphone = ChooseEndpoint(session, false, error);
    if (speaker == nullptr || microphone == nullptr) return Complain(kExitDevice, error);

    PcmFormat playFormat{2, 48000, 16};
    if (!CheckOffered(session, *speaker, playFormat, error)) playFormat = RecordingFormat(*speaker);
    const AudioClip signal = MainJobSignal(model, playFormat, kDemoPlaySeconds);
    std::printf("\nplay: %.0f s of a counting signal (%s) through %s\n", kDemoPlaySeconds,
                MainJobSignalText(model, playFormat).c_str(), speaker->name.c_str());
    std::fputs(MainJobSignalNote(model, playFormat).c_str(), stdout);
    Progress playing("playing", kDemoPlaySeconds);
    StreamControl playControl = MakeControl(session, playing);
    playControl.drained = OutputDrained(session, signal);
    auto start = std::chrono::steady_clock::now();
    StreamOutcome outcome = PlayClip(session.client, *speaker, signal, playControl);
    if (outcome.end != StreamEnd::Done) return StreamFailure("play", outcome);
    const double playWall = Since(start);
    session.machine.Settle();
    const AudioClip received = ReceivedAudio(*session.machine.Headset(), playFormat.rate);

    const PcmFormat recordFormat = RecordingFormat(*microphone);
    std::printf("record: %.0f s of the headset's ramp (%s) from %s\n", kDemoRecordSeconds,
                FormatText(recordFormat).c_str(), microphone->name.c_str());
    SetSource(*session.machine.Headset(), sim::Waveform::Ramp);
    AudioClip recorded;
    Progress recording("recording", kDemoRecordSeconds);
    start = std::chrono::steady_clock::now();
    outcome = RecordClip(session.client, *microphone, recordFormat, kDemoRecordSeconds, recorded,
                         MakeControl(session, recording));
    if (outcome.end != StreamEnd::Done) return StreamFailure("record", outcome);
    const double recordWall = Since(start);

    const fs::path receivedPath = folder / "demo-received.wav", recordedPath = folder / "demo-recorded.wav";
    if (!WriteAudioFile(receivedPath.string(), received, error) || !WriteAudioFile(recordedPath.string(), recorded, error))
        return Complain(kExitDevice, error);
    const PlayedVerdict played = CheckPlayed(model, EffectsOn(session.filters), signal, received);
    const bool recordMatches = IsContiguousRamp(recorded);
    std::printf("\nwrote %s and %s\n", receivedPath.c_str(), recordedPath.c_str());
    std::printf("played:   %s\n", played.text.c_str());
    std::printf("recorded: %s (the ramp came back without a gap)\n", recordMatches ? "match" : "MISMATCH");
    ReportPace("played", kDemoPlaySeconds, playWall);
    ReportPace("recorded", kDemoRecordSeconds, recordWall);
    return played.matches && recordMatches ? kExitOk : kExitDevice;
}

// Input a command reads before any device is touched.
struct CommandInput {
    std::optional<AudioClip> clip;  // play's file, record's source file
};

int ReadInput(const HostOptions& options, CommandInput& input) {
    std::string error;
    std::optional<std::string> path;
    if (options.command == Command::Play) path = options.arguments[0];
    if (options.command == Command::Record && options.source && *options.source != "sine" && *options.source != "ramp")
        path = *options.source;
    if (!path) return kExitOk;
    input.clip.emplace();
    if (!ReadAudioFile(*path, *input.clip, error)) return Complain(kExitBadInput, error);
    return kExitOk;
}

int RunCommand(Session& session, const CommandInput& input) {
    switch (session.options.command) {
    case Command::List: return List(session);
    case Command::Get: return Get(session);
    case Command::Set: return Set(session);
    case Command::Play: return Play(session, *input.clip);
    case Command::Record: return Record(session, session.options.arguments[0], input.clip);
    case Command::Demo:
        return Demo(session, session.options.stateFolder ? fs::path(*session.options.stateFolder) : fs::path("."));
    case Command::Models:
    case Command::Panel: break;
    }
    return kExitOk;
}

int ListModels() {
    for (const ModelRow& row : orvhost::Models()) {
        const std::string mark = row.driverLacks.empty() ? "" : " [not yet: the driver lacks " + std::string(row.driverLacks) + "]";
        std::printf("%-6s %s%s%s\n", std::string(row.name).c_str(), std::string(row.description).c_str(),
                    &row == &DefaultModel() ? " (default)" : "", mark.c_str());
    }
    return kExitOk;
}

// The commands that plug the headset and talk to the driver.
int RunDriverSide(const HostOptions& options, const std::atomic<bool>& stop, StateFolderLock& lock) {
    CommandInput input;
    if (int code = ReadInput(options, input); code != kExitOk) return code;
    if (int code = HoldStateFolder(options, lock); code != kExitOk) return code;

    MachineSettings settings{.pace = options.realTime ? Pace::RealTime : Pace::AsFastAsPossible,
                             .raceSeed = options.raceSeed};
    if (options.stateFolder) settings.stateFolder = fs::path(*options.stateFolder);
    HeadsetMachine machine(settings);
    if (!machine.StateError().empty())
        return Complain(machine.StateReadOnly() ? kExitDevice : kExitBadInput, machine.StateError());
    const ModelRow& model = options.model.empty() ? DefaultModel() : *FindModel(options.model);
    const NTSTATUS started = machine.Plug(model.make());
    if (started == STATUS_NOT_IMPLEMENTED && !model.driverLacks.empty())
        return Complain(kExitDevice, "the driver cannot run the " + std::string(model.name) + " headset yet: it lacks " +
                                         std::string(model.driverLacks) + " (" + StatusText(started) + ")");
    if (!NT_SUCCESS(started))
        return Complain(kExitDevice, "the driver did not start for the " + std::string(model.name) + " headset (" +
                                         StatusText(started) + ")");
    Session session{machine, portcls::KsClient(machine.Machine()), {}, options, stop};
    session.filters = ReadFilters(session.client);
    const int code = RunCommand(session, input);
    const NTSTATUS saved = machine.SaveState();
    if (!NT_SUCCESS(saved) && code == kExitOk)
        return Complain(kExitDevice, "cannot save the registry into " + *options.stateFolder + " (" + StatusText(saved) + ")");
    return code;
}

}  // namespace

int HoldStateFolder(const HostOptions& options, StateFolderLock& lock, const StateInUse& inUse) {
    if (!options.stateFolder) return kExitOk;
    std::string error;
    switch (lock.Take(*options.stateFolder, error)) {
    case StateFolderLock::Outcome::Held: return kExitOk;
    case StateFolderLock::Outcome::InUse: return inUse ? inUse(error) : Complain(kExitDevice, error);
    case StateFolderLock::Outcome::ReadOnly: return Complain(kExitDevice, error);
    case StateFolderLock::Outcome::Failed: break;
    }
    return Complain(kExitBadInput, error);
}

int RunHost(const HostOptions& options, const std::atomic<bool>& stop) {
    if (options.command == Command::Models) return ListModels();
    // The demo's panel runs on the folder the driver side locked.
    StateFolderLock lock;
    if (options.command == Command::Panel) return RunPanelCommand(options, lock);
    const int code = RunDriverSide(options, stop, lock);
    if (options.command != Command::Demo || code != kExitOk) return code;
    return ShowPanelAfterDemo(options, options.stateFolder ? fs::path(*options.stateFolder) : fs::path("."));
}

}  // namespace orvhost
