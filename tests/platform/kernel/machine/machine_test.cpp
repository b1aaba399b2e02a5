#include "platform/kernel/machine.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>

namespace kernel {
namespace {

struct Journal {
    std::vector<std::string> lines;
};

// A service that records its own end in another service, to show the order.
struct RecordingService {
    explicit RecordingService(Machine& machine) : journal(machine.Get<Journal>()) {}
    ~RecordingService() { journal.lines.push_back("recording gone"); }
    Journal& journal;
};

TEST(MachineTest, ServicesAreOnePerMachine) {
    Machine a, b;
    EXPECT_EQ(&a.Get<Journal>(), &a.Get<Journal>());
    EXPECT_NE(&a.Get<Journal>(), &b.Get<Journal>());
    EXPECT_EQ(b.Find<RecordingService>(), nullptr);
}

// Each thread remembers where it last found a service: a machine made where
// an ended one stood (the same address) still gets its own.
TEST(MachineTest, AMachineInAnEndedOnesPlaceHasItsOwnServices) {
    alignas(Machine) unsigned char place[sizeof(Machine)];
    auto* first = new (place) Machine;
    first->Get<Journal>().lines.push_back("first");
    first->~Machine();
    auto* second = new (place) Machine;
    EXPECT_TRUE(second->Get<Journal>().lines.empty());
    std::thread([second] { EXPECT_TRUE(second->Get<Journal>().lines.empty()); }).join();
    second->~Machine();
}

TEST(MachineTest, ServicesEndInReverseOrderOfCreation) {
    // The recording service makes the journal inside its own constructor, so
    // the journal is older and must outlive it; ASan reports the use after
    // free otherwise.
    Machine machine;
    machine.Get<RecordingService>();
    EXPECT_TRUE(machine.Get<Journal>().lines.empty());
}

TEST(MachineTest, HandlesNameObjectsUntilRemoved) {
    Machine machine;
    auto object = std::make_shared<KernelObject>();
    HANDLE first = machine.Handles().Insert(object);
    HANDLE second = machine.Handles().Insert(std::make_shared<KernelObject>());
    EXPECT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(first) % 4, 0u);
    EXPECT_EQ(machine.Handles().Lookup(first), object);
    EXPECT_EQ(machine.Handles().Remove(first), object);
    EXPECT_EQ(machine.Handles().Lookup(first), nullptr);
    EXPECT_EQ(machine.Handles().Remove(first), nullptr);
    EXPECT_EQ(machine.Handles().Count(), 1u);
}

TEST(MachineTest, CurrentMachineIsPerThread) {
    Machine a, b;
    MachineScope scope(a);
    EXPECT_EQ(&CurrentMachine(), &a);
    std::thread other([&b] {
        EXPECT_EQ(CurrentMachineOrNull(), nullptr);
        MachineScope inner(b);
        EXPECT_EQ(&CurrentMachine(), &b);
    });
    other.join();
    EXPECT_EQ(&CurrentMachine(), &a);
}

TEST(MachineDeathTest, NoMachineAbortsLoudly) {
    EXPECT_DEATH(CurrentMachine(), "runs in no machine");
}

}  // namespace
}  // namespace kernel
