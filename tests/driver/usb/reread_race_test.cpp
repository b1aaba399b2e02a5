// A re-read of a feature unit's values or a selector's choice (after a
// status word, or the status thread's first sweep) races a set from a KS
// request on another thread: the set lands between the re-read's read of the
// device and its store. The set must win (the device, the node and the
// registry all hold it), not the device's older answer.
#include <atomic>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/system_thread.h"
#include "tests/driver/usb/usb_hal_fixture.h"
#include "tests/driver/usb/usb_test_headsets.h"
#include "tests/driver/usb/usb_test_ids.h"
#include "tests/fakes/system_thread_bodies.h"

namespace usb_test {
namespace {

constexpr UCHAR kFeatureUnit = 2, kMuteControl = 1, kVolumeControl = 2;
constexpr UCHAR kGetCur = 0x81;

// The set that runs on a system thread of its own while the re-read waits.
struct RacingSet {
    std::function<NTSTATUS()> set;
    NTSTATUS status = STATUS_PENDING;
    KEVENT done{};
    static VOID Run(PVOID context) {
        auto* self = static_cast<RacingSet*>(context);
        self->status = self->set();
        KeSetEvent(&self->done, 0, FALSE);
        PsTerminateSystemThread(STATUS_SUCCESS);
    }
};

struct RereadCase {
    const char* name;
    ULONG node;
    UCHAR control;
    UCHAR wireChannel;  // the device's channel of the node's channel 0
    // The node's set of channel 0 to the new value, and its read back.
    NTSTATUS (*set)(IAudioNode* node);
    LONG (*get)(IAudioNode* node);
    LONG setValue;          // as the node keeps it
    std::int32_t onDevice;  // as the device holds it
    ULONG storedBytes;
};
void PrintTo(const RereadCase& row, std::ostream* out) { *out << row.name; }

template <typename Interface>
Interface* As(IAudioNode* node, REFIID iid) {
    PVOID answer = nullptr;
    if (!NT_SUCCESS(node->QueryInterface(iid, &answer))) return nullptr;
    static_cast<IUnknown*>(answer)->Release();  // the HAL keeps the node
    return static_cast<Interface*>(answer);
}

const RereadCase kRereadCases[] = {
    {"Volume", kVolumeNode, kVolumeControl, 1,
     [](IAudioNode* node) { return As<IAudioLevel>(node, IID_IAudioLevel)->SetLevel(0, -20 * kDb); },
     [](IAudioNode* node) {
         LONG level = 0;
         As<IAudioLevel>(node, IID_IAudioLevel)->GetLevel(0, &level);
         return level;
     },
     -20 * kDb, -20 * 256, 4},
    {"Mute", kMuteNode, kMuteControl, 0,
     [](IAudioNode* node) { return As<IAudioSwitch>(node, IID_IAudioSwitch)->SetValue(0, TRUE); },
     [](IAudioNode* node) {
         UCHAR value = 0;
         As<IAudioSwitch>(node, IID_IAudioSwitch)->GetValue(0, &value);
         return LONG{value};
     },
     TRUE, 1, 1},
};

class RereadRace : public UsbHalTest, public ::testing::WithParamInterface<RereadCase> {};

TEST_P(RereadRace, ASetBetweenTheReadAndTheStoreIsKept) {
    const RereadCase& row = GetParam();
    ASSERT_EQ(Plug(TestHeadset(RenderPath(2, {kMute, kVolume, kVolume}))), STATUS_SUCCESS);
    IAudioNode* node = Node(row.node);
    ASSERT_NE(node, nullptr);
    const std::int32_t before = device_->Headset().Audio().Value(kFeatureUnit, row.control, row.wireChannel).value_or(0);
    ASSERT_NE(before, row.onDevice);

    RacingSet racing;
    racing.set = [&] { return row.set(node); };
    KeInitializeEvent(&racing.done, NotificationEvent, FALSE);
    std::atomic<bool> raced = false;
    // The re-read's first read: the device answers its value of now, then
    // the set runs on its own thread before the re-read goes on. A re-read
    // that holds the node's values lets the set wait for it instead (a
    // bounded wait here).
    device_->intercept = [&](URB& urb) -> std::optional<NTSTATUS> {
        auto& r = urb.UrbControlVendorClassRequest;
        if (urb.UrbHeader.Function != URB_FUNCTION_CLASS_INTERFACE || r.Request != kGetCur ||
            raced.exchange(true))
            return std::nullopt;
        const std::int32_t now =
            device_->Headset().Audio().Value(r.Index >> 8, r.Value >> 8, r.Value & 0xFF).value_or(0);
        std::memcpy(r.TransferBuffer, &now, std::min<ULONG>(r.TransferBufferLength, sizeof(now)));
        HANDLE thread = nullptr;
        EXPECT_EQ(PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &RacingSet::Run,
                                       &racing),
                  STATUS_SUCCESS);
        ZwClose(thread);
        LARGE_INTEGER timeout;
        timeout.QuadPart = -50 * 10'000;  // 50 ms
        KeWaitForSingleObject(&racing.done, Executive, KernelMode, FALSE, &timeout);
        return STATUS_SUCCESS;
    };
    node->SaveAll();
    KeWaitForSingleObject(&racing.done, Executive, KernelMode, FALSE, nullptr);
    device_->intercept = nullptr;
    ASSERT_TRUE(raced);
    EXPECT_EQ(racing.status, STATUS_SUCCESS);

