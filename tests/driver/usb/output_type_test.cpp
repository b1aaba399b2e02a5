// The switchable output (headphones or speakers on one terminal): which type
// it starts with, how a type is selected on the device, and the channel-
// configuration node's Select with its re-registration, restore and events,
// or its rollback. Also the jack records read by KS while the status path
// replaces them.
#include <atomic>
#include <cstring>
#include <thread>

#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/uac_interfaces.h"
#include "platform/kernel/clock.h"
#include "tests/driver/usb/usb_hal_fixture.h"
#include "tests/driver/usb/usb_test_ids.h"
#include "tests/fakes/system_thread_bodies.h"

namespace usb_test {
namespace {


class OutputTypeTest : public UsbHalTest {
protected:
    // The headset with its headphone jack unplugged (so a re-registered wave
    // filter is not installed, only re-evaluated) or plugged.
    NTSTATUS PlugHeadset(bool jackPlugged = true, std::uint16_t selected = 0x0302) {
        sim::HeadsetModel model = sim::Uac1Headset();
        auto prepare = model.prepare;
        model.prepare = [prepare, jackPlugged, selected](sim::HeadsetDevice& device) {
            prepare(device);
            sim::TerminalState& out = device.Audio().ExtendTerminal(kHeadphoneOut);
            out.connectedMask = jackPlugged ? 0x3 : 0;
            out.selectedType = selected;
        };
        return Plug(std::move(model));
    }
    IUacTerminal* Terminal() {
        CUacEntity* entity = nullptr;
        if (!NT_SUCCESS(Hal()->FindEntityById(kHeadphoneOut, &entity))) return nullptr;
        PVOID answer = nullptr;
        if (!NT_SUCCESS(entity->QueryInterface(IID_IUacTerminal, &answer))) return nullptr;
        static_cast<IUnknown*>(answer)->Release();
        return static_cast<IUacTerminal*>(answer);
    }
    ULONG CurrentConfiguration() {
        ULONG value = 0;
        NodeAs<IChannelConfig>(kConfigNode, IID_IChannelConfig)->GetCurrent(&value);
        return value;
    }
    std::u16string EngineName() {
        WCHAR name[60] = {};
        Engine(0)->GetName(name, sizeof(name));
        return name;
    }
    std::uint16_t DeviceType() { return device_->Headset().Audio().Terminal(kHeadphoneOut)->selectedType; }
};

TEST_F(OutputTypeTest, OneNodePerOfferedTypeAndAConfigurationNode) {
    ASSERT_EQ(PlugHeadset(), STATUS_SUCCESS);
    auto* config = NodeAs<IChannelConfig>(kConfigNode, IID_IChannelConfig);
    ASSERT_NE(config, nullptr);
    ULONG list[5] = {};
    ULONG count = 5;
    ASSERT_EQ(config->GetList(&count, list), STATUS_SUCCESS);
    EXPECT_EQ(std::vector<ULONG>(list, list + count), (std::vector<ULONG>{kHeadphones, kSpeakers}));
    EXPECT_EQ(CurrentConfiguration(), kHeadphones);
    ULONG type = 0;
    NodeAs<IAudioTerminal>(kSpeakerNode, IID_IAudioTerminal)->GetType(&type);
    EXPECT_EQ(type, kSpeakers);
    // The speakers' jacks are those of a type that is not current: not connected.
    JackRecord jack{};
    ASSERT_EQ(NodeAs<IAudioTerminal>(kSpeakerNode, IID_IAudioTerminal)->GetJacks(sizeof(jack), &jack), STATUS_SUCCESS);
    EXPECT_EQ(jack.IsConnected, 0u);
    ASSERT_EQ(NodeAs<IAudioTerminal>(kHeadphoneNode, IID_IAudioTerminal)->GetJacks(sizeof(jack), &jack),
              STATUS_SUCCESS);
    EXPECT_EQ(jack.IsConnected, 1u);
    EXPECT_EQ(jack.Color, 0x00FF00u);
}

TEST_F(OutputTypeTest, StartingTypeFromStoreSelectionOrDescriptor) {
    const struct {
        const char* name;
        LONG stored;  // -1: none
        ULONG bySelection;
        std::uint16_t deviceSelected;
        ULONG expected;
    } cases[] = {
        {"descriptor's type", -1, 0, 0x0302, kHeadphones},
        {"stored type", 1, 0, 0x0302, kSpeakers},
        {"device's selection wins when asked", 2, 1, 0x0301, kSpeakers},
        {"stored type not offered is ignored", 13, 0, 0x0302, kHeadphones},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored >= 0) Store(u"UACUnit03", &c.stored, 4);
        Store(u"INITOTTYPEBYSEL", &c.bySelection, 4);
        ASSERT_EQ(PlugHeadset(true, c.deviceSelected), STATUS_SUCCESS);
        EXPECT_EQ(CurrentConfiguration(), c.expected);
        EXPECT_EQ(DeviceType(), c.expected == kSpeakers ? 0x0301 : 0x0302);
        Unplug();
        const ULONG none = 0;
        Store(u"UACUnit03", &none, 0);
    }
}

TEST_F(OutputTypeTest, SelectTypeOnTheTerminal) {
    ASSERT_EQ(PlugHeadset(), STATUS_SUCCESS);
    IUacTerminal* terminal = Terminal();
    ASSERT_NE(terminal, nullptr);
    device_->Headset().ClearRequestLog();
    EXPECT_EQ(terminal->SelectType(kHeadphones), STATUS_SUCCESS);  // current: nothing sent
    EXPECT_EQ(CountRequests(0x81, 0x0800, kHeadphoneOut), 0u);
    EXPECT_EQ(terminal->SelectType(13), STATUS_UNSUCCESSFUL);  // not offered
    // The device refuses the type: nothing changes.
    device_->intercept = [](URB& urb) -> std::optional<NTSTATUS> {
        auto& r = urb.UrbControlVendorClassRequest;
        if (r.Value == 0x0800 && (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) == 0) return STATUS_UNSUCCESSFUL;
        return std::nullopt;
    };
    EXPECT_EQ(terminal->SelectType(kSpeakers), STATUS_UNSUCCESSFUL);
    ULONG type = 0;
    terminal->GetType(&type);
    EXPECT_EQ(type, kHeadphones);
    EXPECT_EQ(Stored(u"UACUnit03", 4), "");
    device_->intercept = nullptr;
    EXPECT_EQ(terminal->SelectType(kSpeakers), STATUS_SUCCESS);
    EXPECT_EQ(DeviceType(), 0x0301);
    EXPECT_EQ(Stored(u"UACUnit03", 4), std::string("\1\0\0\0", 4));
}

// The user picks speakers: the terminal switches, the wave filter is taken
// away and re-evaluated under its new name, every control of the path takes
// the speakers' stored values and announces them, and the choice persists.
TEST_F(OutputTypeTest, SelectReregistersRestoresAndAnnounces) {
    ASSERT_EQ(PlugHeadset(false), STATUS_SUCCESS);
    CUsbStreamEngine* render = Engine(0);
    ASSERT_EQ(render->SetWaveFactory(&NoMiniport, CLSID_PortWaveCyclic), STATUS_SUCCESS);
    ASSERT_EQ(render->SetName(u"HPOut00"), STATUS_SUCCESS);
    const LONG speakerVolume = -20 * 65536;
    Store(u"Unit02_ 1_0", &speakerVolume, 4);
    WatchEvents();
    ASSERT_EQ(NodeAs<IChannelConfig>(kConfigNode, IID_IChannelConfig)->Select(kSpeakers), STATUS_SUCCESS);
    EXPECT_EQ(DeviceType(), 0x0301);
    EXPECT_EQ(CurrentConfiguration(), kSpeakers);
    EXPECT_EQ(render->GetEndpointType(), kSpeakers);
    EXPECT_EQ(EngineName(), u"SPKOut00");
    EXPECT_EQ(events_.nodeIds, (std::vector<ULONG>{4, 3, 2, 1}));
    EXPECT_EQ(device_->Headset().Audio().Value(2, 2, 1), -20 * 256);
    LONG level = 0;
    NodeAs<IAudioLevel>(kVolumeNode, IID_IAudioLevel)->GetLevel(0, &level);
    EXPECT_EQ(level, speakerVolume);
    EXPECT_EQ(Stored(u"Unit07_", 4), std::string("\1\0\0\0", 4));
    EXPECT_EQ(Stored(u"UACUnit03", 4), std::string("\1\0\0\0", 4));
    EXPECT_EQ(NodeAs<IChannelConfig>(kConfigNode, IID_IChannelConfig)->IsChanged(), 0u);
}

// A render engine of the speakers' type already bears "SPKOut00": the
// renamed filter takes the lowest number no other engine bears.
TEST_F(OutputTypeTest, RenamedFilterTakesTheLowestFreeNumber) {
    ASSERT_EQ(PlugHeadset(false), STATUS_SUCCESS);
    auto* other = new (NonPagedPool, kernel::PoolTag("Test")) SpeakerEngine(nullptr, 9);
    other->NonDelegatingAddRef();
    ASSERT_EQ(other->Init(kEngineDirectionRender), STATUS_SUCCESS);
    ASSERT_EQ(other->SetName(u"SPKOut00"), STATUS_SUCCESS);
    ASSERT_EQ(Hal()->AddEngine(other), STATUS_SUCCESS);
    other->NonDelegatingRelease();
    AdapterRecordOf(adapter_.device)->renderCounters[kSpeakers] = 2;
    ASSERT_EQ(Engine(0)->SetWaveFactory(&NoMiniport, CLSID_PortWaveCyclic), STATUS_SUCCESS);
    ASSERT_EQ(NodeAs<IChannelConfig>(kConfigNode, IID_IChannelConfig)->Select(kSpeakers), STATUS_SUCCESS);
    EXPECT_EQ(EngineName(), u"SPKOut01");
    EXPECT_EQ(AdapterRecordOf(adapter_.device)->renderCounters[kSpeakers], 2);
    // Back to headphones, whose counter is 0: the next number, used up.
    ASSERT_EQ(NodeAs<IChannelConfig>(kConfigNode, IID_IChannelConfig)->Select(kHeadphones), STATUS_SUCCESS);
    EXPECT_EQ(EngineName(), u"HPOut00");
    EXPECT_EQ(AdapterRecordOf(adapter_.device)->renderCounters[kHeadphones], 1);
}

// The re-registration fails: the device, the nodes and the registry are back
// on headphones, and the listeners heard the headphones again.
TEST_F(OutputTypeTest, FailedSelectPutsEverythingBack) {
    ASSERT_EQ(PlugHeadset(), STATUS_SUCCESS);  // no wave factory: the filter cannot be updated
    ASSERT_EQ(Engine(0)->SetName(u"HPOut00"), STATUS_SUCCESS);
    const LONG headphoneVolume = -7 * 65536;
    Store(u"Unit02_ 2_0", &headphoneVolume, 4);
    WatchEvents();
    EXPECT_EQ(NodeAs<IChannelConfig>(kConfigNode, IID_IChannelConfig)->Select(kSpeakers), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(DeviceType(), 0x0302);
    EXPECT_EQ(CurrentConfiguration(), kHeadphones);
    EXPECT_EQ(Engine(0)->GetEndpointType(), kHeadphones);
    EXPECT_EQ(EngineName(), u"HPOut00");
    EXPECT_EQ(events_.nodeIds, (std::vector<ULONG>{4, 3, 2, 1}));
    EXPECT_EQ(device_->Headset().Audio().Value(2, 2, 1), -7 * 256);
    EXPECT_EQ(Stored(u"Unit07_", 4), "");
    EXPECT_EQ(Stored(u"UACUnit03", 4), std::string("\2\0\0\0", 4));
}

// The chip layers answer no topology interface: the selection still reaches
// the device and the listeners, without re-registration or event. (HVB1 is
// the chip layer that keeps the version 1.0 output terminal with its type
// selection; HVA2's and HVA3's offer one type.)
TEST_F(OutputTypeTest, ChipLayerSelectsWithoutReregistration) {
    sim::HeadsetModel model = sim::Uac1Headset();
    ASSERT_EQ(PlugWithIds(std::move(model), &CreateHvb1AudioHal, device_ids::kMakerVendor, 0x0161), STATUS_SUCCESS);
    ASSERT_EQ(Engine(0)->SetName(u"HPOut00"), STATUS_SUCCESS);
    WatchEvents();
    ASSERT_EQ(NodeAs<IChannelConfig>(kConfigNode, IID_IChannelConfig)->Select(kSpeakers), STATUS_SUCCESS);
    EXPECT_EQ(DeviceType(), 0x0301);
    EXPECT_EQ(EngineName(), u"HPOut00");
    EXPECT_TRUE(events_.nodeIds.empty());
    EXPECT_EQ(Stored(u"Unit07_", 4), std::string("\1\0\0\0", 4));
}

// A device-side change of the output type comes back through the status
// path: made current, persisted, and the filter re-registered.
TEST_F(OutputTypeTest, DeviceSideTypeChangeIsTakenUp) {
    ASSERT_EQ(PlugHeadset(false), STATUS_SUCCESS);
    ASSERT_EQ(Engine(0)->SetWaveFactory(&NoMiniport, CLSID_PortWaveCyclic), STATUS_SUCCESS);
    device_->Headset().Audio().Terminal(kHeadphoneOut)->selectedType = 0x0301;
    // The filters' re-evaluation that follows cannot install the capture
    // filter here (no miniport): only the type's road is looked at.
    Hal()->OnStatusInterrupt(kHeadphoneOut);
    EXPECT_EQ(CurrentConfiguration(), kSpeakers);
    EXPECT_EQ(Stored(u"UACUnit03", 4), std::string("\1\0\0\0", 4));
    EXPECT_EQ(Stored(u"Unit07_", 4), std::string("\1\0\0\0", 4));
}

// KS reads the jacks and types while the status path replaces them: the
// reader never sees freed records (ASan) nor a torn count.
TEST_F(OutputTypeTest, JackRereadRacesKsReads) {
    ASSERT_EQ(PlugHeadset(), STATUS_SUCCESS);
    IAudioNode* node = Node(kHeadphoneNode);
    auto* terminal = NodeAs<IAudioTerminal>(kHeadphoneNode, IID_IAudioTerminal);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        kernel::MachineScope scope(machine_);
        while (!done.load()) {
            ULONG count = 0;
            JackRecord jack{};
            if (NT_SUCCESS(terminal->GetJackCount(&count)) && count == 1 &&
                NT_SUCCESS(terminal->GetJacks(sizeof(jack), &jack))) {
                EXPECT_EQ(jack.ChannelMapping, 0x3u);
            }
            ULONG types[5] = {};
            ULONG listed = 5;
            if (NT_SUCCESS(terminal->GetTypes(&listed, types))) {
                EXPECT_EQ(types[0], kHeadphones);
            }
            ++reads;
        }
    });
    for (int i = 0; i < 200; ++i) {
        device_->Headset().Audio().Terminal(kHeadphoneOut)->connectedMask = (i & 1) != 0 ? 0x3 : 0;
        node->SaveAll();
    }
    while (reads.load() < 100) std::this_thread::yield();
    done = true;
    reader.join();
}

