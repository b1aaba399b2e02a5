// The toy adapter's wave filter: a pin opened at 48 kHz 16-bit stereo
// streams one virtual second of a ramp, and the toy's device plays it byte
// for byte; the physical connection to the topology filter is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/io/object_manager.h"
#include "platform/io/pnp_manager.h"
#include "platform/io/system_power.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/adapter_device.h"
#include "platform/portcls/filter_graph.h"
#include "platform/portcls/ks_client.h"
#include "tests/fakes/first_call_gate.h"
#include "tests/fakes/machine_modes.h"
#include "toy_adapter.h"
#include "toy_wave.h"

namespace portcls {
namespace {

// Runs the toy adapter on a simulated machine and drives its wave filter as a client program
// would. SetUp starts the device and opens the one render filter; the tests open pins on it,
// submit buffers, run the pins and compare the toy's sink or the captured bytes with a ramp. Time
// is virtual, so it moves when a test advances the clock or waits for a request. TearDown removes
// the device and then demands that no stream, pool block, device or request is left, which makes
// each test a leak check as well.
class WaveStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Applied before the device exists, so the driver's start already runs in that mode.
        // Mode() is virtual and is called here rather than in a constructor, where an override in
        // a derived fixture would not be reached.
        Mode().Apply(machine_);
        io::DeviceIdentity identity;
        identity.hardwareIds = {u"ROOT\\TOYAUDIO"};
        pdo_ = pnp().CreateRootDevice(identity);
        ASSERT_EQ(pnp().LoadDriver(u"toyaudio", &toy::DriverEntry, &driver_), STATUS_SUCCESS);
        ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
        const std::vector<std::u16string> links = client_.ListFilters(KSCATEGORY_RENDER);
        // Exactly one link is expected, because only the wave filter lists itself as a render
        // filter.
        ASSERT_EQ(links.size(), 1u);
        ASSERT_EQ(client_.OpenFilter(links[0], &filter_), STATUS_SUCCESS);
    }
    void TearDown() override {
        // The filter is closed before the device goes, and the driver is unloaded last; the
        // ledgers below are read only after all three, when nothing may be left alive.
        if (filter_ != nullptr) client_.Close(filter_);
        pnp().SurpriseRemove(pdo_);
        pnp().UnloadDriver(driver_);
        EXPECT_EQ(toy::State().streams, 0u);
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Device), 0);
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }
    virtual fakes::MachineMode Mode() const { return {}; }
    io::PnpManager& pnp() { return machine_.Get<io::PnpManager>(); }
    // What a driver does when a restart of it fails: its wave subdevice goes
    // while a program may hold its filter open.
    void UnregisterWave() {
        PVOID unregister = nullptr;
        ASSERT_NE(toy::State().wave, nullptr);
        // State().wave holds no reference, so the port would otherwise live only by its
        // registration. The interface obtained here carries a reference that keeps the port alive
        // through the call that ends the registration.
        ASSERT_EQ(toy::State().wave->QueryInterface(IID_IUnregisterSubdevice, &unregister), STATUS_SUCCESS);
        EXPECT_EQ(static_cast<PUNREGISTERSUBDEVICE>(unregister)->UnregisterSubdevice(toy::State().fdo,
                                                                                     toy::State().wave),
                  STATUS_SUCCESS);
        static_cast<PUNREGISTERSUBDEVICE>(unregister)->Release();
    }
    // The format the render pin takes, asked while the subdevice stands.
    std::vector<UCHAR> RenderFormat() {
        const KSDATARANGE_AUDIO range = toy::StereoRange();
        std::vector<UCHAR> format;
        HANDLE pin = nullptr;
        EXPECT_EQ(client_.OpenPin(filter_, toy::kRenderPin, range.DataRange, &pin, &format), STATUS_SUCCESS);
        // The pin allows one instance at a time, so it must be closed again or the caller's own
        // create would be refused for that reason.
        if (pin != nullptr) {
            EXPECT_EQ(client_.Close(pin), STATUS_SUCCESS);
        }
        return format;
    }
    HANDLE OpenStereoPin(ULONG pinId) {
        const KSDATARANGE_AUDIO range = toy::StereoRange();
        HANDLE pin = nullptr;
        EXPECT_EQ(client_.OpenPin(filter_, pinId, range.DataRange, &pin, nullptr), STATUS_SUCCESS);
        return pin;
    }
    // Builds the bytes that RampSample yields from sample 0 on, which is also what a fresh capture
    // stream records. Samples 0, 1 and 2 are 0, 7 and 14; sample 9363 wraps to 5, as 9363 * 7 is
    // 65541. An odd byte count leaves the last byte zero.
    static std::vector<UCHAR> Ramp(size_t bytes) {
        std::vector<UCHAR> ramp(bytes);
        for (size_t sample = 0; sample < bytes / 2; ++sample) {
            const USHORT value = toy::RampSample(sample);
            std::memcpy(&ramp[sample * 2], &value, sizeof(value));
        }
        return ramp;
    }

    // The order matters: scope_ and client_ are built on machine_, and members are destroyed in
    // reverse, so the machine outlives both.
    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    KsClient client_{machine_};
    PDEVICE_OBJECT pdo_ = nullptr;
    PDRIVER_OBJECT driver_ = nullptr;
    HANDLE filter_ = nullptr;
};

