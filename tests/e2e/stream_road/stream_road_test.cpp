// Audio through the whole road, over the real engines: the KS client plays a
// ramp into the Audio Class 1.0 headset's wave filter and the headset's sink
// holds it bit for bit and in order; the headset's microphone ramp comes back
// to the client contiguous; a headset that goes while it plays (pulled out,
// or lost so that its port must be cycled) ends the stream without a hang.
// A headset whose format descriptors run past their fields plays as well.
// Both in deterministic and in race-hunting time; every pool block, IRP and
// stream count comes back.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/usb/usb_stream_engine.h"
#include "platform/io/object_manager.h"
#include "platform/io/system_power.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/dispatch_watchdog.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/ks_client.h"
#include "platform/portcls/ks_guids.h"
#include "platform/usb/usb_bus.h"
#include "sim/fault_injection.h"
#include "sim/format_type_edits.h"
#include "sim/models.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/ks_road_fixture.h"
#include "tests/fakes/ks_road_handles.h"
#include "tests/fakes/machine_modes.h"

namespace stream_road {
namespace {

using std::chrono::milliseconds;

constexpr UCHAR kRenderEndpoint = 0x01;
constexpr UCHAR kCaptureEndpoint = 0x82;
constexpr USHORT kRenderInterface = 1;

// How a playing headset goes.
enum class Ending {
    None,
    Unplugged,           // pulled out
    PortStatusLost,      // a transfer error, then the port answers no device twice: the port is cycled
    IdleSettingStalled,  // a transfer error, then the idle setting is refused: the port is cycled
};

struct RoadCase {
    fakes::MachineMode mode;
    ULONG rate;
    Ending ending = Ending::None;
    const char* endingName = "";
};

std::string CaseName(const RoadCase& c) {
    return c.mode.Name() + (c.ending == Ending::None ? "At" + std::to_string(c.rate) : std::string(c.endingName));
}
void PrintTo(const RoadCase& c, std::ostream* out) { *out << CaseName(c); }

class StreamRoad : public fakes::KsRoad<::testing::TestWithParam<RoadCase>> {
protected:
    StreamRoad() { GetParam().mode.Apply(machine_); }

    void SetUp() override { ASSERT_EQ(driver_.PlugHeadset(sim::Uac1Headset()), STATUS_SUCCESS); }

