#include "platform/kernel/machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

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
    HandleTable& handles = machine.Handles();
    std::vector<std::shared_ptr<KernelObject>> objects;
    std::vector<HANDLE> opened;
    for (int i = 0; i < 5; ++i) {
        objects.push_back(std::make_shared<KernelObject>());
        opened.push_back(handles.Insert(objects.back()));
        EXPECT_NE(opened.back(), nullptr);
        EXPECT_EQ(reinterpret_cast<ULONG_PTR>(opened.back()) % 4, 0u);
    }
    // Closed out of order, first, middle and last among them: the others
    // keep naming their objects, and a closed handle names nothing again,
    // not even once newer handles are open.
    for (int closed : {0, 2, 4}) EXPECT_EQ(handles.Remove(opened[closed]), objects[closed]);
    const HANDLE newer = handles.Insert(std::make_shared<KernelObject>());
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(newer, opened[i]);
        EXPECT_EQ(handles.Lookup(opened[i]), i % 2 == 0 ? nullptr : objects[i]) << i;
    }
    EXPECT_EQ(handles.Remove(opened[0]), nullptr);
    EXPECT_EQ(handles.Lookup(nullptr), nullptr);
    EXPECT_EQ(handles.Count(), 3u);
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
