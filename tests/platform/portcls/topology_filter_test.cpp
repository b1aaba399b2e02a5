// A toy adapter driver loaded by the PnP manager, its topology filter found
// by category and opened by a kernel-streaming client, its volume node's
// property and control-change event reached end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/io/object_manager.h"
#include "platform/io/pnp_manager.h"
#include "platform/io/power_manager.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/registry_tree.h"
#include "platform/portcls/injected_failures.h"
#include "platform/portcls/ks_client.h"
#include "tests/fakes/first_call_gate.h"
#include "toy_adapter.h"

namespace portcls {
namespace {

// Gives each test a started toy device with its topology filter open in filter_. A test that
// closes the filter itself must set filter_ to null, or TearDown closes it a second time.
class TopologyFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        io::DeviceIdentity identity;
        identity.hardwareIds = {u"ROOT\\TOYAUDIO"};
        identity.deviceId = u"ROOT\\TOYAUDIO";
        // The order matters: the device must exist before the driver is started on it, and the
        // filter is listed only once the driver's start routine has registered it.
        pdo_ = pnp().CreateRootDevice(identity);
        ASSERT_EQ(pnp().LoadDriver(u"toyaudio", &toy::DriverEntry, &driver_), STATUS_SUCCESS);
        ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
        const std::vector<std::u16string> links = client_.ListFilters(KSCATEGORY_TOPOLOGY);
        // The adapter also installs a wave filter, but only the topology filter is listed under
        // this category, so links[0] is the right one.
        ASSERT_EQ(links.size(), 1u);
        ASSERT_EQ(client_.OpenFilter(links[0], &filter_), STATUS_SUCCESS);
    }
    // Undoes SetUp from the client side down: filter, device, driver. The ledgers are read last,
    // when nothing of the toy should be alive, so each test is also a leak test for pool memory,
    // device objects and file objects.
    void TearDown() override {
        if (filter_ != nullptr) client_.Close(filter_);
        // A test may already have removed the device, and then it is not removed again.
        if (pnp().StateOf(pdo_) != io::DeviceState::Removed) pnp().SurpriseRemove(pdo_);
        pnp().UnloadDriver(driver_);
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Device), 0);
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::File), 0);
    }
    io::PnpManager& pnp() { return machine_.Get<io::PnpManager>(); }
    // Takes the client and filter as arguments so that a test can also enable the event from a
    // second client, with that client's own handles.
    static NTSTATUS EnableControlChange(KsClient& client, HANDLE filter, ULONG node, HANDLE event,
                                        KSEVENTDATA& data) {
        return client.EnableEvent(filter, KSEVENTSETID_AudioControlChange, KSEVENT_CONTROL_CHANGE, node, event, data);
    }
    // Acts as the miniport reporting a change. The FALSE and ULONG(-1) pair means no pin is named,
    // and TRUE with the node limits the signal to entries enabled on that node. It needs a live
    // toy miniport, because State().events is null without one.
    static void GenerateControlChange(ULONG node) {
        GUID set = KSEVENTSETID_AudioControlChange;
        toy::State().events->GenerateEventList(&set, KSEVENT_CONTROL_CHANGE, FALSE, ULONG(-1), TRUE, node);
    }

    // Sends the channel as the request's instance data and the level as its value, which is how
    // VolumeHandler reads them. The value buffer is input for a set and output for a get.
    NTSTATUS Volume(ULONG verb, ULONG node, LONG channel, LONG* value, ULONG valueBytes, ULONG* returned) {
        return client_.NodeProperty(filter_, KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, verb, node, &channel,
                                    sizeof(channel), value, valueBytes, returned);
    }

    // The scope and the client both use the machine, so it is declared first: it is built before
    // them and destroyed after them.
    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    KsClient client_{machine_};
    PDEVICE_OBJECT pdo_ = nullptr;
    PDRIVER_OBJECT driver_ = nullptr;
    HANDLE filter_ = nullptr;
};