// The sweep reads the device's output type (headphones), then a KS selection
// of speakers lands before the sweep compares it with the current one: the
// sweep must not take its older answer for a device-side change and select
// headphones again.
TEST_F(OutputTypeTest, SweepsOlderTypeDoesNotUndoAKsSelection) {
    ASSERT_EQ(PlugHeadset(false), STATUS_SUCCESS);
    ASSERT_EQ(Engine(0)->SetWaveFactory(&NoMiniport, CLSID_PortWaveCyclic), STATUS_SUCCESS);
    fakes::SystemThreadBodies threads;
    PKTHREAD selector = nullptr;
    NTSTATUS selected = STATUS_PENDING;
    // The selection's own requests pass through the intercept too: only the
    // sweep's first read starts it.
    std::atomic<bool> asked = false;
    device_->intercept = [&](URB& urb) -> std::optional<NTSTATUS> {
        auto& r = urb.UrbControlVendorClassRequest;
        if (r.Value != 0x0800 || (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) == 0 || asked.exchange(true))
            return std::nullopt;
        const std::uint16_t now = DeviceType();
        std::memcpy(r.TransferBuffer, &now, 2);
        selector = threads.Start(
            [&] { selected = NodeAs<IChannelConfig>(kConfigNode, IID_IChannelConfig)->Select(kSpeakers); });
        machine_.Get<kernel::Clock>().Settle();  // the selection runs to its end, or into a wait
        return STATUS_SUCCESS;
    };
    Hal()->OnStatusInterrupt(kHeadphoneOut);
    ASSERT_NE(selector, nullptr) << "the sweep never asked the device";
    fakes::SystemThreadBodies::Join(selector);
    device_->intercept = nullptr;  // once nothing can be sending through it
    EXPECT_EQ(selected, STATUS_SUCCESS);
    EXPECT_EQ(DeviceType(), 0x0301) << "the sweep's older answer undid the selection";
    EXPECT_EQ(CurrentConfiguration(), kSpeakers);
    EXPECT_EQ(Stored(u"UACUnit03", 4), std::string("\1\0\0\0", 4));
    EXPECT_EQ(Stored(u"Unit07_", 4), std::string("\1\0\0\0", 4));
}

}  // namespace
}  // namespace usb_test