TEST_F(WaveStreamTest, OneSecondOfARampArrivesByteForByte) {
    const KSDATARANGE_AUDIO range = toy::StereoRange();
    HANDLE pin = nullptr;
    std::vector<UCHAR> format;
    ASSERT_EQ(client_.OpenPin(filter_, 0, range.DataRange, &pin, &format), STATUS_SUCCESS);
    ASSERT_EQ(format.size(), sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE));
    HANDLE second = nullptr;
    // The pin table allows a single instance of the render pin, so a second open fails while the
    // first stands.
    EXPECT_EQ(client_.OpenPin(filter_, 0, range.DataRange, &second, nullptr), STATUS_INSUFFICIENT_RESOURCES);

    const std::vector<UCHAR> ramp = Ramp(192000);  // one second: 48000 frames of two 16-bit samples
    KSSTREAM_HEADER header{};
    header.Data = const_cast<UCHAR*>(ramp.data());
    header.FrameExtent = header.DataUsed = static_cast<ULONG>(ramp.size());
    io::UserProcess::AsyncRequest write;
    // Submitted before the pin runs, so the request must stay pending and the first period played
    // already holds the ramp.
    ASSERT_EQ(client_.SubmitStream(pin, header, IOCTL_KS_WRITE_STREAM, write), STATUS_PENDING);
    ASSERT_EQ(client_.Run(pin), STATUS_SUCCESS);
    const IO_STATUS_BLOCK result = write.Wait();  // virtual time runs until the port took it all
    EXPECT_EQ(result.Status, STATUS_SUCCESS);
    // When the write completes, up to one cyclic buffer, 50 ms, may still be unplayed; 60 ms
    // covers it with one period to spare.
    machine_.Get<kernel::Clock>().Advance(std::chrono::milliseconds(60));  // the last buffer plays out

    const std::vector<UCHAR>& played = toy::State().sink;
    // At least, not exactly: the device goes on playing whole periods after the ramp has ended, so
    // only the first 192000 bytes are compared.
    ASSERT_GE(played.size(), ramp.size());
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), played.begin()));
    KSAUDIO_POSITION position{};
    ASSERT_EQ(client_.Position(pin, &position), STATUS_SUCCESS);
    EXPECT_EQ(position.WriteOffset, ramp.size());
    // The play position may trail the written bytes by at most one cyclic buffer, here 192000 -
    // 9600 = 182400.
    EXPECT_GE(position.PlayOffset, ramp.size() - toy::kToyBufferBytes);
    EXPECT_EQ(client_.Stop(pin), STATUS_SUCCESS);
    EXPECT_EQ(client_.Close(pin), STATUS_SUCCESS);
}

// A program that kept its filter open while the driver unregistered its
// subdevice (as a driver does when a restart of it fails) gets a refusal for
// a new pin, not a port without a miniport to describe it.
TEST_F(WaveStreamTest, AFilterLeftOpenAfterItsSubdeviceWentAwayMakesNoPins) {
    // The create that follows races the unregistration, not the question.
    const std::vector<UCHAR> format = RenderFormat();
    ASSERT_FALSE(format.empty());
    // From here on the filter handle outlives its subdevice. TearDown still closes it, so the leak
    // checks cover this path too.
    UnregisterWave();
    HANDLE pin = nullptr;
    EXPECT_EQ(client_.CreatePin(filter_, 0, *reinterpret_cast<const KSDATAFORMAT*>(format.data()), &pin),
              STATUS_DEVICE_REMOVED);
    EXPECT_EQ(pin, nullptr);
}