    EXPECT_EQ(device_->Headset().Audio().Value(kFeatureUnit, row.control, row.wireChannel), row.onDevice);
    EXPECT_EQ(row.get(node), row.setValue) << "the device's older answer replaced the set";
    // The registry holds it too: the next start restores the set.
    LONG stored = 0;
    const std::string bytes = Stored(u"Unit0" + std::u16string(1, char16_t(u'0' + row.node)) + u"_ 0_0", row.storedBytes);
    ASSERT_EQ(bytes.size(), row.storedBytes);
    std::memcpy(&stored, bytes.data(), bytes.size());
    EXPECT_EQ(stored, row.setValue);
}

INSTANTIATE_TEST_SUITE_P(Nodes, RereadRace, ::testing::ValuesIn(kRereadCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The same race on the record selector (unit 6, node 14): the re-read has
// the device's first input when a KS selection of the second runs on another
// thread, as far as it can, before the re-read stores.
TEST_F(UsbHalTest, ASelectionBetweenTheSelectorsReadAndStoreIsKept) {
    constexpr UCHAR kSelectorUnit = 6;
    constexpr ULONG kSelectorNode = 14;
    ASSERT_EQ(Plug(sim::Uac1Headset()), STATUS_SUCCESS);
    IAudioNode* node = Node(kSelectorNode);
    ASSERT_NE(node, nullptr);
    auto* selector = As<IAudioMux>(node, IID_IAudioMux);
    ASSERT_EQ(device_->Headset().Audio().Selector(kSelectorUnit)->current, 1);

    fakes::SystemThreadBodies threads;
    PKTHREAD setter = nullptr;
    NTSTATUS setStatus = STATUS_PENDING;
    // The setter's own requests pass through the intercept too: only the
    // first selector read starts it.
    std::atomic<bool> asked = false;
    device_->intercept = [&](URB& urb) -> std::optional<NTSTATUS> {
        auto& r = urb.UrbControlVendorClassRequest;
        if (urb.UrbHeader.Function != URB_FUNCTION_CLASS_INTERFACE || r.Request != kGetCur ||
            (r.Index >> 8) != kSelectorUnit || asked.exchange(true))
            return std::nullopt;
        static_cast<UCHAR*>(r.TransferBuffer)[0] = device_->Headset().Audio().Selector(kSelectorUnit)->current;
        setter = threads.Start([&] { setStatus = selector->Select(2); });
        machine_.Get<kernel::Clock>().Settle();  // the set runs to its end, or into a wait
        return STATUS_SUCCESS;
    };
    node->SaveAll();
    ASSERT_NE(setter, nullptr) << "the re-read never asked the device";
    fakes::SystemThreadBodies::Join(setter);
    device_->intercept = nullptr;  // once nothing can be sending through it
    EXPECT_EQ(setStatus, STATUS_SUCCESS);
    EXPECT_EQ(device_->Headset().Audio().Selector(kSelectorUnit)->current, 2);
    ULONG selection = 0;
    EXPECT_EQ(selector->GetSelection(&selection), STATUS_SUCCESS);
    EXPECT_EQ(selection, 2u) << "the device's older answer replaced the selection";
    EXPECT_EQ(Stored(u"Unit14_", 4), std::string("\2\0\0\0", 4));
}

}  // namespace
}  // namespace usb_test
