// A marked tree goes back by RollBack to exactly what it held at the mark:
// the same text (keys, values and their order) and the same write times,
// whatever was changed since, and again after each later run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/registry_tree.h"

namespace kernel {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::u16string_view kSettingsPath = u"Machine\\Software\\Orv\\Settings";

// Members are initialised in the order they are declared: the scope and the tree reference need
// the machine to exist already, and the scope is closed before the machine is destroyed.
struct RollbackBench {
    Machine machine;
    MachineScope scope{machine};
    RegistryTree& tree = machine.Get<RegistryTree>();

    // Serves both to create a key and to reach one that exists; the disposition that tells them
    // apart is ignored.
    RegistryKeyRef Key(std::u16string_view path) {
        RegistryKeyRef key;
        KeyDisposition disposition;
        EXPECT_EQ(tree.CreateKey(tree.Root(), path, MissingParents::Create, key, disposition), STATUS_SUCCESS);
        return key;
    }
    void Set(std::u16string_view path, std::u16string_view name, ULONG type, Bytes data) {
        EXPECT_EQ(tree.SetValue(Key(path), name, type, data), STATUS_SUCCESS);
    }
    // Collects the write times of the root and of each key down to Settings. It uses OpenKey
    // rather than Key, so looking at the times can never create anything.
    std::vector<LONGLONG> Times() {
        std::vector<LONGLONG> times;
        for (std::u16string_view path : {u"", u"Machine", u"Machine\\Software", u"Machine\\Software\\Orv",
                                         u"Machine\\Software\\Orv\\Settings"}) {
            RegistryKeyRef key;
            EXPECT_EQ(tree.OpenKey(tree.Root(), path, key), STATUS_SUCCESS);
            times.push_back(tree.KeyLastWriteTime(key));
        }
        return times;
    }
};

TEST(RegistryRollbackTest, EveryKindOfChangeIsUndoneToTheMarkedTreeAndTimes) {
    // A change receives the bench as its argument, so each case works on a fresh machine and tree.
    struct Case {
        const char* name;
        bool keysLeave;  // the undo takes keys out of the tree
        std::function<void(RollbackBench&)> change;
    };
    // The changes start from three marked values in Settings: First {1, 0, 0, 0}, Second {2, 3}
    // and Third {4}.
    const Case cases[] = {
        {"a new value", false, [](RollbackBench& b) { b.Set(kSettingsPath, u"New", REG_DWORD, {1, 0, 0, 0}); }},
        {"a value overwritten with another type", false,
         [](RollbackBench& b) { b.Set(kSettingsPath, u"Second", REG_SZ, {0x41, 0, 0, 0}); }},
        {"a value set again as it was, under another case", false,
         [](RollbackBench& b) { b.Set(kSettingsPath, u"SECOND", REG_BINARY, {2, 3}); }},
        {"a value in the middle changed twice, then deleted, then set again", false,
         [](RollbackBench& b) {
             // Second ends with the type and bytes it was marked with, so a wrong undo would show
             // in its place among the values or in the write times, not in its data.
             b.Set(kSettingsPath, u"Second", REG_BINARY, {5});
             b.Set(kSettingsPath, u"Second", REG_DWORD, {6, 0, 0, 0});
             EXPECT_EQ(b.tree.DeleteValue(b.Key(kSettingsPath), u"Second"), STATUS_SUCCESS);
             b.Set(kSettingsPath, u"Second", REG_BINARY, {2, 3});
         }},
        {"a value in the middle deleted", false,
         [](RollbackBench& b) { EXPECT_EQ(b.tree.DeleteValue(b.Key(kSettingsPath), u"second"), STATUS_SUCCESS); }},
        {"a value deleted and set again, now last, under another case", false,
         [](RollbackBench& b) {
             EXPECT_EQ(b.tree.DeleteValue(b.Key(kSettingsPath), u"First"), STATUS_SUCCESS);
             b.Set(kSettingsPath, u"FIRST", REG_BINARY, {9});
         }},
        {"a value set, deleted and set again", false,
         [](RollbackBench& b) {
             // Brief is not in the marked tree, so neither of its two spellings may remain after
             // the undo.
             b.Set(kSettingsPath, u"Brief", REG_BINARY, {1});
             EXPECT_EQ(b.tree.DeleteValue(b.Key(kSettingsPath), u"Brief"), STATUS_SUCCESS);
             b.Set(kSettingsPath, u"brief", REG_BINARY, {2});
         }},
        {"keys made three deep with values, below and beside marked ones", true,
         [](RollbackBench& b) {
             // Set creates the missing keys through Key, so the undo has to remove whole keys
             // together with the values inside them.
             b.Set(u"Machine\\Software\\Orv\\Settings\\Unit03\\Channel1", u"Level", REG_BINARY, {1, 2});
             b.Set(u"Machine\\Software\\Other", u"", REG_SZ, {0, 0});
         }},
        {"the whole tree loaded from a text, then changed", true,
         [](RollbackBench& b) {
             // A failed ASSERT leaves only this lambda; the checks after the change still run.
             ASSERT_TRUE(b.tree.LoadText(b.tree.SaveText()).Ok());
             b.Set(kSettingsPath, u"After the load", REG_DWORD, {2, 0, 0, 0});
         }},
        {"a write refused", false, [](RollbackBench& b) {
             // Skipping none and failing one refuses the next write. Key runs while the failure is
             // armed, so the expected results also require that reaching an existing key does not
             // use it up.
             b.tree.FailWrites(InjectedFailure{.skip = 0, .count = 1, .status = STATUS_ACCESS_DENIED});
             EXPECT_EQ(b.tree.SetValue(b.Key(kSettingsPath), u"Refused", REG_DWORD, Bytes{1, 0, 0, 0}),
                       STATUS_ACCESS_DENIED);
             // The failure is taken back so that the second run starts in the same state as the
             // first.
             b.tree.ClearWriteFailures();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RollbackBench bench;
        bench.Set(kSettingsPath, u"First", REG_DWORD, {1, 0, 0, 0});
        bench.Set(kSettingsPath, u"Second", REG_BINARY, {2, 3});
        bench.Set(kSettingsPath, u"Third", REG_BINARY, {4});
        // Moves the mark away from the time at which the values were set, so that a write time
        // replaced by the time of the mark would differ.
        bench.machine.Get<Clock>().Advance(std::chrono::seconds(1));
        bench.tree.Mark();
        const std::string marked = bench.tree.SaveText();
        const std::vector<LONGLONG> markedTimes = bench.Times();
        // The second run starts from the tree that the first one rolled back, so the mark must
        // outlast its own RollBack.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first run" : "second run");
            // Changes of this run get a later time than the marked one; without the step, a write
            // time that was not restored could go unnoticed.
            bench.machine.Get<Clock>().Advance(std::chrono::seconds(1));
            // Taken before the change because the change may raise the generation as well as the
            // undo.
            const uint64_t generation = bench.tree.Generation();
            c.change(bench);
            bench.tree.RollBack();
            // A key found before stays the tree's unless keys left it.
            EXPECT_EQ(bench.tree.Generation() != generation, c.keysLeave);
            EXPECT_EQ(bench.tree.SaveText(), marked);
            EXPECT_EQ(bench.Times(), markedTimes);
            EXPECT_EQ(bench.tree.ChangesSinceMark(), 0u);
            // Names are still found without regard to case after the undo.
            RegistryValue value;
            EXPECT_EQ(bench.tree.QueryValue(bench.Key(kSettingsPath), u"sEcOnD", value), STATUS_SUCCESS);
            EXPECT_EQ(value.data, (Bytes{2, 3}));
        }
    }
}

// Without a mark nothing is kept: a tree used as ever grows no history.
TEST(RegistryRollbackTest, AnUnmarkedTreeKeepsNoChanges) {
    RollbackBench bench;
    bench.Set(kSettingsPath, u"Value", REG_DWORD, {1, 0, 0, 0});
    EXPECT_EQ(bench.tree.ChangesSinceMark(), 0u);
    bench.tree.Mark();
    bench.Set(kSettingsPath, u"Value", REG_DWORD, {2, 0, 0, 0});
    // Overwriting one value counts as one change; reaching the existing key through Key adds none.
    EXPECT_EQ(bench.tree.ChangesSinceMark(), 1u);
}

}  // namespace
}  // namespace kernel