// Reads back through the client what the toy's filter descriptor declares: categories, pins, node
// and connections.
TEST_F(TopologyFilterTest, FilterIsListedUnderEachCategoryWithItsShape) {
    // Both toy filters are listed under these two categories, the topology filter first.
    for (const GUID& category : {KSCATEGORY_AUDIO, toy::kToyCategory}) {
        const std::vector<std::u16string> links = client_.ListFilters(category);
        ASSERT_EQ(links.size(), 2u);
        EXPECT_TRUE(links[0].ends_with(u"\\ToyTopo"));
        EXPECT_TRUE(links[1].ends_with(u"\\ToyWave"));
    }
    // The topology filter does not declare the render category, so the single entry is the wave
    // filter.
    EXPECT_EQ(client_.ListFilters(KSCATEGORY_RENDER).size(), 1u);
    ULONG pins = 0;
    ASSERT_EQ(client_.PinCount(filter_, &pins), STATUS_SUCCESS);
    EXPECT_EQ(pins, 2u);
    ULONG flow = 0;
    ASSERT_EQ(client_.PinUlong(filter_, KSPROPERTY_PIN_DATAFLOW, 1, &flow), STATUS_SUCCESS);
    EXPECT_EQ(flow, static_cast<ULONG>(KSPIN_DATAFLOW_OUT));
    // With two pins the valid numbers are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(client_.PinUlong(filter_, KSPROPERTY_PIN_DATAFLOW, 2, &flow), STATUS_INVALID_PARAMETER);
    std::vector<GUID> nodes;
    ASSERT_EQ(client_.Nodes(filter_, nodes), STATUS_SUCCESS);
    EXPECT_EQ(nodes, std::vector<GUID>{KSNODETYPE_VOLUME});
    std::vector<KSTOPOLOGY_CONNECTION> connections;
    ASSERT_EQ(client_.Connections(filter_, connections), STATUS_SUCCESS);
    ASSERT_EQ(connections.size(), 2u);
    // The first connection runs from the filter's own pin 0 to pin 1 of node 0. KSFILTER_NODE in
    // place of a node number stands for the filter itself.
    EXPECT_EQ(connections[0].FromNode, KSFILTER_NODE);
    EXPECT_EQ(connections[0].ToNode, 0u);
    EXPECT_EQ(connections[0].ToNodePin, 1u);
}

TEST_F(TopologyFilterTest, VolumeGetAndSetReachTheHandlerWithTheClientsSizes) {
    LONG value = 0;
    ULONG returned = 0;
    ASSERT_EQ(Volume(KSPROPERTY_TYPE_GET, 0, 1, &value, sizeof(value), &returned), STATUS_SUCCESS);
    // Levels are in steps of 1/65536 dB, so this is -6 dB, the level the toy starts with. It is
    // read on channel 1, while the set below changes channel 0.
    EXPECT_EQ(value, -6 * 65536);
    EXPECT_EQ(returned, sizeof(LONG));
    value = -3 * 65536;
    ASSERT_EQ(Volume(KSPROPERTY_TYPE_SET, 0, 0, &value, sizeof(value), &returned), STATUS_SUCCESS);
    EXPECT_EQ(toy::State().volume[0], -3 * 65536);
    // Sixteen bytes for a four-byte level: the handler must see the client's full size, yet fills
    // only the first LONG.
    LONG big[4] = {};
    ASSERT_EQ(Volume(KSPROPERTY_TYPE_GET, 0, 0, big, sizeof(big), &returned), STATUS_SUCCESS);
    EXPECT_EQ(big[0], -3 * 65536);
    // Two gets and one set make exactly three requests, so no extra probing call reached the
    // handler.
    ASSERT_EQ(toy::State().requests.size(), 3u);
    const toy::SeenRequest& last = toy::State().requests.back();
    EXPECT_EQ(last.verb, KSPROPERTY_TYPE_GET);
    EXPECT_EQ(last.node, 0u);
    EXPECT_EQ(last.instanceSize, sizeof(LONG));  // the channel, as the client sent it
    EXPECT_EQ(last.valueSize, sizeof(big));
}

// One request and its expected answer. A valueBytes of 0 sends a null buffer, and returned is the
// byte count the client should get back, which is 0 for the plain errors.
struct PropertyCase {
    const char* name;
    GUID set;
    ULONG id;
    ULONG verb;
    ULONG node;
    ULONG valueBytes;
    NTSTATUS status;
    ULONG returned;
};

