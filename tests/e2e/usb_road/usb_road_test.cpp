// The whole road from a plugged USB Audio Class 1.0 headset to the KS
// client, over the driver's real USB device object and hardware layer, on
// one emulated machine in virtual time, deterministic and race-hunting
// (tests/fakes/machine_modes.h): the vendor INI seeds the record
// selector once; the topology filter and one wave filter per stream appear;
// volume, mute and input set over KS reach the headset; a knob turned on the
// headset raises the control-change event; a replugged headset gets the KS
// values back, not the INI's; every pool block and IRP comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/adapter/adapter_driver.h"
#include "platform/io/object_manager.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/system_thread.h"
#include "platform/portcls/ks_client.h"
#include "platform/portcls/ks_guids.h"
#include "sim/models.h"
#include "tests/e2e/usb_road/headset_topology.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/ks_road_handles.h"
#include "tests/fakes/machine_modes.h"
#include "tests/fakes/registry_value.h"

namespace usb_road {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The 1.0 headset's record selector (sim/model_uac1_headset.cpp).
constexpr UCHAR kRecordSelector = 6;
// The hardware layer's node of the record selector: its id names the value
// the INI seeds ("Unit14_").
constexpr ULONG kSelectorNodeId = 14;

// The 1.0 headset with a volume step of 0.5 dB on its output, so that
// -6.5 dB reaches it unrounded.
sim::HeadsetModel FineVolumeHeadset() {
    sim::HeadsetModel model = sim::Uac1Headset();
    model.prepare = [prepare = model.prepare](sim::HeadsetDevice& device) {
        if (prepare) prepare(device);
        sim::FeatureControl* volume = device.Audio().Control(kOutputFeature, kVolumeControl);
        if (volume == nullptr) return;
        sim::ControlRange range = volume->range;
        range.res = 128;
        device.Audio().SetRange(kOutputFeature, kVolumeControl, range);
    };
    return model;
}

// Every case in deterministic time and in race-hunting time; the headset is
// read and changed under its lock, as the bus's DPCs use it meanwhile there.
class UsbRoad : public ::testing::TestWithParam<fakes::MachineMode> {
protected:
    UsbRoad() : modeApplied_((GetParam().Apply(machine_), true)) {}

    void SetUp() override {
        // One folder per case and process: the modes' cases run side by side.
        root_ = fs::path(testing::TempDir()) /
                ("usb_road_" + GetParam().Name() + "_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "Windows");
        machine_.Get<kernel::FileSystem>().SetRoot(root_);
    }
    void TearDown() override {
        CloseHandles();
        driver_.Remove();
        clock().Settle();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
        EXPECT_EQ(machine_.Get<kernel::SystemThreads>().Running(), 0u);
        fs::remove_all(root_);
    }
    void CloseHandles() {
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) client_.Close(*it);
        handles_.clear();
    }

    kernel::Clock& clock() { return machine_.Get<kernel::Clock>(); }
    // One control's value, or the record selector's input, read under the
    // headset's lock.
    std::optional<std::int32_t> Value(UCHAR unit, UCHAR control, UCHAR channel) {
        std::lock_guard guard(driver_.Headset()->Lock());
        return driver_.Headset()->Device().Audio().Value(unit, control, channel);
    }
    std::optional<int> Selected() {
        std::lock_guard guard(driver_.Headset()->Lock());
        const auto* selector = driver_.Headset()->Device().Audio().Selector(kRecordSelector);
        return selector != nullptr ? std::optional<int>(selector->current) : std::nullopt;
    }

    // The vendor INI: version 1, this headset's hardware id to profile Road,
    // whose one value puts the record selector on its second input.
    void WriteIni(const sim::HeadsetModel& model) {
        const auto& d = model.deviceDescriptor;
        char id[64];
        std::snprintf(id, sizeof(id), "USB\\VID_%04X&PID_%04X&REV_%04X", d[8] | d[9] << 8, d[10] | d[11] << 8,
                      d[12] | d[13] << 8);
        std::ofstream(root_ / "Windows" / "ORVANTARGB71.INI", std::ios::binary)
            << "[VERSION]\r\nVersion=1\r\n[KOVALT]\r\n"
            << id << " = Road\r\n[Road]\r\nUnit" << kSelectorNodeId << "_ = 2\r\n";
    }

