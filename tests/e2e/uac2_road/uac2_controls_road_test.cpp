// The 2.0 headset's controls through the whole road, as a user-mode program
// sees them on GlobalTopo: the nodes of its output path (mute, volume, the
// vendor switch, the configuration node, and no clock) and its jacks; a
// volume set over KS reaching the headset's logical channel; a knob turned
// on the headset coming back as one control-change event and the new value;
// and the output switched to speakers, which renames its wave filter, brings
// back the speaker path's own values with their events, and plays.
// Deterministic and race-hunting time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "driver/adapter/node_interfaces.h"
#include "driver/adapter/private_property_sets.h"
#include "platform/kernel/dispatcher.h"
#include "platform/portcls/ks_guids.h"
#include "tests/e2e/uac2_road/uac2_road_fixture.h"

namespace uac2_road {
namespace {

using std::chrono::milliseconds;

constexpr UCHAR kVendorSwitch = 0x90;

class Uac2ControlsRoad : public Uac2Road {
protected:
    void SetUp() override {
        Uac2Road::SetUp();
        topology_ = OpenFilter(u"GlobalTopo");
        ASSERT_NE(topology_, nullptr);
        ASSERT_EQ(client_.Nodes(topology_, types_), STATUS_SUCCESS);
    }

    // What each topology node is: its type, or for a device-specific one
    // the private type it answers.
    std::string NodeKind(ULONG node) {
        const GUID& type = types_[node];
        if (type == KSNODETYPE_MUTE) return "mute";
        if (type == KSNODETYPE_VOLUME) return "volume";
        if (type == KSNODETYPE_MUX) return "mux";
        if (type == KSNODETYPE_SUM) return "sum";
        if (type != KSNODETYPE_DEV_SPECIFIC) return "other";
        GUID named{};
        ULONG channel = 0, returned = 0;
        if (!NT_SUCCESS(client_.NodeProperty(topology_, KSPROPSETID_PrivateNodeType, 1, KSPROPERTY_TYPE_GET, node,
                                             &channel, sizeof(channel), &named, sizeof(named), &returned)))
            return "dev-specific";
        if (named == NODENAME_ChannelConfig) return "configuration";
        if (named == NODENAME_Switch18) return "switch";
        if (named == NODENAME_Switch22) return "switch22";
        if (named == NODENAME_Level8) return "level8";
        return "dev-specific";
    }
    // The last node of `kind`: KS numbers the layer's nodes from its last.
    ULONG LastNode(const std::string& kind) {
        for (ULONG i = static_cast<ULONG>(types_.size()); i-- > 0;)
            if (NodeKind(i) == kind) return i;
        ADD_FAILURE() << "no " << kind << " node";
        return 0;
    }