TEST_F(TopologyFilterTest, PropertyRequestsFollowTheSizeProtocolAndTheItemsVerbs) {
    // The volume rows with a valid node end in VolumeHandler, which reports 4 bytes for the size
    // query and for its basic support. The mute item offers GET alone, so a SET is refused. Its
    // basic support returns 40 bytes where the handler would have given 4, so that answer is made
    // without the handler.
    const PropertyCase cases[] = {
        {"size query", KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 0, 0,
         STATUS_BUFFER_OVERFLOW, 4},
        {"short value", KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 0, 2,
         STATUS_BUFFER_TOO_SMALL, 0},
        {"node out of range", KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 1, 4,
         STATUS_INVALID_DEVICE_REQUEST, 0},
        {"verb not offered", KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUTE, KSPROPERTY_TYPE_SET, 0, 4,
         STATUS_INVALID_DEVICE_REQUEST, 0},
        {"unknown item", KSPROPSETID_Audio, KSPROPERTY_AUDIO_BASS, KSPROPERTY_TYPE_GET, 0, 4, STATUS_NOT_FOUND, 0},
        {"basic support by the handler", KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL,
         KSPROPERTY_TYPE_BASICSUPPORT, 0, 4, STATUS_SUCCESS, 4},
        {"default basic support", KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUTE, KSPROPERTY_TYPE_BASICSUPPORT, 0, 40,
         STATUS_SUCCESS, 40},
    };
    for (const PropertyCase& row : cases) {
        SCOPED_TRACE(row.name);
        LONG channel = 0;
        UCHAR value[40] = {};
        // Starts at a value no row expects, so a call that leaves the count unwritten fails the
        // check.
        ULONG returned = 99;
        EXPECT_EQ(client_.NodeProperty(filter_, row.set, row.id, row.verb, row.node, &channel, sizeof(channel),
                                       row.valueBytes == 0 ? nullptr : value, row.valueBytes, &returned),
                  row.status);
        EXPECT_EQ(returned, row.returned);
    }
    // KSPROPERTY takes 24 bytes, a 16-byte GUID and two ULONGs. Passing 8 cuts it off inside the
    // GUID, so the request cannot even be identified.
    KSPROPERTY tooShort{};
    ULONG returned = 0;
    EXPECT_EQ(client_.Property(filter_, &tooShort, 8, nullptr, 0, &returned), STATUS_INVALID_BUFFER_SIZE);
}