// A request already inside the wave miniport when the driver unregisters
// the subdevice on another thread keeps the miniport, and with it the filter
// description the port reads, until the request ends; then it is refused.
// The gate holds the request in that window on every run.
struct RequestHeldInTheMiniport {
    // Becomes the end of the generated test name, so it may hold only letters and digits.
    const char* name;
    bool formatQuestion;  // held in DataRangeIntersection; else in NewStream, making the pin
};
constexpr RequestHeldInTheMiniport kRequestsHeldInTheMiniport[] = {
    {"PinCreate", false},
    {"FormatQuestion", true},
};

class SubdeviceGoneMidRequest
    : public WaveStreamTest,
      public ::testing::WithParamInterface<std::tuple<fakes::MachineMode, RequestHeldInTheMiniport>> {
protected:
    // Takes the mode from the test parameter, so each row runs once under every race-hunting mode.
    fakes::MachineMode Mode() const override { return std::get<0>(GetParam()); }
};

TEST_P(SubdeviceGoneMidRequest, TheRequestKeepsTheMiniportUntilItEndsAndIsRefused) {
    const RequestHeldInTheMiniport& row = std::get<1>(GetParam());
    // A create needs its format beforehand. It is fetched before the hook is set, because the
    // format question also calls the hook and would use up the gate on this thread, with nobody to
    // release it.
    const std::vector<UCHAR> format = row.formatQuestion ? std::vector<UCHAR>{} : RenderFormat();
    ASSERT_TRUE(row.formatQuestion || !format.empty());
    fakes::FirstCallGate gate;
    toy::State().waveMiniportCall = [&gate] { gate.Hold(); };
    NTSTATUS status = STATUS_PENDING;
    HANDLE pin = nullptr;
    // The request runs on its own thread, as the gate blocks it inside the miniport while this
    // thread unregisters the subdevice. Status and pin are written there and read only after the
    // join.
    std::thread request([&] {
        const KSDATARANGE_AUDIO range = toy::StereoRange();
        status = row.formatQuestion
                     ? client_.OpenPin(filter_, toy::kRenderPin, range.DataRange, &pin, nullptr)
                     : client_.CreatePin(filter_, toy::kRenderPin, *reinterpret_cast<const KSDATAFORMAT*>(format.data()),
                                         &pin);
    });
    const bool held = gate.WaitHeld();
    if (held) UnregisterWave();
    // Released and joined even when the request never reached the gate. An assertion failing
    // before the join would leave the test with a joinable thread, and destroying that ends the
    // whole program.
    gate.Release();
    request.join();
    // The hook refers to the local gate, so it must go before the gate does.
    toy::State().waveMiniportCall = nullptr;
    ASSERT_TRUE(held);
    EXPECT_EQ(status, STATUS_DEVICE_REMOVED);
    EXPECT_EQ(pin, nullptr);
}

INSTANTIATE_TEST_SUITE_P(RaceHunting, SubdeviceGoneMidRequest,
                         ::testing::Combine(::testing::ValuesIn(fakes::RaceHuntingModes()),
                                            ::testing::ValuesIn(kRequestsHeldInTheMiniport)),
                         [](const auto& param) {
                             // Joins the mode's name and the row's name, which together have to be
                             // unique in the suite.
                             return std::get<0>(param.param).Name() + std::get<1>(param.param).name;
                         });