    // The version of the INI last imported, as the driver stored it.
    std::optional<ULONG> IniVersion() {
        const auto value = fakes::ReadRegistryValue(driver_.SettingsKeyPath(), u"IniVersion");
        if (!value || value->bytes.size() != sizeof(ULONG)) return std::nullopt;
        ULONG version = 0;
        std::memcpy(&version, value->bytes.data(), sizeof(version));
        return version;
    }
    HANDLE OpenFilter(const std::u16string& name) { return fakes::OpenFilterNamed(client_, name, handles_); }
    // The KS node index of the last node of `type` on the filter: KS numbers
    // the layer's nodes from its last, so this is the layer's first of that
    // type (the headphone path's, in this headset).
    ULONG LastNode(HANDLE filter, const GUID& type) {
        std::vector<GUID> types;
        EXPECT_EQ(client_.Nodes(filter, types), STATUS_SUCCESS);
        for (ULONG i = static_cast<ULONG>(types.size()); i-- > 0;)
            if (types[i] == type) return i;
        ADD_FAILURE() << "no such node";
        return 0;
    }
    NTSTATUS SetNode(HANDLE filter, ULONG id, ULONG node, LONG channel, LONG value) {
        ULONG returned = 0;
        return client_.NodeProperty(filter, KSPROPSETID_Audio, id, KSPROPERTY_TYPE_SET, node, &channel,
                                    sizeof(channel), &value, sizeof(value), &returned);
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    const bool modeApplied_;  // before anything runs on the machine
    fakes::DriverUnderPnp driver_{machine_};
    portcls::KsClient client_{machine_};
    std::vector<HANDLE> handles_;
    fs::path root_;
};

TEST_P(UsbRoad, FromTheIniToTheHeadsetAndBack) {
    const sim::HeadsetModel model = FineVolumeHeadset();
    WriteIni(model);
    ASSERT_EQ(driver_.PlugHeadset(model), STATUS_SUCCESS);

    // The INI was imported once, and the device's selector is on the seeded input.
    EXPECT_EQ(IniVersion(), std::optional<ULONG>(1));
    EXPECT_EQ(driver_.Filters(), (std::vector<std::u16string>{u"GlobalTopo", u"HPOut00Wave", u"RecIn00Wave"}));
    EXPECT_EQ(Selected(), std::optional<int>(2));

    // The topology filter shows the headset's jacks: the green output jack on
    // the headphones pin (plugged) and on the speakers pin the same output
    // offers (not the selected type: unplugged), the pink microphone jack;
    // each wave filter has its streaming and bridge pins.
    HANDLE topology = OpenFilter(u"GlobalTopo");
    EXPECT_EQ(fakes::JackDescriptions(client_, topology), (std::vector<std::string>{"3/00ff00/1", "3/00ff00/0", "1/ff0080/1"}));
    for (const char16_t* wave : {u"HPOut00Wave", u"RecIn00Wave"}) {
        HANDLE filter = OpenFilter(wave);
        ULONG pins = 0;
        EXPECT_EQ(client_.PinCount(filter, &pins), STATUS_SUCCESS);
        EXPECT_EQ(pins, 2u);  // the streaming pin and the bridge pin
    }

    // Over KS: -6.5 dB on channel 0, mute, and the other input.
    const ULONG volume = LastNode(topology, KSNODETYPE_VOLUME);
    const ULONG mute = LastNode(topology, KSNODETYPE_MUTE);
    const ULONG mux = LastNode(topology, KSNODETYPE_MUX);
    EXPECT_EQ(SetNode(topology, KSPROPERTY_AUDIO_VOLUMELEVEL, volume, 0, -6 * 65536 - 32768), STATUS_SUCCESS);
    EXPECT_EQ(SetNode(topology, KSPROPERTY_AUDIO_MUTE, mute, 0, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(SetNode(topology, KSPROPERTY_AUDIO_MUX_SOURCE, mux, -1, 1), STATUS_SUCCESS);
    EXPECT_EQ(Value(kOutputFeature, kVolumeControl, 1), std::optional<std::int32_t>(-1664));  // 0xF980
    EXPECT_EQ(Value(kOutputFeature, kMuteControl, 0), std::optional<std::int32_t>(1));
    EXPECT_EQ(Selected(), std::optional<int>(1));

    // A knob on the headset: the control-change event on the volume node.
    HANDLE event = nullptr;
    ASSERT_EQ(client_.Process().CreateEvent(NotificationEvent, FALSE, &event), STATUS_SUCCESS);
    KSEVENTDATA data{};
    ASSERT_EQ(client_.EnableEvent(topology, KSEVENTSETID_AudioControlChange, KSEVENT_CONTROL_CHANGE, volume, event,
                                  data),
              STATUS_SUCCESS);
    {
        std::lock_guard guard(driver_.Headset()->Lock());
        driver_.Headset()->Device().ChangeControl(kOutputFeature, kVolumeControl, 1, -2560);
    }
    // The status thread hears of it on the interrupt endpoint, re-reads the
    // unit and raises the event. (In race-hunting time its first sweep over
    // every unit, begun at start, may still be running here and raise the
    // event as well: the driver's level tells the knob's change.)
    const auto level = [&] {
        LONG channel = 0, value = 0;
        ULONG returned = 0;
        EXPECT_EQ(client_.NodeProperty(topology, KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET,
                                       volume, &channel, sizeof(channel), &value, sizeof(value), &returned),
                  STATUS_SUCCESS);
        return value;
    };
    if (GetParam().raceHunting) {
        EXPECT_TRUE(fakes::AdvanceUntil(clock(), [&] { return level() == -10 * 65536; })) << "the knob never arrived";
    } else {
        clock().Advance(50ms);
    }
    EXPECT_TRUE(fakes::AdvanceUntil(clock(), [&] { return KeReadStateEvent(client_.Process().EventOf(event)) == 1; }))
        << "no control-change event";
    EXPECT_EQ(level(), -10 * 65536);
    client_.DisableEvent(topology, data);
    client_.Process().CloseEvent(event);
    CloseHandles();

    // A fresh headset, replugged: the KS values come back, not the INI's.
    driver_.Unplug();
    ASSERT_EQ(driver_.PlugHeadset(FineVolumeHeadset(), fakes::DriverUnderPnp::Port::Same), STATUS_SUCCESS);
    EXPECT_EQ(Value(kOutputFeature, kVolumeControl, 1), std::optional<std::int32_t>(-2560));
    EXPECT_EQ(Value(kOutputFeature, kMuteControl, 0), std::optional<std::int32_t>(1));
    EXPECT_EQ(Selected(), std::optional<int>(1));
}

INSTANTIATE_TEST_SUITE_P(Modes, UsbRoad, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const auto& param) { return param.param.Name(); });

}  // namespace
}  // namespace usb_road
