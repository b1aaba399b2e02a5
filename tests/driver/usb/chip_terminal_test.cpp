// The HVA2 and HVA3 chips' terminals on the simulated chips: each terminal
// gets the chip's class, asks the device nothing while it builds (no jacks,
// no offered types, no type selection), offers exactly the type its
// descriptor names, and builds one node with the chip's pool tag.
#include "driver/usb/audio_hal_factory.h"
#include "driver/usb/chip_terminals.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/kernel/pool.h"
#include "tests/driver/usb/usb_hal_fixture.h"

namespace usb_test {
namespace {

struct TerminalRow {
    UCHAR id;
    bool input;
    ULONG type;      // the endpoint type it reports
    ULONG nodeKind;  // its one node
};

// sim/model_common.h: IT 1 (USB) -> FU 9 -> MU 7 -> OT 3 (headphones);
// IT 4 (microphone) -> FU 10 -> OT 6 (USB), IT 4 -> FU 13 -> MU 7.
constexpr TerminalRow kTerminals[] = {
    {1, true, 0, kNodeKindInputTerminal},
    {4, true, 7, kNodeKindInputTerminal},
    {3, false, 2, kNodeKindOutputTerminal},
    {6, false, 0, kNodeKindOutputTerminal},  // the capture engine finds its streaming terminal by type 0
};

struct ChipRow {
    const char* name;
    sim::HeadsetModel (*model)();
    PFNCREATEAUDIOHAL create;
};

const ChipRow kChips[] = {
    {"HVA2", [] { return sim::Hva2Headset(); }, &CreateHva2AudioHal},
    {"HVA3", [] { return sim::Hva3Headset(); }, &CreateHva3AudioHal},
};

class ChipTerminalTest : public UsbHalTest {
protected:
    CUacEntity* Entity(UCHAR id) {
        CUacEntity* entity = nullptr;
        EXPECT_EQ(Hal()->FindEntityById(id, &entity), STATUS_SUCCESS) << int(id);
        return entity;
    }
    // Requests the device saw addressed to entity `id`.
    size_t RequestsTo(UCHAR id) {
        size_t count = 0;
        for (const auto& logged : device_->RequestLogCopy())
            count += (logged.setup.bmRequestType & 0x1F) == 1 && (logged.setup.wIndex >> 8) == id;
        return count;
    }
};

TEST_F(ChipTerminalTest, TerminalsBuildOneNodeAndAskNothing) {
    for (const ChipRow& chip : kChips) {
        SCOPED_TRACE(chip.name);
        ASSERT_EQ(Plug(chip.model(), chip.create), STATUS_SUCCESS);
        for (const TerminalRow& row : kTerminals) {
            SCOPED_TRACE(int(row.id));
            CUacEntity* entity = Entity(row.id);
            ASSERT_NE(entity, nullptr);
            if (row.input) {
                EXPECT_NE(dynamic_cast<CChipInputTerminal*>(entity), nullptr);
            } else {
                EXPECT_NE(dynamic_cast<CChipOutputTerminal*>(entity), nullptr);
            }
            EXPECT_EQ(RequestsTo(row.id), 0u);
            auto* terminal = dynamic_cast<IUacTerminal*>(entity);
            ASSERT_NE(terminal, nullptr);
            ULONG count = 0, type = ~0u, jacks = ~0u;
            ASSERT_EQ(terminal->GetTypeCount(&count), STATUS_SUCCESS);
            EXPECT_EQ(count, 1u);
            ASSERT_EQ(terminal->GetType(&type), STATUS_SUCCESS);
            EXPECT_EQ(type, row.type);
            ASSERT_EQ(terminal->GetJackCount(0, &jacks), STATUS_SUCCESS);
            EXPECT_EQ(jacks, 0u);
            ULONG nodes = 0;
            ASSERT_EQ(entity->GetNodeCount(&nodes), STATUS_SUCCESS);
            ASSERT_EQ(nodes, 1u);
            IAudioNode* node = nullptr;
            ASSERT_EQ(entity->GetNode(0, &node), STATUS_SUCCESS);
            EXPECT_EQ(node->GetKind(), row.nodeKind);
            if (!row.input) {
                EXPECT_EQ(terminal->SelectType(row.type), STATUS_SUCCESS);
                EXPECT_EQ(terminal->SelectType(row.type == 2 ? 1 : 2), STATUS_UNSUCCESSFUL);
            }
        }
        EXPECT_EQ(FirstNodeOfKind(kNodeKindChannelConfig), ~0u);
        Unplug();
    }
}

// On HVA2 every node of the chip's units and terminals, and nothing else,
// carries "HVC1".
TEST_F(ChipTerminalTest, Hva2NodesCarryTheChipsTag) {
    ASSERT_EQ(Plug(sim::Hva2Headset(), &CreateHva2AudioHal), STATUS_SUCCESS);
    ULONG nodes = 0;
    for (UCHAR id : {1, 3, 4, 6, 9, 10, 13}) {
        ULONG count = 0;
        ASSERT_EQ(Entity(id)->GetNodeCount(&count), STATUS_SUCCESS);
        nodes += count;
    }
    EXPECT_EQ(machine_.Get<kernel::PoolLedger>().Usage(usb_tags::kHvaNodes).liveBlocks, nodes);
}

}  // namespace
}  // namespace usb_test