TEST_F(WaveStreamTest, CapturePinCollectsOneSecondOfTheRampByteForByte) {
    HANDLE pin = OpenStereoPin(toy::kCapturePin);
    ASSERT_NE(pin, nullptr);
    std::vector<UCHAR> captured(192000);
    const kernel::Ticks start = machine_.Get<kernel::Clock>().Now();
    ULONG recorded = 0;
    ASSERT_EQ(client_.Record(pin, captured.data(), static_cast<ULONG>(captured.size()), &recorded), STATUS_SUCCESS);
    EXPECT_EQ(recorded, captured.size());
    EXPECT_EQ(captured, Ramp(captured.size()));
    // The clock counts 100 ns units. The data fills 100 periods of 1920 bytes and the first tick
    // comes 10 ms after the start, so the hundredth falls at exactly one second.
    EXPECT_EQ(machine_.Get<kernel::Clock>().Now() - start, 10'000'000);  // one second at the device's pace
    // A capture pin takes no writes.
    KSSTREAM_HEADER header{};
    io::UserProcess::AsyncRequest write;
    EXPECT_EQ(client_.SubmitStream(pin, header, IOCTL_KS_WRITE_STREAM, write), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(client_.Stop(pin), STATUS_SUCCESS);
    EXPECT_EQ(client_.Close(pin), STATUS_SUCCESS);
}

// Both streams' devices notify at the same instants; neither service may be lost.
TEST_F(WaveStreamTest, RenderAndCaptureRunTogether) {
    HANDLE render = OpenStereoPin(toy::kRenderPin);
    HANDLE capture = OpenStereoPin(toy::kCapturePin);
    const std::vector<UCHAR> ramp = Ramp(96000);
    std::vector<UCHAR> captured(ramp.size());
    KSSTREAM_HEADER write{}, read{};
    write.Data = const_cast<UCHAR*>(ramp.data());
    write.FrameExtent = write.DataUsed = static_cast<ULONG>(ramp.size());
    read.Data = captured.data();
    // DataUsed stays zero on a read: FrameExtent gives the room, and the pin is to fill it.
    read.FrameExtent = static_cast<ULONG>(captured.size());
    io::UserProcess::AsyncRequest written, filled;
    ASSERT_EQ(client_.SubmitStream(render, write, IOCTL_KS_WRITE_STREAM, written), STATUS_PENDING);
    ASSERT_EQ(client_.SubmitStream(capture, read, IOCTL_KS_READ_STREAM, filled), STATUS_PENDING);
    // Both pins are started before either request is waited for, so the two timers tick in step
    // from the start. Each has 50 periods to move.
    ASSERT_EQ(client_.Run(render), STATUS_SUCCESS);
    ASSERT_EQ(client_.Run(capture), STATUS_SUCCESS);
    EXPECT_EQ(filled.Wait().Status, STATUS_SUCCESS);
    EXPECT_EQ(written.Wait().Status, STATUS_SUCCESS);
    machine_.Get<kernel::Clock>().Advance(std::chrono::milliseconds(60));
    EXPECT_EQ(captured, ramp);
    ASSERT_GE(toy::State().sink.size(), ramp.size());
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), toy::State().sink.begin()));
    for (HANDLE pin : {render, capture}) {
        EXPECT_EQ(client_.Stop(pin), STATUS_SUCCESS);
        EXPECT_EQ(client_.Close(pin), STATUS_SUCCESS);
    }
}

