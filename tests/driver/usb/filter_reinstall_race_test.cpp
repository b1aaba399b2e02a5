// The render filter's installation is changed from two threads: a KS request
// that selects speakers re-registers the filter under its new name, and the
// status thread updates the filters when the output terminal reports a
// change (its first sweep at start reports every entity). Each takes the
// filter away and installs it in several steps; interleaved, both saw no
// filter and both installed one (a name registered twice), or both released
// one port. The second must wait until the first is done.
#include <atomic>
#include <functional>

#include "platform/kernel/clock.h"
#include "tests/driver/usb/usb_hal_fixture.h"
#include "tests/driver/usb/usb_test_ids.h"
#include "tests/fakes/system_thread_bodies.h"

namespace usb_test {
namespace {

constexpr ULONG kOutputTerminal = 3;

// The wave miniport factory, entered once the installation has found no
// filter: how many threads are inside it, and the most there ever were.
// The first entry lets a test run another thread while it is held.
struct HeldFactory {
    std::atomic<int> inside = 0;
    std::atomic<int> most = 0;
    std::atomic<int> entries = 0;
    std::function<void()> onFirstEntry;

    static inline HeldFactory* current = nullptr;
    static NTSTATUS Create(PUNKNOWN*, REFCLSID, PUNKNOWN, POOL_TYPE, ULONG) {
        HeldFactory& self = *current;
        const int now = ++self.inside;
        for (int seen = self.most; now > seen && !self.most.compare_exchange_weak(seen, now);) {
        }
        if (self.entries++ == 0 && self.onFirstEntry) self.onFirstEntry();
        --self.inside;
        return STATUS_UNSUCCESSFUL;  // no filter is installed: the order of entries is what counts
    }
};

class FilterReinstallRace : public UsbHalTest {
protected:
    void TearDown() override {
        HeldFactory::current = nullptr;
        UsbHalTest::TearDown();
    }
    fakes::SystemThreadBodies threads_;
};

// The selection's re-registration is inside the installation when the
// terminal's update comes in on another thread and runs as far as it can:
// it must wait for the re-registration, not install the same filter beside
// it; once released, it installs after it.
TEST_F(FilterReinstallRace, ATerminalUpdateWaitsForTheReregistration) {
    ASSERT_EQ(Plug(sim::Uac1Headset()), STATUS_SUCCESS);
    HeldFactory factory;
    HeldFactory::current = &factory;
    ASSERT_EQ(Engine(0)->SetWaveFactory(&HeldFactory::Create, CLSID_PortWaveCyclic), STATUS_SUCCESS);
    ASSERT_EQ(Engine(0)->SetName(u"HPOut00"), STATUS_SUCCESS);

    PKTHREAD updater = nullptr;
    std::atomic<bool> updated = false;
    bool updatedWhileHeld = true;
    factory.onFirstEntry = [&] {
        updater = threads_.Start([&] {
            Hal()->OnStatusInterrupt(kOutputTerminal);
            updated = true;
        });
        // The update runs to its end, or into a wait.
        machine_.Get<kernel::Clock>().Settle();
        updatedWhileHeld = updated;
    };
    // No filter is installed, so the selection fails and is put back; what
    // counts is the order of the installations.
    NodeAs<IChannelConfig>(kConfigNode, IID_IChannelConfig)->Select(kSpeakers);
    ASSERT_NE(updater, nullptr) << "the re-registration never reached the installation";
    fakes::SystemThreadBodies::Join(updater);

    EXPECT_FALSE(updatedWhileHeld) << "the terminal's update ran inside the re-registration";
    EXPECT_EQ(factory.most, 1) << "two threads installed the one filter at once";
    EXPECT_GE(factory.entries, 2);  // the update installed after the re-registration
}

}  // namespace
}  // namespace usb_test