// Pin 0 (category KSCATEGORY_AUDIO, no name GUID) has no name; pin 1 is named
// by its registered name GUID, else by its category's standard name.
TEST_F(TopologyFilterTest, PinNamesComeFromTheMediaCategoriesOrTheCategory) {
    auto pinName = [&](ULONG pin, std::vector<UCHAR>& text) {
        // The nested braces go through KSPROPERTY, its anonymous union and the struct inside that
        // holds set, id and flags.
        KSP_PIN request{};
        request.Property = {{{KSPROPSETID_Pin, KSPROPERTY_PIN_NAME, KSPROPERTY_TYPE_GET}}};
        request.PinId = pin;
        return client_.GetVariable(filter_, &request, sizeof(request), text);
    };
    // Turns the raw value into UTF-16 without trimming it, so the terminating null stays in the
    // text and the expected strings must include it: "Speakers" is 8 characters plus the null, 9
    // in all.
    auto asText = [](const std::vector<UCHAR>& bytes) {
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        return text;
    };
    std::vector<UCHAR> text;
    // This status means the pin exists but has no name; a pin number out of range gives
    // STATUS_INVALID_PARAMETER, as at the end of the test.
    EXPECT_EQ(pinName(0, text), STATUS_NOT_FOUND);
    ASSERT_EQ(pinName(1, text), STATUS_SUCCESS);
    EXPECT_EQ(asText(text), std::u16string(u"Speakers\0", 9));

    // Registers a name for the GUID that pin 1 carries. The filter stays open throughout and yet
    // the next request gives the new name, so the registry is read at the time of the request.
    auto& tree = machine_.Get<kernel::RegistryTree>();
    kernel::RegistryKeyRef key;
    kernel::KeyDisposition disposition{};
    ASSERT_EQ(tree.CreateKey(tree.Root(),
                             u"Machine\\System\\CurrentControlSet\\Control\\MediaCategories\\" +
                                 base::FormatGuidW(toy::kToyPinName),
                             kernel::MissingParents::Create, key, disposition),
              STATUS_SUCCESS);
    // Seven characters and the null make 8 UTF-16 units, or 16 bytes. That is the size stored, and
    // the size the query below must report.
    const char16_t name[] = u"Toy Out";
    ASSERT_EQ(tree.SetValue(key, u"Name", REG_SZ, {reinterpret_cast<const uint8_t*>(name), sizeof(name)}),
              STATUS_SUCCESS);
    ASSERT_EQ(pinName(1, text), STATUS_SUCCESS);
    EXPECT_EQ(asText(text), std::u16string(name, 8));

    KSP_PIN request{};
    request.Property = {{{KSPROPSETID_Pin, KSPROPERTY_PIN_NAME, KSPROPERTY_TYPE_GET}}};
    request.PinId = 1;
    ULONG returned = 0;
    // Holds 8 bytes where 16 are needed. An empty buffer is a size query, answered with an
    // overflow status and the size, while one that is too short but not empty is an error.
    char16_t shortBuffer[4];
    EXPECT_EQ(client_.Property(filter_, &request, sizeof(request), nullptr, 0, &returned), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(returned, sizeof(name));
    EXPECT_EQ(client_.Property(filter_, &request, sizeof(request), shortBuffer, sizeof(shortBuffer), &returned),
              STATUS_BUFFER_TOO_SMALL);
    request.PinId = 2;
    EXPECT_EQ(client_.Property(filter_, &request, sizeof(request), nullptr, 0, &returned), STATUS_INVALID_PARAMETER);
}

// Takes one event through its life: enabled on node 0, passed over by a change on another node,
// signalled by its own, and disabled.
TEST_F(TopologyFilterTest, ControlChangeEventIsSignalledWhenTheMiniportGeneratesIt) {
    HANDLE event = nullptr;
    // A notification event stays signalled until it is reset, so reading its state later still
    // shows an earlier signal.
    ASSERT_EQ(client_.Process().CreateEvent(NotificationEvent, FALSE, &event), STATUS_SUCCESS);
    KSEVENTDATA data{};
    ASSERT_EQ(EnableControlChange(client_, filter_, 0, event, data), STATUS_SUCCESS);
    GenerateControlChange(5);
    EXPECT_EQ(KeReadStateEvent(client_.Process().EventOf(event)), 0);  // another node
    GenerateControlChange(0);
    EXPECT_EQ(KeReadStateEvent(client_.Process().EventOf(event)), 1);
    EXPECT_EQ(client_.DisableEvent(filter_, data), STATUS_SUCCESS);
    // The first disable took the entry out, so the second finds nothing. The handler's verbs below
    // show that it was not called again.
    EXPECT_EQ(client_.DisableEvent(filter_, data), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(toy::State().eventVerbs, (std::vector<ULONG>{PCEVENT_VERB_ADD, PCEVENT_VERB_REMOVE}));
    KSEVENTDATA onMissingNode{};
    // The filter has just node 0, so node 3 does not exist.
    EXPECT_EQ(EnableControlChange(client_, filter_, 3, event, onMissingNode), STATUS_INVALID_DEVICE_REQUEST);
    client_.Process().CloseEvent(event);
}

// Uses two clients on one machine, each with its own process and so its own handle table.
TEST_F(TopologyFilterTest, EventHandlesAreValidInTheirOwnProcessOnly) {
    KsClient other(machine_);
    HANDLE otherFilter = nullptr;
    ASSERT_EQ(other.OpenFilter(client_.ListFilters(KSCATEGORY_TOPOLOGY)[0], &otherFilter), STATUS_SUCCESS);
    HANDLE mine = nullptr, theirs = nullptr;
    ASSERT_EQ(client_.Process().CreateEvent(NotificationEvent, FALSE, &mine), STATUS_SUCCESS);
    KSEVENTDATA data{}, otherData{};
    // The handle was created in the first client's process and means nothing in this one, so the
    // enable must fail and not reach the first client's event.
    EXPECT_EQ(EnableControlChange(other, otherFilter, 0, mine, otherData), STATUS_INVALID_HANDLE);
    EXPECT_EQ(other.Process().EventOf(mine), nullptr);
    ASSERT_EQ(other.Process().CreateEvent(NotificationEvent, FALSE, &theirs), STATUS_SUCCESS);
    ASSERT_EQ(EnableControlChange(other, otherFilter, 0, theirs, otherData), STATUS_SUCCESS);
    ASSERT_EQ(EnableControlChange(client_, filter_, 0, mine, data), STATUS_SUCCESS);
    // A single change signals both events, since both clients' entries hang on the same miniport's
    // node.
    GenerateControlChange(0);
    EXPECT_EQ(KeReadStateEvent(client_.Process().EventOf(mine)), 1);
    EXPECT_EQ(KeReadStateEvent(other.Process().EventOf(theirs)), 1);
    EXPECT_EQ(other.Close(otherFilter), STATUS_SUCCESS);
    other.Process().CloseEvent(theirs);
    client_.Process().CloseEvent(mine);
}

TEST_F(TopologyFilterTest, ClosingTheFilterRemovesItsEnabledEvents) {
    HANDLE event = nullptr;
    ASSERT_EQ(client_.Process().CreateEvent(NotificationEvent, FALSE, &event), STATUS_SUCCESS);
    KSEVENTDATA data{};
    ASSERT_EQ(EnableControlChange(client_, filter_, 0, event, data), STATUS_SUCCESS);
    ASSERT_EQ(client_.Close(filter_), STATUS_SUCCESS);
    // Tells TearDown that the filter is already closed.
    filter_ = nullptr;
    // The client never disabled the event, so the REMOVE can only come from the close.
    EXPECT_EQ(toy::State().eventVerbs, (std::vector<ULONG>{PCEVENT_VERB_ADD, PCEVENT_VERB_REMOVE}));
    // The miniport is still there and generates as before, but the entry is off the list, so the
    // event must stay unsignalled.
    GenerateControlChange(0);
    EXPECT_EQ(KeReadStateEvent(client_.Process().EventOf(event)), 0);
    client_.Process().CloseEvent(event);
}

// An enable held in the handler while the subdevice is unregistered ends
// after the port let go of its miniport, and the filter's close then finds
// the entry with no miniport left: the handler, which names its target
// through the request, is not called with none.
TEST_F(TopologyFilterTest, AnEventEnabledAsItsSubdeviceGoesIsFreedAtCloseWithoutItsHandler) {
    HANDLE event = nullptr;
    ASSERT_EQ(client_.Process().CreateEvent(NotificationEvent, FALSE, &event), STATUS_SUCCESS);
    fakes::FirstCallGate gate;
    // ControlChangeHandler calls this hook on an ADD, before it puts the entry on the event list.
    // Holding there keeps the enable half done while the test thread unregisters the subdevice.
    toy::State().controlChangeAdd = [&gate] { gate.Hold(); };
    KSEVENTDATA data{};
    // Needs a thread of its own, because the call does not return until the gate is released.
    std::thread enable([&] { EnableControlChange(client_, filter_, 0, event, data); });
    // If the handler was never reached, the unregistration is skipped, but the gate is still
    // opened and the thread joined below.
    const bool held = gate.WaitHeld();
    if (held) {
        PVOID unregister = nullptr;
        ASSERT_EQ(toy::State().topology->QueryInterface(IID_IUnregisterSubdevice, &unregister), STATUS_SUCCESS);
        EXPECT_EQ(static_cast<PUNREGISTERSUBDEVICE>(unregister)->UnregisterSubdevice(toy::State().fdo,
                                                                                     toy::State().topology),
                  STATUS_SUCCESS);
        static_cast<PUNREGISTERSUBDEVICE>(unregister)->Release();
    }
    gate.Release();
    enable.join();
    // The hook refers to the local gate, so it is cleared before the gate goes out of scope.
    toy::State().controlChangeAdd = nullptr;
    // Checked only after the join, since leaving the test with the thread still joinable would end
    // the process.
    ASSERT_TRUE(held);
    ASSERT_EQ(client_.Close(filter_), STATUS_SUCCESS);
    filter_ = nullptr;
    // The handler raises this flag when it gets a REMOVE with a null MajorTarget.
    EXPECT_FALSE(toy::State().removeWithoutTarget);
    client_.Process().CloseEvent(event);
}

TEST_F(TopologyFilterTest, DevicePowerRequestsReachTheMiniports) {
    struct Done {
        int calls = 0;
        NTSTATUS status = STATUS_PENDING;
    } done;
    // It captures nothing, so it converts to the plain function pointer the power call takes, and
    // the result travels through the context pointer.
    auto complete = [](PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK status) {
        auto* d = static_cast<Done*>(context);
        ++d->calls;
        d->status = status->Status;
    };
    // Each of the three requests is completed, the repeated D3 included, but the miniport hears of
    // two changes. The completions have run by the time the loop ends, which is why done can be a
    // local.
    for (DEVICE_POWER_STATE state : {PowerDeviceD3, PowerDeviceD3, PowerDeviceD0}) {
        POWER_STATE power{};
        power.DeviceState = state;
        EXPECT_EQ(PoRequestPowerIrp(pdo_, IRP_MN_SET_POWER, power, complete, &done, nullptr), STATUS_PENDING);
    }
    EXPECT_EQ(done.calls, 3);
    EXPECT_EQ(done.status, STATUS_SUCCESS);
    // A repeated state is not passed on.
    EXPECT_EQ(toy::State().powerNotified, (std::vector<DEVICE_POWER_STATE>{PowerDeviceD3, PowerDeviceD0}));
}

// Walks a second topology port through its whole life beside the one the adapter installed.
TEST_F(TopologyFilterTest, SubdeviceNamesAreUniqueAndUnregistrationRemovesTheFilter) {
    PPORT port = nullptr;
    ASSERT_EQ(PcNewPort(&port, CLSID_PortTopology), STATUS_SUCCESS);
    WCHAR taken[] = u"ToyTopo";
    WCHAR fresh[] = u"ToyTopo2";
    // Init is what gives the port its miniport, and without one there is no filter to register.
    EXPECT_EQ(PcRegisterSubdevice(toy::State().fdo, fresh, port), STATUS_INVALID_DEVICE_REQUEST);  // no miniport yet
    PUNKNOWN miniport = toy::NewTopologyMiniport();
    ASSERT_EQ(port->Init(toy::State().fdo, nullptr, miniport, nullptr, nullptr), STATUS_SUCCESS);
    // The port took its own reference in Init, so the test gives up the one it got from creation.
    miniport->Release();
    // The adapter's start routine already registered this name on the same device.
    EXPECT_EQ(PcRegisterSubdevice(toy::State().fdo, taken, port), STATUS_OBJECT_NAME_COLLISION);
    ASSERT_EQ(PcRegisterSubdevice(toy::State().fdo, fresh, port), STATUS_SUCCESS);
    EXPECT_EQ(client_.ListFilters(KSCATEGORY_TOPOLOGY).size(), 2u);
    PVOID unregister = nullptr;
    ASSERT_EQ(port->QueryInterface(IID_IUnregisterSubdevice, &unregister), STATUS_SUCCESS);
    EXPECT_EQ(static_cast<PUNREGISTERSUBDEVICE>(unregister)->UnregisterSubdevice(toy::State().fdo, port),
              STATUS_SUCCESS);
    // The first call removed the registration, so there is nothing left to take down.
    EXPECT_EQ(static_cast<PUNREGISTERSUBDEVICE>(unregister)->UnregisterSubdevice(toy::State().fdo, port),
              STATUS_NOT_FOUND);
    static_cast<PUNREGISTERSUBDEVICE>(unregister)->Release();
    port->Release();
    EXPECT_EQ(client_.ListFilters(KSCATEGORY_TOPOLOGY).size(), 1u);
    EXPECT_EQ(PcNewPort(&port, GUID_NULL), STATUS_INVALID_PARAMETER);
}

// The adapter releases a port whose registration failed, and that frees it:
// the port lets go of the miniport that holds it.
TEST_F(TopologyFilterTest, APortWhoseRegistrationFailedIsFreedWhenReleased) {
    PPORT port = nullptr;
    ASSERT_EQ(PcNewPort(&port, CLSID_PortTopology), STATUS_SUCCESS);
    PUNKNOWN miniport = toy::NewTopologyMiniport();
    ASSERT_EQ(port->Init(toy::State().fdo, nullptr, miniport, nullptr, nullptr), STATUS_SUCCESS);
    miniport->Release();
    WCHAR taken[] = u"ToyTopo";
    WCHAR fresh[] = u"ToyTopo2";
    // A failed attempt leaves the port usable, so one port can go through two failures: first a
    // real name collision, then an injected one with a name that is free.
    EXPECT_EQ(PcRegisterSubdevice(toy::State().fdo, taken, port), STATUS_OBJECT_NAME_COLLISION);
    machine_.Get<InjectedFailures>().FailNth(PortClassCall::RegisterSubdevice, 1, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(PcRegisterSubdevice(toy::State().fdo, fresh, port), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(client_.ListFilters(KSCATEGORY_TOPOLOGY).size(), 1u);
    EXPECT_EQ(port->Release(), 0u);  // the toy miniport holds the port's event interface
}

// Each armed call answers its own status once, whatever other calls come
// first, and then works again.
TEST_F(TopologyFilterTest, EachInjectedFailureHitsItsOwnCallOnce) {
    const PDEVICE_OBJECT fdo = toy::State().fdo;
    PPORT port = nullptr;
    ASSERT_EQ(PcNewPort(&port, CLSID_PortTopology), STATUS_SUCCESS);
    PUNKNOWN miniport = toy::NewTopologyMiniport();
    ASSERT_EQ(port->Init(fdo, nullptr, miniport, nullptr, nullptr), STATUS_SUCCESS);
    miniport->Release();
    // Both unregister interfaces are asked for up front. Each holds a reference on the port, so
    // they must be released before the last port->Release() can return 0.
    PVOID connection = nullptr;
    ASSERT_EQ(port->QueryInterface(IID_IUnregisterPhysicalConnection, &connection), STATUS_SUCCESS);
    auto* unconnect = static_cast<PUNREGISTERPHYSICALCONNECTION>(connection);
    PVOID subdevice = nullptr;
    ASSERT_EQ(port->QueryInterface(IID_IUnregisterSubdevice, &subdevice), STATUS_SUCCESS);
    auto* unregister = static_cast<PUNREGISTERSUBDEVICE>(subdevice);

    // All five failures are armed before any of the calls and used up in another order, which
    // shows that each kind of call keeps its own count. The port above was created before the
    // arming, so it does not use up the NewPort failure.
    InjectedFailures& failures = machine_.Get<InjectedFailures>();
    failures.FailNth(PortClassCall::NewPort, 1, STATUS_INSUFFICIENT_RESOURCES);
    failures.FailNth(PortClassCall::RegisterSubdevice, 1, STATUS_DEVICE_BUSY);
    failures.FailNth(PortClassCall::RegisterPhysicalConnection, 1, STATUS_INVALID_DEVICE_STATE);
    failures.FailNth(PortClassCall::UnregisterPhysicalConnection, 1, STATUS_DEVICE_NOT_READY);
    failures.FailNth(PortClassCall::UnregisterSubdevice, 1, STATUS_UNSUCCESSFUL);
    // Nothing is registered yet: past its failure each call gives its own answer.
    EXPECT_EQ(unconnect->UnregisterPhysicalConnection(fdo, port, 1, port, 0), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(unconnect->UnregisterPhysicalConnection(fdo, port, 1, port, 0), STATUS_NOT_FOUND);
    EXPECT_EQ(unregister->UnregisterSubdevice(fdo, port), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(unregister->UnregisterSubdevice(fdo, port), STATUS_NOT_FOUND);
    // After the injected status the second try fails in its own right, because the port is not
    // registered as a subdevice yet. The same call succeeds further down, once it is.
    EXPECT_EQ(PcRegisterPhysicalConnection(fdo, port, 1, port, 0), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(PcRegisterPhysicalConnection(fdo, port, 1, port, 0), STATUS_INVALID_PARAMETER);
    WCHAR name[] = u"ToyTopo2";
    EXPECT_EQ(PcRegisterSubdevice(fdo, name, port), STATUS_DEVICE_BUSY);
    ASSERT_EQ(PcRegisterSubdevice(fdo, name, port), STATUS_SUCCESS);
    PPORT other = nullptr;
    EXPECT_EQ(PcNewPort(&other, CLSID_PortTopology), STATUS_INSUFFICIENT_RESOURCES);
    ASSERT_EQ(PcNewPort(&other, CLSID_PortTopology), STATUS_SUCCESS);
    other->Release();

    ASSERT_EQ(PcRegisterPhysicalConnection(fdo, port, 1, port, 0), STATUS_SUCCESS);
    EXPECT_EQ(unconnect->UnregisterPhysicalConnection(fdo, port, 1, port, 0), STATUS_SUCCESS);
    EXPECT_EQ(unregister->UnregisterSubdevice(fdo, port), STATUS_SUCCESS);
    // With the connection, the subdevice and both interfaces gone, the test holds the last
    // reference.
    unconnect->Release();
    unregister->Release();
    EXPECT_EQ(port->Release(), 0u);
}

TEST_F(TopologyFilterTest, DriverKeyAndItsSubkeysKeepValues) {
    PREGISTRYKEY driverKey = nullptr;
    ASSERT_EQ(PcNewRegistryKey(&driverKey, nullptr, DriverRegistryKey, KEY_ALL_ACCESS, toy::State().fdo, nullptr,
                               nullptr, 0, nullptr),
              STATUS_SUCCESS);
    WCHAR settingsText[] = u"Settings";
    // UNICODE_STRING lengths are in bytes: "Settings" is 8 characters, so 16 bytes, and 18 with
    // its null. "IniVersion" below is 10 characters, so 20 and 22.
    UNICODE_STRING settingsName{16, 18, settingsText};
    PREGISTRYKEY settings = nullptr;
    ASSERT_EQ(driverKey->NewSubKey(&settings, nullptr, KEY_QUERY_VALUE, &settingsName, 0, nullptr), STATUS_SUCCESS);
    WCHAR valueText[] = u"IniVersion";
    UNICODE_STRING valueName{20, 22, valueText};
    ULONG version = 7;
    ASSERT_EQ(settings->SetValueKey(&valueName, REG_BINARY, &version, sizeof(version)), STATUS_SUCCESS);
    UCHAR buffer[32] = {};
    ULONG got = 0;
    ASSERT_EQ(settings->QueryValueKey(&valueName, KeyValuePartialInformation, buffer, sizeof(buffer), &got),
              STATUS_SUCCESS);
    // The partial form is a short header followed by the data itself. The value was stored as a
    // 4-byte little-endian number, so its first byte is the 7.
    const auto* partial = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer);
    EXPECT_EQ(partial->DataLength, 4u);
    EXPECT_EQ(partial->Data[0], 7);
    settings->Release();
    driverKey->Release();
    EXPECT_EQ(PcNewRegistryKey(&driverKey, nullptr, DriverRegistryKey, KEY_ALL_ACCESS, pdo_, nullptr, nullptr, 0,
                               nullptr),
              STATUS_INVALID_PARAMETER);  // not port class's device
}

TEST_F(TopologyFilterTest, SurpriseRemovalTakesTheFilterAway) {
    client_.Close(filter_);
    filter_ = nullptr;
    // TearDown finds the device in the Removed state and goes straight to unloading the driver.
    pnp().SurpriseRemove(pdo_);
    EXPECT_TRUE(client_.ListFilters(KSCATEGORY_AUDIO).empty());
    // The toy miniport's destructor is what clears this pointer, so null proves that it ran.
    EXPECT_EQ(toy::State().events, nullptr);  // the port released its miniport
}

}  // namespace
}  // namespace portcls