// The KS client stands for the audio stack: the machine's sleep pauses its
// running pin (the device plays nothing meanwhile) and the wake runs it
// again, losing nothing of the stream; the miniports heard D3, then D0.
TEST_F(WaveStreamTest, TheMachinesSleepPausesRunningPinsAndItsWakeRunsThemAgain) {
    HANDLE pin = OpenStereoPin(toy::kRenderPin);
    const std::vector<UCHAR> ramp = Ramp(96000);  // half a second
    KSSTREAM_HEADER write{};
    write.Data = const_cast<UCHAR*>(ramp.data());
    write.FrameExtent = write.DataUsed = static_cast<ULONG>(ramp.size());
    io::UserProcess::AsyncRequest written;
    ASSERT_EQ(client_.SubmitStream(pin, write, IOCTL_KS_WRITE_STREAM, written), STATUS_PENDING);
    ASSERT_EQ(client_.Run(pin), STATUS_SUCCESS);
    kernel::Clock& clock = machine_.Get<kernel::Clock>();
    // Ten periods, about 19200 of the 96000 bytes, so the sleep falls in the middle of the stream.
    clock.Advance(std::chrono::milliseconds(100));
    // The list may already hold calls from the device's start; the count marks where those of this
    // sleep and wake begin.
    const size_t notified = toy::State().powerNotified.size();
    ASSERT_EQ(machine_.Get<io::SystemPower>().Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    const size_t played = toy::State().sink.size();
    EXPECT_GT(played, 0u);
    // A timer still running would add 30 periods to the sink in this time.
    clock.Advance(std::chrono::milliseconds(300));
    EXPECT_EQ(toy::State().sink.size(), played);
    // Starts as RUN, so a property call that wrote nothing would fail the comparison below.
    KSSTATE state = KSSTATE_RUN;
    const KSPROPERTY property{{{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET}}};
    ULONG got = 0;
    ASSERT_EQ(client_.Property(pin, &property, sizeof(property), &state, sizeof(state), &got), STATUS_SUCCESS);
    EXPECT_EQ(state, KSSTATE_PAUSE);
    ASSERT_EQ(machine_.Get<io::SystemPower>().Wake(), STATUS_SUCCESS);
    // The test never calls Run again, so the write can only complete if the wake itself restarted
    // the pin. The bytes match because the toy stream keeps its position over a pause.
    EXPECT_EQ(written.Wait().Status, STATUS_SUCCESS);
    clock.Advance(std::chrono::milliseconds(60));
    ASSERT_GE(toy::State().sink.size(), ramp.size());
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), toy::State().sink.begin()));
    EXPECT_EQ(std::vector<DEVICE_POWER_STATE>(toy::State().powerNotified.begin() + notified,
                                              toy::State().powerNotified.end()),
              (std::vector<DEVICE_POWER_STATE>{PowerDeviceD3, PowerDeviceD0}));
    EXPECT_EQ(client_.Stop(pin), STATUS_SUCCESS);
    EXPECT_EQ(client_.Close(pin), STATUS_SUCCESS);
}

TEST_F(WaveStreamTest, WavFilesFeedTheRenderPinAndCollectTheCapturePin) {
    const std::string played = ::testing::TempDir() + "wave_stream_test_played.wav";
    const std::string recorded = ::testing::TempDir() + "wave_stream_test_recorded.wav";
    const std::vector<UCHAR> ramp = Ramp(96000);
    ASSERT_EQ(base::WriteWavFile(played, {2, 48000, 16}, ramp), base::WavStatus::Ok);

    HANDLE render = OpenStereoPin(toy::kRenderPin);
    ASSERT_EQ(client_.PlayWavFile(render, played), STATUS_SUCCESS);
    machine_.Get<kernel::Clock>().Advance(std::chrono::milliseconds(60));
    ASSERT_GE(toy::State().sink.size(), ramp.size());
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), toy::State().sink.begin()));
    EXPECT_EQ(client_.Stop(render), STATUS_SUCCESS);
    EXPECT_EQ(client_.Close(render), STATUS_SUCCESS);

    HANDLE capture = OpenStereoPin(toy::kCapturePin);
    // A frame is 4 bytes, so 3 cannot be recorded. The refusal must also leave the stream
    // untouched: the recording that follows is expected to begin at sample 0 of the ramp.
    EXPECT_EQ(client_.RecordWavFile(capture, 3, recorded), STATUS_INVALID_PARAMETER);  // not whole frames
    ASSERT_EQ(client_.RecordWavFile(capture, static_cast<ULONG>(ramp.size()), recorded), STATUS_SUCCESS);
    base::WavAudio audio;
    ASSERT_EQ(base::ReadWavFile(recorded, audio), base::WavStatus::Ok);
    EXPECT_EQ(audio.format.channels, 2);
    EXPECT_EQ(audio.format.samplesPerSecond, 48000u);
    EXPECT_EQ(audio.data, ramp);
    EXPECT_EQ(client_.Stop(capture), STATUS_SUCCESS);
    EXPECT_EQ(client_.Close(capture), STATUS_SUCCESS);
    std::remove(played.c_str());
    std::remove(recorded.c_str());
}

