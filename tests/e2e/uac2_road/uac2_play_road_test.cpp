// The 2.0 headset's render road, over the real engines: ten seconds of a
// ramp at 96 kHz 24-bit, then at 48 kHz 16-bit, from the KS client into the
// headset, while its crystal drifts from -500 to +500 ppm. Each open sets
// the clock before it selects the setting; the sink holds every frame once
// and in order; the render engine's pacing follows the feedback endpoint
// closely enough that the device's own buffer never runs dry or over 2 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/io/object_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/ks_client.h"
#include "sim/models.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/ks_road_handles.h"

namespace uac2_road {
namespace {

using std::chrono::milliseconds;

constexpr UCHAR kRenderEndpoint = 0x01, kFeedbackEndpoint = 0x81, kClock = 10;
constexpr USHORT kRenderInterface = 1;

struct PlayFormat {
    ULONG rate;
    ULONG bits;
    UCHAR alternate;
};

// Frame n carries n's low bits on the left and its high bits, marked by the
// top bit, on the right, each in the format's sample width: every frame of
// ten seconds differs from every other and from silence.
std::uint32_t LeftOf(ULONG n, ULONG bytesPerSample) { return n & ((1u << (8 * bytesPerSample)) - 1); }
std::uint32_t RightOf(ULONG n, ULONG bytesPerSample) {
    return (1u << (8 * bytesPerSample - 1)) | (n >> (8 * bytesPerSample));
}
std::vector<UCHAR> StereoRamp(ULONG frames, ULONG bytesPerSample) {
    std::vector<UCHAR> ramp(size_t{frames} * 2 * bytesPerSample);
    for (ULONG n = 0; n < frames; ++n) {
        const ULONG samples[2] = {LeftOf(n, bytesPerSample), RightOf(n, bytesPerSample)};
        for (ULONG c = 0; c < 2; ++c)
            for (ULONG b = 0; b < bytesPerSample; ++b)
                ramp[(size_t{n} * 2 + c) * bytesPerSample + b] = static_cast<UCHAR>(samples[c] >> (8 * b));
    }
    return ramp;
}

class Uac2PlayRoad : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(driver_.PlugHeadset(sim::Uac2Headset()), STATUS_SUCCESS); }
    void TearDown() override {
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) client_.Close(*it);
        handles_.clear();
        driver_.Remove();
        clock().Settle();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }
    kernel::Clock& clock() { return machine_.Get<kernel::Clock>(); }

    template <typename Condition>
    bool AdvanceUntil(Condition done, milliseconds limit) {
        const kernel::Ticks giveUp = clock().Now() + kernel::ToTicks(limit);
        while (!done()) {
            if (clock().Now() > giveUp) return false;
            clock().Advance(milliseconds(1));
            clock().Settle();
        }
        return true;
    }

    // Plays `ramp` through a fresh pin; the filter and pin are closed after.
    void Play(const PlayFormat& format, std::vector<UCHAR>& ramp) {
        HANDLE filter = fakes::OpenFilterNamed(client_, u"HPOut00Wave", handles_);
        ASSERT_NE(filter, nullptr);
        HANDLE pin = fakes::OpenPcmPin(client_, filter, 2, format.rate, handles_, format.bits);
        ASSERT_NE(pin, nullptr);
        KSSTREAM_HEADER header{};
        header.Data = ramp.data();
        header.FrameExtent = header.DataUsed = static_cast<ULONG>(ramp.size());
        io::UserProcess::AsyncRequest write;
        ASSERT_EQ(client_.SubmitStream(pin, header, IOCTL_KS_WRITE_STREAM, write), STATUS_PENDING);
        ASSERT_EQ(client_.Run(pin), STATUS_SUCCESS);
        ASSERT_TRUE(AdvanceUntil([&] { return write.Done(); }, milliseconds(12000)));
        clock().Advance(milliseconds(100));
        EXPECT_EQ(client_.SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(write.Wait().Status, STATUS_SUCCESS);
        for (HANDLE handle : {pin, filter}) {
            EXPECT_EQ(client_.Close(handle), STATUS_SUCCESS);
            std::erase(handles_, handle);
        }
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    fakes::DriverUnderPnp driver_{machine_};
    portcls::KsClient client_{machine_};
    std::vector<HANDLE> handles_;
};

TEST_F(Uac2PlayRoad, TenSecondsAtEachFormatUnderADriftingCrystal) {
    const PlayFormat formats[] = {{96000, 24, 2}, {48000, 16, 1}};
    sim::BusHeadset& headset = *driver_.Headset();
    for (const PlayFormat& format : formats) {
        SCOPED_TRACE(std::to_string(format.rate) + " Hz, " + std::to_string(format.bits) + " bits");
        const ULONG bytesPerSample = format.bits / 8;
        const ULONG frames = format.rate * 10;
        std::vector<UCHAR> ramp = StereoRamp(frames, bytesPerSample);
        {
            std::lock_guard guard(headset.Lock());
            headset.Sink(kRenderEndpoint).Clear();
            headset.Device().ClearRequestLog();
            headset.Feedback(kFeedbackEndpoint).SetDrift(-500);
            headset.Feedback(kFeedbackEndpoint).SetDriftRate(100);  // +500 ppm ten seconds on
        }
        Play(format, ramp);
        std::lock_guard guard(headset.Lock());

        // The clock's 4-byte CUR, then the setting.
        const auto& log = headset.Device().RequestLog();
        const auto clockSet = std::find_if(log.begin(), log.end(), [&](const auto& r) {
            return r.setup.bmRequestType == 0x21 && r.setup.bRequest == 0x01 && r.setup.wValue == 0x0100 &&
                   r.setup.wIndex == (kClock << 8) && r.data.size() == 4;
        });
        const auto selected = std::find_if(log.begin(), log.end(), [&](const auto& r) {
            return r.setup.bmRequestType == 0x01 && r.setup.bRequest == 0x0B &&
                   r.setup.wValue == format.alternate && r.setup.wIndex == kRenderInterface;
        });
        ASSERT_NE(clockSet, log.end());
        ASSERT_NE(selected, log.end());
        EXPECT_LT(clockSet - log.begin(), selected - log.begin());
        ULONG rate = 0;
        std::memcpy(&rate, clockSet->data.data(), 4);
        EXPECT_EQ(rate, format.rate);

        // Every frame once, in order, from the ramp's first frame on.
        const sim::IsochronousSink& sink = headset.Sink(kRenderEndpoint);
        const std::vector<std::int32_t> left = sink.Channel(0), right = sink.Channel(1);
        const std::uint32_t mask = (1u << (8 * bytesPerSample)) - 1;
        const auto frameIs = [&](size_t at, ULONG n) {
            return (static_cast<std::uint32_t>(left[at]) & mask) == LeftOf(n, bytesPerSample) &&
                   (static_cast<std::uint32_t>(right[at]) & mask) == RightOf(n, bytesPerSample);
        };
        size_t start = 0, starts = 0;
        for (size_t i = 0; i < left.size(); ++i)
            if (frameIs(i, 0) && starts++ == 0) start = i;
        ASSERT_EQ(starts, 1u);
        ASSERT_GE(left.size() - start, size_t{frames});
        size_t mismatches = 0;
        for (ULONG n = 0; n < frames; ++n)
            if (!frameIs(start + n, n) && mismatches++ < 5)
                ADD_FAILURE() << "frame " << n << " differs: " << std::hex << (left[start + n] & mask) << " "
                              << (right[start + n] & mask) << ", before it " << (left[start + n - 1] & mask)
                              << ", after it " << (left[start + n + 1] & mask);
        EXPECT_EQ(mismatches, 0u);

        // The device played all of it without running dry or over 2 ms.
        const sim::IsochronousSink::Fill& fill = sink.DeviceFill();
        ASSERT_TRUE(fill.playing);
        EXPECT_GE(fill.lowestMs, 0);
        EXPECT_LE(fill.highestMs, 2);
        EXPECT_NEAR(headset.Feedback(kFeedbackEndpoint).Drift(), 500, 50);
    }
}

}  // namespace
}  // namespace uac2_road