    NTSTATUS Level(ULONG verb, ULONG node, ULONG channel, LONG* value) {
        ULONG returned = 0;
        return client_.NodeProperty(topology_, KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, verb, node, &channel,
                                    sizeof(channel), value, sizeof(*value), &returned);
    }
    LONG LevelOf(ULONG node, ULONG channel) {
        LONG value = 0;
        EXPECT_EQ(Level(KSPROPERTY_TYPE_GET, node, channel, &value), STATUS_SUCCESS);
        return value;
    }
    NTSTATUS SelectOutput(ULONG node, ULONG type) {
        LONG value = static_cast<LONG>(type);
        ULONG channel = 0, returned = 0;
        return client_.NodeProperty(topology_, KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, KSPROPERTY_TYPE_SET,
                                    node, &channel, sizeof(channel), &value, sizeof(value), &returned);
    }
    // The configuration node's list ({ED76304D}.1) or its current type (.2).
    std::vector<ULONG> ConfigurationList(ULONG node) {
        ULONG words[2 + 8] = {};
        ULONG channel = 0, returned = 0;
        EXPECT_EQ(client_.NodeProperty(topology_, KSPROPSETID_PrivateChannelConfig, 1, KSPROPERTY_TYPE_GET, node,
                                       &channel, sizeof(channel), words, sizeof(words), &returned),
                  STATUS_SUCCESS);
        return std::vector<ULONG>(words + 2, words + 2 + std::min<ULONG>(words[1], 8));
    }
    ULONG CurrentConfiguration(ULONG node) {
        ULONG type = 0, channel = 0, returned = 0;
        EXPECT_EQ(client_.NodeProperty(topology_, KSPROPSETID_PrivateChannelConfig, 2, KSPROPERTY_TYPE_GET, node,
                                       &channel, sizeof(channel), &type, sizeof(type), &returned),
                  STATUS_SUCCESS);
        return type;
    }
    std::vector<std::u16string> Filters() {
        std::vector<std::u16string> names;
        for (const std::u16string& link : client_.ListFilters(GUID_DriverEnumerationInterface))
            names.push_back(link.substr(link.rfind(u'\\') + 1));
        std::sort(names.begin(), names.end());
        return names;
    }
    // A control-change event enabled on `node`, and whether it fired.
    struct Event {
        HANDLE handle = nullptr;
        KSEVENTDATA data{};
    };
    Event EnableChangeEvent(ULONG node) {
        Event event;
        EXPECT_EQ(client_.Process().CreateEvent(NotificationEvent, FALSE, &event.handle), STATUS_SUCCESS);
        EXPECT_EQ(client_.EnableEvent(topology_, KSEVENTSETID_AudioControlChange, KSEVENT_CONTROL_CHANGE, node,
                                      event.handle, event.data),
                  STATUS_SUCCESS);
        return event;
    }
    bool Fired(const Event& event) { return KeReadStateEvent(client_.Process().EventOf(event.handle)) != 0; }
    void Rearm(const Event& event) { KeClearEvent(client_.Process().EventOf(event.handle)); }
    void Disable(Event& event) {
        client_.DisableEvent(topology_, event.data);
        client_.Process().CloseEvent(event.handle);
    }
    // Lets the status path and the filters' re-registration settle.
    void Quiet() {
        clock().Advance(milliseconds(200));
        clock().Settle();
    }

    HANDLE topology_ = nullptr;
    std::vector<GUID> types_;
};

// GlobalTopo holds the output path's mute, volume, vendor switch and
// configuration node and the microphone's mute and volume, but no node for
// the clock; the headphone and microphone jacks are on its pins.
TEST_P(Uac2ControlsRoad, GlobalTopoShowsTheHeadsetsNodesAndJacksButNoClock) {
    std::vector<std::string> kinds;
    for (ULONG node = 0; node < types_.size(); ++node) kinds.push_back(NodeKind(node));
    std::vector<std::string> sorted = kinds;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"configuration", "mute", "mute", "switch", "volume", "volume"}))
        << ::testing::PrintToString(kinds);
    const ULONG configuration = LastNode("configuration");
    EXPECT_EQ(ConfigurationList(configuration), (std::vector<ULONG>{kHeadphones, kSpeakers}));
    EXPECT_EQ(CurrentConfiguration(configuration), kHeadphones);
    EXPECT_EQ(fakes::JackDescriptions(client_, topology_), (std::vector<std::string>{"3/00ff00/1", "3/00ff00/0", "1/ff0080/1"}));
}

// -6.5 dB on KS channel 0 reaches the unit's logical channel 1 as one CUR
// of 0xF980; a knob turned on the headset's channel 2 raises the volume
// node's event once, and the GET after it reads the knob's value on KS
// channel 1.
TEST_P(Uac2ControlsRoad, AVolumeSetOverKsAndAKnobTurnedOnTheHeadset) {
    const ULONG volume = LastNode("volume");
    ClearRequestLog();
    LONG value = -6 * 65536 - 32768;
    EXPECT_EQ(Level(KSPROPERTY_TYPE_SET, volume, 0, &value), STATUS_SUCCESS);
    // One 2.0 CUR of 0xF980 to channel 1 of the unit's volume.
    size_t sets = 0;
    for (const auto& logged : RequestLog()) {
        const sim::SetupPacket& s = logged.setup;
        if (s.bmRequestType != 0x21 || s.bRequest != 0x01 || s.IndexHigh() != kOutputFeature) continue;
        ++sets;
        EXPECT_EQ(s.wValue, (kVolumeControl << 8) | 1);
        EXPECT_EQ(logged.data, (sim::Bytes{0x80, 0xF9}));
    }
    EXPECT_EQ(sets, 1u);
    EXPECT_EQ(HeadsetValue(kOutputFeature, kVolumeControl, 1), std::optional<std::int32_t>(-0x0680));
    EXPECT_EQ(LevelOf(volume, 0), -6 * 65536 - 32768);

    Quiet();
    Event event = EnableChangeEvent(volume);
    {
        std::lock_guard guard(headset().Lock());
        headset().Device().ChangeControl(kOutputFeature, kVolumeControl, 2, -0x0A00);
    }
    EXPECT_TRUE(AdvanceUntil([&] { return Fired(event); }, milliseconds(1000))) << "no control-change event";
    Rearm(event);
    EXPECT_EQ(LevelOf(volume, 1), -10 * 65536);
    EXPECT_EQ(LevelOf(volume, 0), -6 * 65536 - 32768);
    Quiet();
    EXPECT_FALSE(Fired(event)) << "a second event for one knob change";
    Disable(event);
}