TEST_F(WaveStreamTest, UnplayableWavFilesAreRefusedBeforeTheyReachThePin) {
    const std::string path = ::testing::TempDir() + "wave_stream_test_bad.wav";
    struct Case {
        const char* name;
        std::vector<UCHAR> file;
        NTSTATUS expected;
        base::WavStatus wav;
    };
    // Two results are kept apart: whether the file parses as a WAV, and whether the pin takes its
    // format. The mono and 44.1 kHz files are well formed, so their WAV status is Ok while the
    // request ends in STATUS_NO_MATCH.
    const Case cases[] = {
        {"garbage", {'n', 'o', 'p', 'e'}, STATUS_INVALID_PARAMETER, base::WavStatus::NotRiffWave},
        {"mono", base::BuildWav({1, 48000, 16}, std::vector<UCHAR>(4)), STATUS_NO_MATCH, base::WavStatus::Ok},
        {"44.1 kHz", base::BuildWav({2, 44100, 16}, std::vector<UCHAR>(4)), STATUS_NO_MATCH, base::WavStatus::Ok},
    };
    HANDLE render = OpenStereoPin(toy::kRenderPin);
    for (const Case& c : cases) {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before it is played. Opening it again truncates what the previous case left.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()),
                                                    static_cast<std::streamsize>(c.file.size()));
        // Starts with a value that none of the cases expects, so the call has to set it.
        base::WavStatus wav = base::WavStatus::CannotOpen;
        EXPECT_EQ(client_.PlayWavFile(render, path, &wav), c.expected) << c.name;
        EXPECT_EQ(wav, c.wav) << c.name;
    }
    std::remove(path.c_str());
    EXPECT_EQ(client_.PlayWavFile(render, path), STATUS_OBJECT_NAME_NOT_FOUND);
    // Even one period of silence would show in the sink, so an empty one proves that the pin never
    // ran for a refused file.
    EXPECT_TRUE(toy::State().sink.empty());
    EXPECT_EQ(client_.Close(render), STATUS_SUCCESS);
}

TEST_F(WaveStreamTest, BridgePinReportsItsPhysicalConnection) {
    KSP_PIN request{};
    request.Property.Set = KSPROPSETID_Pin;
    request.Property.Id = KSPROPERTY_PIN_PHYSICALCONNECTION;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    // The bridge pin of the wave filter, the only one with a wire to another filter; pin 0 below
    // has none and gets STATUS_NOT_FOUND.
    request.PinId = 1;
    std::vector<UCHAR> value;
    ASSERT_EQ(client_.GetVariable(filter_, &request, sizeof(request), value), STATUS_SUCCESS);
    // The answer starts with two ULONGs, the total size and the pin at the other end; the link
    // name follows at byte 8 as UTF-16 text.
    ULONG header[2];
    std::memcpy(header, value.data(), sizeof(header));
    EXPECT_EQ(header[0], value.size());
    EXPECT_EQ(header[1], 0u);  // the topology filter's input pin
    const std::u16string link(reinterpret_cast<const char16_t*>(value.data() + 8));
    EXPECT_TRUE(link.ends_with(u"\\ToyTopo"));
    request.PinId = 0;
    EXPECT_EQ(client_.GetVariable(filter_, &request, sizeof(request), value), STATUS_NOT_FOUND);
}

TEST_F(WaveStreamTest, FilterGraphListsSubdevicesAndThePhysicalConnection) {
    const FilterGraph graph = FilterGraphOf(toy::State().fdo);
    // The topology filter is expected first and the wave filter second, and the checks below rely
    // on that order.
    ASSERT_EQ(graph.subdevices.size(), 2u);
    EXPECT_EQ(graph.subdevices[0].name, u"ToyTopo");
    EXPECT_EQ(graph.subdevices[1].nodeTypes, std::vector<GUID>{KSNODETYPE_DAC});
    ASSERT_EQ(graph.physicalConnections.size(), 1u);
    EXPECT_EQ(graph.physicalConnections[0].from, u"ToyWave");
    const std::string text = FormatFilterGraph(graph);
    EXPECT_NE(text.find("filter ToyWave\n"), std::string::npos);
    EXPECT_NE(text.find("physical ToyWave pin 1 -> ToyTopo pin 0\n"), std::string::npos);
    // Subdevices belong to the adapter's functional device; the bus's device object underneath it
    // has none.
    EXPECT_TRUE(FilterGraphOf(pdo_).subdevices.empty());
}