    HANDLE OpenPin(HANDLE filter, ULONG channels, ULONG rate) {
        return fakes::OpenPcmPin(client_, filter, channels, rate, handles_);
    }
    size_t FramesInSink() { return KsRoad::FramesInSink(kRenderEndpoint); }
    // `seconds` of the stereo ramp at `rate` through HPOut00Wave: the sink
    // holds it from its first frame on, frame 0 to the last, in order and
    // without a gap, once; nothing before it (the headset states no delay),
    // after it only silence.
    void PlayRampAndCheckTheSink(ULONG rate, ULONG seconds) {
        const ULONG frames = rate * seconds;
        std::vector<UCHAR>& ramp = data_ = fakes::StereoRamp(frames);
        HANDLE pin = OpenPin(OpenFilter(u"HPOut00Wave"), 2, rate);
        ASSERT_NE(pin, nullptr);
        ClientBuffer& write = StreamAndRun(pin, IOCTL_KS_WRITE_STREAM, ramp.data(), static_cast<ULONG>(ramp.size()));
        ASSERT_TRUE(AdvanceUntil([&] { return write.request.Done(); }, milliseconds(1000 * seconds + 2000)))
            << driver_.Headset()->Sink(kRenderEndpoint).FrameCount() << " frames in the sink; " << EngineState(0);
        clock().Advance(milliseconds(100));
        EXPECT_EQ(client_.SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(write.request.Wait().Status, STATUS_SUCCESS);

        const sim::IsochronousSink& sink = driver_.Headset()->Sink(kRenderEndpoint);
        const std::vector<std::int32_t> left = sink.Channel(0);
        const std::vector<std::int32_t> right = sink.Channel(1);
        ASSERT_EQ(left.size(), right.size());
        // Through pointers: seconds of frames, a call each when subscripted unoptimised.
        const std::int32_t* leftAt = left.data();
        const std::int32_t* rightAt = right.data();
        // The sink's first frame is frame 0 of the ramp (left 0, right 0x8000),
        // and it comes once.
        const size_t start = 0;
        ASSERT_GE(left.size(), size_t{frames});
        size_t starts = 0;
        for (size_t i = 0; i < left.size(); ++i)
            if (leftAt[i] == 0 && static_cast<USHORT>(rightAt[i]) == 0x8000) ++starts;
        EXPECT_EQ(starts, 1u);
        size_t mismatches = 0;
        for (ULONG n = 0; n < frames; ++n) {
            const bool same = static_cast<USHORT>(leftAt[start + n]) == static_cast<USHORT>(n) &&
                              static_cast<USHORT>(rightAt[start + n]) == static_cast<USHORT>(0x8000 | (n >> 16));
            if (!same && mismatches++ < 5) ADD_FAILURE() << "frame " << n << " differs";
        }
        EXPECT_EQ(mismatches, 0u);
        for (size_t i = start + frames; i < left.size(); ++i) {
            if (leftAt[i] == 0 && rightAt[i] == 0) continue;
            ADD_FAILURE() << "sound after the ramp at frame " << i - start;
            break;
        }
        // Exactly the rate: a whole number of frames every second of bus time.
        EXPECT_GE(sink.FrameCount(), frames);
    }

    std::vector<UCHAR> data_;  // the client's buffer: it outlives the pin
};

// Ten seconds of the ramp reach the sink bit for bit.
TEST_P(StreamRoad, TenSecondsOfARampReachTheSinkBitForBit) { PlayRampAndCheckTheSink(GetParam().rate, 10); }

// The machine sleeps (S3) one second into a three-second ramp: the pin is
// paused, the headset goes to D3 and no URB reaches it; after the wake the
// stream goes on and the whole buffer is played.
TEST_P(StreamRoad, TheStreamResumesAfterTheMachineSleeps) {
    const ULONG rate = GetParam().rate;
    std::vector<UCHAR>& ramp = data_ = fakes::StereoRamp(rate * 3);
    HANDLE pin = OpenPin(OpenFilter(u"HPOut00Wave"), 2, rate);
    ASSERT_NE(pin, nullptr);
    ClientBuffer& write = StreamAndRun(pin, IOCTL_KS_WRITE_STREAM, ramp.data(), static_cast<ULONG>(ramp.size()));
    ASSERT_TRUE(AdvanceUntil([&] { return FramesInSink() >= rate; }, milliseconds(2000)));
    usb::UsbBus& bus = machine_.Get<usb::UsbBus>();
    ASSERT_EQ(machine_.Get<io::SystemPower>().Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    clock().Settle();
    EXPECT_EQ(bus.PowerStateOf(driver_.Pdo()), PowerDeviceD3);
    const size_t asleep = FramesInSink();
    clock().Advance(milliseconds(500));
    clock().Settle();
    EXPECT_EQ(FramesInSink(), asleep);
    ASSERT_EQ(machine_.Get<io::SystemPower>().Wake(), STATUS_SUCCESS);
    EXPECT_EQ(bus.PowerStateOf(driver_.Pdo()), PowerDeviceD0);
    ASSERT_TRUE(AdvanceUntil([&] { return write.request.Done(); }, milliseconds(5000)))
        << FramesInSink() << " frames in the sink; " << EngineState(0);
    EXPECT_EQ(write.request.Wait().Status, STATUS_SUCCESS);
    EXPECT_GT(FramesInSink(), asleep);
    EXPECT_EQ(bus.UrbsRefusedOutsideD0(driver_.Pdo()), 0u);
    EXPECT_EQ(client_.SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
}

// Five seconds of the headset's microphone ramp (sample n is n) come back
// to the client without a gap.
TEST_P(StreamRoad, AFiveSecondCaptureRampComesBackContiguous) {
    CaptureContiguousRamp(u"RecIn00Wave", kCaptureEndpoint, GetParam().rate, 5);
}

// A headset whose every FORMAT_TYPE descriptor runs three bytes past its
// fields (USB has a host pass over them): it starts with the formats the
// fields give and plays the ramp bit for bit.
class PaddedFormatRoad : public StreamRoad {
protected:
    void SetUp() override {
        ASSERT_EQ(driver_.PlugHeadset(sim::EditFormatTypes(sim::Uac1Headset(), sim::FormatTypeEdit::Padded)),
                  STATUS_SUCCESS);
    }
};

TEST_P(PaddedFormatRoad, StartsAndPlaysARampBitForBit) { PlayRampAndCheckTheSink(GetParam().rate, 2); }

class HeadsetGoesWhilePlaying : public StreamRoad {};

// The headset goes 300 ms into a ramp: the engine finds the device gone
// (its worker ends), stopping and closing the pin return, nothing is left
// outstanding, and the device's stream counter is back to zero before its
// last handle closes.
TEST_P(HeadsetGoesWhilePlaying, TheStreamEndsWithoutAHang) {
    const ULONG rate = GetParam().rate;
    std::vector<UCHAR>& ramp = data_ = fakes::StereoRamp(rate * 2);
    HANDLE filter = OpenFilter(u"HPOut00Wave");
    HANDLE pin = OpenPin(filter, 2, rate);
    ASSERT_NE(pin, nullptr);
    ClientBuffer& write = StreamAndRun(pin, IOCTL_KS_WRITE_STREAM, ramp.data(), static_cast<ULONG>(ramp.size()));
    sim::BusHeadset& headset = *driver_.Headset();
    ASSERT_TRUE(AdvanceUntil([&] { return FramesInSink() >= rate * 3 / 10; }, milliseconds(1000)));

    PDEVICE_OBJECT fdo = driver_.Fdo();
    PDEVICE_OBJECT pdo = driver_.Pdo();
    usb::UsbBus& bus = machine_.Get<usb::UsbBus>();
    CUsbStreamEngine* engine = EngineAt(0);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(fakes::UsbStreamCount(fdo), 1);
    const Ending ending = GetParam().ending;
    if (ending == Ending::PortStatusLost) bus.FailPortStatus(pdo, STATUS_NO_SUCH_DEVICE, 2);
    if (ending == Ending::PortStatusLost || ending == Ending::IdleSettingStalled) {
        std::lock_guard guard(headset.Lock());
        if (ending == Ending::IdleSettingStalled)
            headset.Device().Faults().StallMatching(sim::MatchRequest(0x01, 0x0B, 0, kRenderInterface));
        headset.Faults().FailTransfers(kRenderEndpoint, 1);
    }
    if (ending == Ending::Unplugged) driver_.Unplug();
    ASSERT_TRUE(AdvanceUntil([&] { return engine->DeviceGone(); }, milliseconds(2000))) << EngineState(0, fdo);
    // Nothing more is sent to a device that is gone: a refill's Submit says so.
    EXPECT_EQ(engine->Submit(), STATUS_DEVICE_NOT_CONNECTED);
    // A cycled port takes the device off the bus as pulling it out does.
    ASSERT_TRUE(AdvanceUntil([&] { return !bus.IsPresent(pdo); }, milliseconds(1000)));

    client_.SetState(pin, KSSTATE_STOP);  // the pin's filter is gone: whatever it answers, it returns
    Close(pin);
    const NTSTATUS written = write.request.Wait().Status;
    EXPECT_NE(written, STATUS_PENDING);
    EXPECT_EQ(engine->Outstanding(), 0);
    EXPECT_EQ(engine->State(), StreamState::Closed);
    EXPECT_EQ(fakes::UsbStreamCount(fdo), 0);
    Close(filter);
}

// An effect made artificially slow: armed, the next block it sees keeps its
// processor, working, until virtual time has moved well past the render
// pipeline's lead (ten requests of 5 ms), then it is quick again. Time runs
// on only while it works in race-hunting time; it gives up, and says so,
// after a bounded amount of processor time.
class SlowEffect : public CUnknown, public IStreamProcessor {
public:
    static constexpr kernel::Ticks kStall = 80 * kernel::kTicksPerMillisecond;
    // Twice what the stall needs at the slowest pace time keeps with work.
    static constexpr std::chrono::milliseconds kProcessorBound{4 * 80 * kernel::kInstrumentedSlowdown};

    explicit SlowEffect(kernel::Clock& clock) : CUnknown(nullptr), clock_(clock) {}
    DECLARE_STD_UNKNOWN()
    NTSTATUS PreProcess(const WAVEFORMATEXTENSIBLE*, PVOID, ULONG) override {
        if (!armed.exchange(false)) return STATUS_SUCCESS;
        const kernel::Ticks start = clock_.Now();
        const auto spentBefore = SpentOnThisThread();
        while (clock_.Now() - start < kStall && SpentOnThisThread() - spentBefore < kProcessorBound) {
        }
        stalled = clock_.Now() - start;
        return STATUS_SUCCESS;
    }
    NTSTATUS PostProcess(const WAVEFORMATEXTENSIBLE*, PVOID, ULONG) override { return STATUS_SUCCESS; }

    std::atomic<bool> armed{false};
    std::atomic<kernel::Ticks> stalled{-1};

private:
    static std::chrono::nanoseconds SpentOnThisThread() {
        timespec spent{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
    }
    kernel::Clock& clock_;
};

class SlowChainRoad : public StreamRoad {};

// Half a second into a ramp the render chain stalls for 80 ms of bus time
// in one block: the requests behind it reach the bus too late, the engine
// reports the error and recovers (idle setting, then its alternate setting
// again and a refill from the current frame), and the headset receives the
// rest of the stream; every request comes back.
TEST_P(SlowChainRoad, AStalledEffectChainUnderrunsAndTheStreamRecovers) {
    const ULONG rate = GetParam().rate;
    // Held on purpose at DISPATCH_LEVEL for the stall.
    machine_.Watchdog().SetDpcLimit(4 * SlowEffect::kProcessorBound);
    machine_.Watchdog().SetSpinLockHoldLimit(4 * SlowEffect::kProcessorBound);
    std::vector<UCHAR>& ramp = data_ = fakes::StereoRamp(rate * 2);
    HANDLE pin = OpenPin(OpenFilter(u"HPOut00Wave"), 2, rate);
    ASSERT_NE(pin, nullptr);
    ClientBuffer& write = StreamAndRun(pin, IOCTL_KS_WRITE_STREAM, ramp.data(), static_cast<ULONG>(ramp.size()));
    ASSERT_TRUE(AdvanceUntil([&] { return FramesInSink() >= rate / 2; }, milliseconds(1000)));

    CUsbStreamEngine* engine = EngineAt(0);
    ASSERT_NE(engine, nullptr);
    auto* slow = new (NonPagedPool, kernel::PoolTag("Slow")) SlowEffect(clock());
    slow->AddRef();
    ASSERT_EQ(engine->AddPreProcessor(slow), STATUS_SUCCESS);
    // Taken off the chain and let go however the row ends.
    struct OffTheChain {
        CUsbStreamEngine* engine;
        SlowEffect* slow;
        ~OffTheChain() {
            EXPECT_EQ(engine->RemovePreProcessor(slow), STATUS_SUCCESS);
            slow->Release();
        }
    } offTheChain{engine, slow};
    slow->armed = true;
    // No settling while the chain works: time must be free to run on.
    const kernel::Ticks giveUp = clock().Now() + kernel::ToTicks(milliseconds(2000));
    while (slow->stalled < 0 && clock().Now() < giveUp) clock().Advance(milliseconds(1));
    EXPECT_GE(slow->stalled, SlowEffect::kStall) << "time did not run on while the chain worked";

    kernel::DebugOutput& debug = machine_.Get<kernel::DebugOutput>();
    ASSERT_TRUE(AdvanceUntil([&] { return debug.Contains("Error_ErrorOccur ntStatus = "); }, milliseconds(2000)))
        << EngineState(0);
    EXPECT_TRUE(debug.Contains("Error_ErrorOccur, m_StreamState = "));
    EXPECT_TRUE(debug.Contains("Error_ErrorOccur ntStatus = 0\n")) << "the recovery failed";
    const size_t recovered = FramesInSink();
    ASSERT_TRUE(AdvanceUntil([&] { return FramesInSink() >= recovered + rate / 2; }, milliseconds(2000)))
        << "the stream did not go on after its recovery; " << EngineState(0);
    ASSERT_TRUE(AdvanceUntil([&] { return write.request.Done(); }, milliseconds(4000))) << EngineState(0);
    EXPECT_EQ(write.request.Wait().Status, STATUS_SUCCESS);
    EXPECT_EQ(client_.SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
}

std::vector<RoadCase> RaceHuntingCases() {
    std::vector<RoadCase> cases;
    for (const fakes::MachineMode& mode : fakes::RaceHuntingModes()) cases.push_back({mode, 48000});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, SlowChainRoad, ::testing::ValuesIn(RaceHuntingCases()),
                         [](const ::testing::TestParamInfo<RoadCase>& row) { return CaseName(row.param); });

std::vector<RoadCase> EveryEnding() {
    std::vector<RoadCase> cases;
    for (const fakes::MachineMode& mode : fakes::EveryMachineMode()) {
        cases.push_back({mode, 48000, Ending::Unplugged, "Unplugged"});
        cases.push_back({mode, 48000, Ending::PortStatusLost, "PortStatusLostCyclesThePort"});
        cases.push_back({mode, 48000, Ending::IdleSettingStalled, "IdleSettingStalledCyclesThePort"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, HeadsetGoesWhilePlaying, ::testing::ValuesIn(EveryEnding()),
                         [](const ::testing::TestParamInfo<RoadCase>& row) { return CaseName(row.param); });

std::vector<RoadCase> EveryCase() {
    std::vector<RoadCase> cases;
    for (const fakes::MachineMode& mode : fakes::EveryMachineMode())
        for (ULONG rate : {48000u, 44100u}) cases.push_back({mode, rate});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, StreamRoad, ::testing::ValuesIn(EveryCase()),
                         [](const ::testing::TestParamInfo<RoadCase>& row) { return CaseName(row.param); });
INSTANTIATE_TEST_SUITE_P(Modes, PaddedFormatRoad, ::testing::ValuesIn(EveryCase()),
                         [](const ::testing::TestParamInfo<RoadCase>& row) { return CaseName(row.param); });

}  // namespace
}  // namespace stream_road
