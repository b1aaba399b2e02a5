// The toy adapter's wave filter: a pin opened at 48 kHz 16-bit stereo
// streams one virtual second of a ramp, and the toy's device plays it byte
// for byte; the physical connection to the topology filter is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "platform/io/object_manager.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/adapter_device.h"
#include "platform/portcls/filter_graph.h"
#include "platform/portcls/ks_client.h"
#include "toy_adapter.h"
#include "toy_wave.h"

namespace portcls {
namespace {

class WaveStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        io::DeviceIdentity identity;
        identity.hardwareIds = {u"ROOT\\TOYAUDIO"};
        pdo_ = pnp().CreateRootDevice(identity);
        ASSERT_EQ(pnp().LoadDriver(u"toyaudio", &toy::DriverEntry, &driver_), STATUS_SUCCESS);
        ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
        const std::vector<std::u16string> links = client_.ListFilters(KSCATEGORY_RENDER);
        ASSERT_EQ(links.size(), 1u);
        ASSERT_EQ(client_.OpenFilter(links[0], &filter_), STATUS_SUCCESS);
    }
    void TearDown() override {
        if (filter_ != nullptr) client_.Close(filter_);
        pnp().SurpriseRemove(pdo_);
        pnp().UnloadDriver(driver_);
        EXPECT_EQ(toy::State().streams, 0u);
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Device), 0);
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }
    io::PnpManager& pnp() { return machine_.Get<io::PnpManager>(); }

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
    EXPECT_EQ(client_.OpenPin(filter_, 0, range.DataRange, &second, nullptr), STATUS_INSUFFICIENT_RESOURCES);

    std::vector<UCHAR> ramp(192000);  // one second: 48000 frames of two 16-bit samples
    for (size_t sample = 0; sample < ramp.size() / 2; ++sample) {
        const auto value = static_cast<USHORT>(sample * 7);
        std::memcpy(&ramp[sample * 2], &value, sizeof(value));
    }
    KSSTREAM_HEADER header{};
    header.Data = ramp.data();
    header.FrameExtent = header.DataUsed = static_cast<ULONG>(ramp.size());
    io::UserProcess::AsyncRequest write;
    ASSERT_EQ(client_.SubmitStream(pin, header, IOCTL_KS_WRITE_STREAM, write), STATUS_PENDING);
    ASSERT_EQ(client_.Run(pin), STATUS_SUCCESS);
    const IO_STATUS_BLOCK result = write.Wait();  // virtual time runs until the port took it all
    EXPECT_EQ(result.Status, STATUS_SUCCESS);
    machine_.Get<kernel::Clock>().Advance(std::chrono::milliseconds(60));  // the last buffer plays out

    const std::vector<UCHAR>& played = toy::State().sink;
    ASSERT_GE(played.size(), ramp.size());
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), played.begin()));
    KSAUDIO_POSITION position{};
    ASSERT_EQ(client_.Position(pin, &position), STATUS_SUCCESS);
    EXPECT_EQ(position.WriteOffset, ramp.size());
    EXPECT_GE(position.PlayOffset, ramp.size() - toy::kToyBufferBytes);
    EXPECT_EQ(client_.Stop(pin), STATUS_SUCCESS);
    EXPECT_EQ(client_.Close(pin), STATUS_SUCCESS);
}

TEST_F(WaveStreamTest, BridgePinReportsItsPhysicalConnection) {
    KSP_PIN request{};
    request.Property.Set = KSPROPSETID_Pin;
    request.Property.Id = KSPROPERTY_PIN_PHYSICALCONNECTION;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.PinId = 1;
    std::vector<UCHAR> value;
    ASSERT_EQ(client_.GetVariable(filter_, &request, sizeof(request), value), STATUS_SUCCESS);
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
    ASSERT_EQ(graph.subdevices.size(), 2u);
    EXPECT_EQ(graph.subdevices[0].name, u"ToyTopo");
    EXPECT_EQ(graph.subdevices[1].nodeTypes, std::vector<GUID>{KSNODETYPE_DAC});
    ASSERT_EQ(graph.physicalConnections.size(), 1u);
    EXPECT_EQ(graph.physicalConnections[0].from, u"ToyWave");
    const std::string text = FormatFilterGraph(graph);
    EXPECT_NE(text.find("filter ToyWave\n"), std::string::npos);
    EXPECT_NE(text.find("physical ToyWave pin 1 -> ToyTopo pin 0\n"), std::string::npos);
    EXPECT_TRUE(FilterGraphOf(pdo_).subdevices.empty());
}

TEST_F(WaveStreamTest, ContentForwardsAreRecorded) {
    DRMFORWARD forward{0, pdo_, nullptr, nullptr};
    EXPECT_EQ(PcForwardContentToDeviceObject(12, nullptr, &forward), STATUS_SUCCESS);
    forward.Flags = 1;
    EXPECT_EQ(PcForwardContentToDeviceObject(13, nullptr, &forward), STATUS_INVALID_PARAMETER);
    const std::vector<ContentForward> all = machine_.Get<ForwardedContent>().All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].contentId, 12u);
    EXPECT_EQ(all[0].forward.DeviceObject, pdo_);
}

}  // namespace
}  // namespace portcls