// A paused pin holds its client's buffers for ever; they carry cancel
// routines, so CancelIo (of the thread that sent them), the end of the
// sending thread (its own buffers only) and the end of the sending process
// take them out with STATUS_CANCELLED.
TEST_F(WaveStreamTest, HeldBuffersEndByCancelIoAndByTheThreadOrProcessEnding) {
    HANDLE pin = OpenStereoPin(0);
    ASSERT_NE(pin, nullptr);
    // 100 ms of sound, twice the cyclic buffer, so a pin that is not running cannot take in even
    // one of these requests whole.
    std::vector<UCHAR> data(19200, 0x11);
    KSSTREAM_HEADER first{};
    first.Data = data.data();
    first.FrameExtent = first.DataUsed = static_cast<ULONG>(data.size());
    // Each request gets a header of its own, as several are pending at once; all of them point to
    // the same data.
    KSSTREAM_HEADER second = first;
    io::UserProcess::AsyncRequest held;
    io::UserProcess::AsyncRequest other;
    KSSTREAM_HEADER third = first;
    io::UserProcess::AsyncRequest threads;
    ASSERT_EQ(client_.SubmitStream(pin, first, IOCTL_KS_WRITE_STREAM, held), STATUS_PENDING);
    ASSERT_EQ(client_.SubmitStream(pin, second, IOCTL_KS_WRITE_STREAM, other), STATUS_PENDING);
    ASSERT_EQ(client_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    // The thread ends right after submitting, and that alone must cancel its buffer. The two sent
    // from the main thread have to survive it, which is checked on the first of them below.
    std::thread([&] {
        EXPECT_EQ(client_.SubmitStream(pin, third, IOCTL_KS_WRITE_STREAM, threads), STATUS_PENDING);
    }).join();
    EXPECT_EQ(threads.Wait().Status, STATUS_CANCELLED);
    // Long enough for a running pin to play a whole buffer, so a request still pending shows that
    // the pause holds it.
    machine_.Get<kernel::Clock>().Advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(held.Done());
    EXPECT_EQ(client_.Process().CancelIo(pin), STATUS_SUCCESS);
    EXPECT_EQ(held.Wait().Status, STATUS_CANCELLED);
    EXPECT_EQ(other.Wait().Status, STATUS_CANCELLED);
    EXPECT_EQ(client_.Process().CancelIo(pin), STATUS_SUCCESS) << "nothing left to cancel";
    // Has to come before the second client opens the same pin, which allows only one instance.
    client_.Close(pin);

    // Declared outside the block so that its result can still be read after the client that sent
    // it is gone.
    io::UserProcess::AsyncRequest orphan;
    {
        // A second client acts as a second process. It leaves the block with a paused pin and a
        // pending write, and its destruction is what must cancel the write.
        KsClient ending(machine_);
        HANDLE filter = nullptr;
        ASSERT_EQ(ending.OpenFilter(ending.ListFilters(KSCATEGORY_RENDER).at(0), &filter), STATUS_SUCCESS);
        const KSDATARANGE_AUDIO range = toy::StereoRange();
        HANDLE endingPin = nullptr;
        ASSERT_EQ(ending.OpenPin(filter, 0, range.DataRange, &endingPin, nullptr), STATUS_SUCCESS);
        ASSERT_EQ(ending.SubmitStream(endingPin, first, IOCTL_KS_WRITE_STREAM, orphan), STATUS_PENDING);
        ASSERT_EQ(ending.SetState(endingPin, KSSTATE_PAUSE), STATUS_SUCCESS);
    }
    EXPECT_EQ(orphan.Wait().Status, STATUS_CANCELLED);
}

TEST_F(WaveStreamTest, ContentForwardsAreRecorded) {
    DRMFORWARD forward{0, pdo_, nullptr, nullptr};
    EXPECT_EQ(PcForwardContentToDeviceObject(12, nullptr, &forward), STATUS_SUCCESS);
    // The call is refused once the flags are not zero, and a refused call leaves no record: only
    // content id 12 appears in the list below.
    forward.Flags = 1;
    EXPECT_EQ(PcForwardContentToDeviceObject(13, nullptr, &forward), STATUS_INVALID_PARAMETER);
    const std::vector<ContentForward> all = machine_.Get<ForwardedContent>().All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].contentId, 12u);
    EXPECT_EQ(all[0].forward.DeviceObject, pdo_);
}

}  // namespace
}  // namespace portcls