// Speakers selected on the configuration node: the device's output terminal
// takes 0x0301, HPOut00Wave is registered again as SPKOut00Wave, the volume
// set for speakers before comes back to the headset with its event, the
// headphones' own comes back when they are selected again, and a second
// plays through the speaker filter.
TEST_P(Uac2ControlsRoad, SpeakersRenameTheFilterBringBackTheirValuesAndPlay) {
    const ULONG configuration = LastNode("configuration");
    const ULONG volume = LastNode("volume");
    LONG headphoneLevel = -4 * 65536;
    ASSERT_EQ(Level(KSPROPERTY_TYPE_SET, volume, 0, &headphoneLevel), STATUS_SUCCESS);
    const auto terminalType = [&] {
        std::lock_guard guard(headset().Lock());
        const sim::TerminalState* terminal = headset().Device().Audio().Terminal(kHeadphoneOut);
        return terminal != nullptr ? terminal->selectedType : 0;
    };
    EXPECT_EQ(terminalType(), 0x0302);

    // Speakers, given a level of their own, then headphones again.
    Quiet();
    ASSERT_EQ(SelectOutput(configuration, kSpeakers), STATUS_SUCCESS);
    EXPECT_EQ(terminalType(), 0x0301);
    EXPECT_EQ(CurrentConfiguration(configuration), kSpeakers);
    EXPECT_TRUE(AdvanceUntil([&] { return Filters() == std::vector<std::u16string>{u"GlobalTopo", u"KVEnumPrivateInterface",
                                                                                    u"MicIn00Wave", u"SPKOut00Wave"}; },
                             milliseconds(2000)))
        << ::testing::PrintToString(Filters().size()) << " filters";
    LONG speakerLevel = -12 * 65536;
    ASSERT_EQ(Level(KSPROPERTY_TYPE_SET, volume, 0, &speakerLevel), STATUS_SUCCESS);
    EXPECT_EQ(HeadsetValue(kOutputFeature, kVolumeControl, 1), std::optional<std::int32_t>(-12 * 256));
    ASSERT_EQ(SelectOutput(configuration, kHeadphones), STATUS_SUCCESS);
    EXPECT_EQ(terminalType(), 0x0302);
    EXPECT_EQ(HeadsetValue(kOutputFeature, kVolumeControl, 1), std::optional<std::int32_t>(-4 * 256));
    EXPECT_TRUE(AdvanceUntil([&] { return Filters() == std::vector<std::u16string>{u"GlobalTopo", u"HPOut00Wave",
                                                                                    u"KVEnumPrivateInterface", u"MicIn00Wave"}; },
                             milliseconds(2000)));

    // Speakers again: their level comes back with the volume node's event.
    Quiet();
    Event event = EnableChangeEvent(volume);
    ASSERT_EQ(SelectOutput(configuration, kSpeakers), STATUS_SUCCESS);
    EXPECT_EQ(terminalType(), 0x0301);
    EXPECT_EQ(HeadsetValue(kOutputFeature, kVolumeControl, 1), std::optional<std::int32_t>(-12 * 256));
    EXPECT_TRUE(AdvanceUntil([&] { return Fired(event); }, milliseconds(1000))) << "no event for the restored level";
    EXPECT_EQ(LevelOf(volume, 0), -12 * 65536);
    Disable(event);
    ASSERT_TRUE(AdvanceUntil([&] { return Filters() == std::vector<std::u16string>{u"GlobalTopo", u"KVEnumPrivateInterface",
                                                                                    u"MicIn00Wave", u"SPKOut00Wave"}; },
                             milliseconds(2000)));
    PlayRamp(u"SPKOut00Wave", 48000, 16, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, Uac2ControlsRoad, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const auto& param) { return param.param.Name(); });

}  // namespace
}  // namespace uac2_road
