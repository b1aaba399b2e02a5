// A control that changes on the headset is re-read by the status thread
// (the version 1.0 status word, the version 2.0 interrupt message) and
// stored in its node while a KS property request reads the same node on
// another thread. The reads here are the node's gets a property handler
// makes, in a loop with no kernel call between them, so nothing orders them
// after the status thread's store: under ThreadSanitizer a value kept in a
// plain field is reported, one kept atomic or under the node's mutex is not.
// Each row ends when a read sees the changed value whole.
//
// The clock's rate is not re-read on its interrupt: a stream's start sets it
// on the start's own thread (render and capture share the clock), so that
// row's writer is such a start while the clock's message comes in.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

#include "driver/usb/uac2_audio_hal.h"
#include "tests/driver/usb/usb_hal_fixture.h"
#include "tests/driver/usb/usb_test_ids.h"
#include "tests/fakes/machine_modes.h"
#include "tests/fakes/race_reports.h"
#include "tests/fakes/system_thread_bodies.h"

namespace usb_test::status_reads {
namespace {

constexpr UCHAR kRecordSelectorUnit = 6;  // sim::Uac1Headset's record selector
constexpr UCHAR kMuteSelector = 1, kFrequencySelector = 1;
constexpr ULONG kChangedRate = 96000;     // the 2.0 clock starts at 48 kHz

class StatusReadRace;

struct ReadRaceRow {
    const char* name;
    sim::HeadsetModel (*model)();
    PFNCREATEAUDIOHAL create;
    // A message the status path takes and ignores: once it is through, the
    // thread's first sweep (1.0) is over.
    sim::Bytes ignored;
    ULONG (*node)(StatusReadRace& test);
    // Changes the headset and delivers its status message (and, for the
    // clock, starts the stream start's set).
    void (*change)(StatusReadRace& test);
    // The get a property request makes; true once it reads the changed value.
    bool (*seen)(IAudioNode* node);
};
void PrintTo(const ReadRaceRow& row, std::ostream* out) { *out << row.name; }

template <typename Interface>
Interface* Kind(IAudioNode* node, REFIID iid) {
    PVOID answer = nullptr;
    if (node == nullptr || !NT_SUCCESS(node->QueryInterface(iid, &answer))) return nullptr;
    static_cast<IUnknown*>(answer)->Release();  // the HAL keeps the node
    return static_cast<Interface*>(answer);
}

class StatusReadRace : public UsbHalTest,
                       public ::testing::WithParamInterface<std::tuple<ReadRaceRow, fakes::MachineMode>> {
public:
    StatusReadRace() { std::get<1>(GetParam()).Apply(machine_); }

    ULONG FirstOfKind(ULONG kind) { return FirstNodeOfKind(kind); }
    // Changes the headset as its own knob or jack would, under the lock the
    // fake answers requests under.
    template <typename Change>
    void OnHeadset(Change change) {
        std::lock_guard hold(device_->HeadsetLock());
        change(device_->Headset());
    }
    // The headset's next queued status message (or `message`) through the
    // pending transfer; returns at once, the status thread on its way.
    void Deliver(std::optional<sim::Bytes> message = std::nullopt) {
        ASSERT_TRUE(device_->DeliverStatus(std::move(message)));
    }
    // `body` on a system thread of the machine, joined at the row's end.
    void StartThread(std::function<void()> body) { thread_ = threads_.Start(std::move(body)); }
    IAudioNode* NodeById(ULONG id) { return Node(id); }

protected:
    void JoinThread() {
        if (thread_ != nullptr) fakes::SystemThreadBodies::Join(thread_);
        thread_ = nullptr;
    }

    fakes::SystemThreadBodies threads_;
    PKTHREAD thread_ = nullptr;
};

sim::HeadsetModel Uac1() { return sim::Uac1Headset(); }
sim::HeadsetModel Uac2() { return sim::Uac2Headset(); }
sim::Bytes Uac2Message(UCHAR channel, UCHAR selector, UCHAR entity) { return {0x00, 0x01, channel, selector, 0, entity}; }

const ReadRaceRow kReadRaceRows[] = {
    {"Selector", &Uac1, &CreateUac1AudioHal, {0x81, 0},
     [](StatusReadRace& t) { return t.FirstOfKind(kNodeKindSelector); },
     [](StatusReadRace& t) {
         t.OnHeadset([](sim::HeadsetDevice& headset) { headset.Audio().Selector(kRecordSelectorUnit)->current = 2; });
         t.Deliver(sim::Bytes{0x80, kRecordSelectorUnit});
     },
     [](IAudioNode* node) {
         ULONG selection = 0;
         return NT_SUCCESS(Kind<IAudioMux>(node, IID_IAudioMux)->GetSelection(&selection)) && selection == 2;
     }},
    {"Volume", &Uac1, &CreateUac1AudioHal, {0x81, 0},
     [](StatusReadRace&) { return kVolumeNode; },
     [](StatusReadRace& t) {
         t.OnHeadset([](sim::HeadsetDevice& headset) {
             headset.ChangeControl(kOutputFeature, kVolumeSelector, 1, -0x0A00);  // left to -10 dB
         });
         t.Deliver();
     },
     [](IAudioNode* node) {
         LONG level = 0;
         return NT_SUCCESS(Kind<IAudioLevel>(node, IID_IAudioLevel)->GetLevel(0, &level)) && level == -10 * kDb;
     }},
    {"Mute", &Uac1, &CreateUac1AudioHal, {0x81, 0},
     [](StatusReadRace&) { return kMuteNode; },
     [](StatusReadRace& t) {
         t.OnHeadset([](sim::HeadsetDevice& headset) { headset.ChangeControl(kOutputFeature, kMuteSelector, 0, 1); });
         t.Deliver();
     },
     [](IAudioNode* node) {
         UCHAR muted = 0;
         return NT_SUCCESS(Kind<IAudioSwitch>(node, IID_IAudioSwitch)->GetValue(0, &muted)) && muted == 1;
     }},
    {"Jack", &Uac1, &CreateUac1AudioHal, {0x81, 0},
     [](StatusReadRace&) { return kHeadphoneNode; },
     [](StatusReadRace& t) {
         t.OnHeadset([](sim::HeadsetDevice& headset) { headset.SetJackConnection(kHeadphoneOut, 0); });
         t.Deliver();
     },
     [](IAudioNode* node) {
         JackRecord jack{};
         return NT_SUCCESS(Kind<IAudioTerminal>(node, IID_IAudioTerminal)->GetJacks(sizeof(jack), &jack)) &&
                jack.IsConnected == 0;
     }},
    {"Uac2Volume", &Uac2, &CreateUac2AudioHal, Uac2Message(1, kVolumeSelector, 0x77),
     [](StatusReadRace& t) { return t.FirstOfKind(kNodeKindVolume); },
     [](StatusReadRace& t) {
         t.OnHeadset([](sim::HeadsetDevice& headset) {
             headset.ChangeControl(kOutputFeature, kVolumeSelector, 1, -0x0A00);
         });
         t.Deliver();
     },
     [](IAudioNode* node) {
         LONG level = 0;
         return NT_SUCCESS(Kind<IAudioLevel>(node, IID_IAudioLevel)->GetLevel(0, &level)) && level == -10 * kDb;
     }},
    {"Clock", &Uac2, &CreateUac2AudioHal, Uac2Message(0, kFrequencySelector, 0x77),
     [](StatusReadRace& t) { return t.FirstOfKind(kNodeKindClock); },
     [](StatusReadRace& t) {
         IAudioNode* node = t.NodeById(t.FirstOfKind(kNodeKindClock));
         t.StartThread([node] { EXPECT_EQ(Kind<IAudioClock>(node, IID_IAudioClock)->SetCurrentRate(kChangedRate), STATUS_SUCCESS); });
         t.Deliver(Uac2Message(0, kFrequencySelector, kClock));
     },
     [](IAudioNode* node) {
         ULONG rate = 0;
         return NT_SUCCESS(Kind<IAudioClock>(node, IID_IAudioClock)->GetCurrentRate(&rate)) && rate == kChangedRate;
     }},
};

// Reads until `seen`, with nothing between the reads that the sanitizer
// counts as ordering them; the bound only ends a row whose change never
// lands.
template <typename Seen>
bool ReadUntil(Seen seen) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_P(StatusReadRace, AReadBesideTheStatusThreadsStoreSeesTheValueWholeAndRacesNothing) {
    const ReadRaceRow& row = std::get<0>(GetParam());
    ASSERT_EQ(Plug(row.model(), row.create), STATUS_SUCCESS);
    ASSERT_EQ(Hal()->Start(), STATUS_SUCCESS);
    ASSERT_TRUE(device_->WaitForTransfers(1));
    ASSERT_TRUE(device_->DeliverStatus(row.ignored));
    ASSERT_TRUE(device_->WaitForTransfers(2));
    IAudioNode* node = Node(row.node(*this));
    ASSERT_NE(node, nullptr);
    ASSERT_FALSE(row.seen(node)) << "the headset starts with the changed value";

    const int reportsBefore = fakes::RaceReportsSoFar();
    row.change(*this);
    EXPECT_TRUE(ReadUntil([&] { return row.seen(node); })) << "the change never reached the node";
    JoinThread();
    ASSERT_TRUE(device_->WaitForTransfers(3));  // the status thread is waiting again
    EXPECT_EQ(fakes::RaceReportsSoFar(), reportsBefore) << "a read raced the store of the changed value";
}

INSTANTIATE_TEST_SUITE_P(Nodes, StatusReadRace,
                         ::testing::Combine(::testing::ValuesIn(kReadRaceRows),
                                            ::testing::ValuesIn(fakes::RaceHuntingModes())),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).Name();
                         });

}  // namespace
}  // namespace usb_test::status_reads
