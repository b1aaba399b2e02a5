// The engine's wave-filter bookkeeping: the endpoint type its terminals give,
// its name, and the update that installs a filter only when a terminal of its
// direction is present.
#include <string>

#include "driver/adapter/channel_config_node.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/terminal_node.h"
#include "wave_fixture.h"

namespace wave_test {
namespace {

// Hangs terminals of chosen kind, type and jack state on a fake engine and checks what
// CStreamEngine derives from them. Each table row gets a fresh engine, because terminals added for
// one row would otherwise still count in the next. The update test also needs the fixture's HAL
// and miniport, so it builds them per row and drives installation through a factory that fails by
// design, which makes retries countable.
struct TerminalSpec {
    ULONG kind;  // kNodeKindInputTerminal or kNodeKindOutputTerminal
    ULONG type;
    std::vector<ULONG> jacksConnected;  // one jack per entry
};

class SubdeviceTest : public WaveTest {
protected:
    // Ids restart at 1 on each call, so call this once per engine. An ASSERT that fails here ends
    // only this helper, not the test that called it.
    void AddTerminals(const std::vector<TerminalSpec>& specs) {
        ULONG id = 1;
        for (const TerminalSpec& spec : specs) {
            CTerminalNode* node = nullptr;
            if (spec.kind == kNodeKindInputTerminal) {
                node = new (NonPagedPool, kSpyTag) CInputTerminal(nullptr, id++);
            } else {
                node = new (NonPagedPool, kSpyTag) COutputTerminal(nullptr, id++);
            }
            // A CUnknown object starts with no reference. This one covers Init and AddEntity;
            // after the Release below, the node lives only through what the engine holds.
            node->AddRef();
            std::vector<JackRecord> jacks(spec.jacksConnected.size());
            for (size_t i = 0; i < jacks.size(); ++i) jacks[i].IsConnected = spec.jacksConnected[i];
            ASSERT_EQ(node->Init(0, 1, &spec.type, static_cast<ULONG>(jacks.size()), jacks.data()), STATUS_SUCCESS);
            ASSERT_EQ(engine->AddEntity(static_cast<CAudioNode*>(node)), STATUS_SUCCESS);
            node->Release();
        }
    }
    // The qualified call bypasses virtual dispatch, so the base class's own answer is tested
    // whatever a derived engine overrides.
    ULONG BaseEndpointType() { return engine->CStreamEngine::GetEndpointType(); }
};

struct EndpointCase {
    const char* name;
    ULONG direction;
    std::vector<TerminalSpec> terminals;
    ULONG expected;
};

TEST_F(SubdeviceTest, EndpointTypeFromTheTerminals) {
    // On render, types 1 and 2 come from output terminals and the 7 between them from an input, so
    // the answer is 2. On capture, two typed inputs give 18, even when both are 3, while a type of
    // 0 does not count: 0 and 3 give 3.
    const EndpointCase cases[] = {
        {"render, last output terminal wins", kEngineDirectionRender,
         {{kNodeKindOutputTerminal, 1, {}}, {kNodeKindInputTerminal, 7, {}}, {kNodeKindOutputTerminal, 2, {}}}, 2},
        {"render, no output terminal", kEngineDirectionRender, {{kNodeKindInputTerminal, 0, {}}}, 0},
        {"capture, microphone and S/PDIF", kEngineDirectionCapture,
         {{kNodeKindInputTerminal, 7, {}}, {kNodeKindInputTerminal, 3, {}}}, 18},
        {"capture, only S/PDIF typed", kEngineDirectionCapture,
         {{kNodeKindInputTerminal, 0, {}}, {kNodeKindInputTerminal, 3, {}}}, 3},
        {"capture, two S/PDIF", kEngineDirectionCapture,
         {{kNodeKindInputTerminal, 3, {}}, {kNodeKindInputTerminal, 3, {}}}, 18},
    };
    for (const EndpointCase& c : cases) {
        engine = FakeEngine::Make(c.direction, {Pcm(2, 16)});
        AddTerminals(c.terminals);
        EXPECT_EQ(BaseEndpointType(), c.expected) << c.name;
        engine->Release();
        // Cleared so that the fixture's destructor does not release the engine a second time.
        engine = nullptr;
    }
}

TEST_F(SubdeviceTest, NamesUpToFiftyCharacters) {
    engine = FakeEngine::Make(kEngineDirectionRender, {Pcm(2, 16)});
    const std::u16string fifty(50, u'N');
    const std::u16string fiftyOne(51, u'N');
    // The limit is tested from both sides: 51 characters are refused, 50 are stored and read back
    // whole.
    EXPECT_EQ(engine->CStreamEngine::SetName(fiftyOne.c_str()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(engine->CStreamEngine::SetName(fifty.c_str()), STATUS_SUCCESS);
    WCHAR name[CMiniportWaveCyclic::kNameCharacters] = {};
    EXPECT_EQ(engine->CStreamEngine::GetName(name, sizeof(name)), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(name), fifty);
    EXPECT_EQ(engine->CStreamEngine::GetName(nullptr, 100), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(engine->SetWaveFactory(nullptr, CLSID_PortWaveCyclic), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(engine->SetTopology(nullptr, nullptr), STATUS_NO_SUCH_DEVICE);
}

// A global, since the factory is a plain function pointer with no context argument to carry a
// counter.
int g_factoryCalls = 0;
NTSTATUS CountingFactory(PUNKNOWN* miniport, REFCLSID, PUNKNOWN, POOL_TYPE, ULONG) {
    ++g_factoryCalls;
    *miniport = nullptr;
    return STATUS_INSUFFICIENT_RESOURCES;
}

struct ExposureCase {
    const char* name;
    std::vector<TerminalSpec> terminals;
    bool exposed;
};

TEST_F(SubdeviceTest, UpdateInstallsOnlyWhenATerminalIsPresentAndRetriesAFailure) {
    // A terminal counts when it has the engine's direction, a type other than 0, and either no
    // jacks or at least one connected. Jacks {0, 0, 1} therefore expose the filter and {0, 0} do
    // not.
    const ExposureCase cases[] = {
        {"third of three jacks connected", {{kNodeKindOutputTerminal, 1, {0, 0, 1}}}, true},
        {"no jacks at all", {{kNodeKindOutputTerminal, 1, {}}}, true},
        {"jacks, none connected", {{kNodeKindOutputTerminal, 1, {0, 0}}}, false},
        {"connected but type 0", {{kNodeKindOutputTerminal, 0, {1}}}, false},
        {"input terminal on a render engine", {{kNodeKindInputTerminal, 1, {1}}}, false},
    };
    for (const ExposureCase& c : cases) {
        ASSERT_EQ(MakeMiniport({Pcm(2, 16)}), STATUS_SUCCESS);
        // Asked before a factory is set, the update fails whatever the terminals are.
        EXPECT_EQ(engine->UpdateSubdevice(nullptr, nullptr, static_cast<IAdapterCommon*>(hal)), STATUS_UNSUCCESSFUL)
            << "no factory: " << c.name;
        ASSERT_EQ(engine->SetWaveFactory(&CountingFactory, CLSID_PortWaveCyclic), STATUS_SUCCESS);
        AddTerminals(c.terminals);
        g_factoryCalls = 0;
        const NTSTATUS first = engine->UpdateSubdevice(nullptr, nullptr, static_cast<IAdapterCommon*>(hal));
        const NTSTATUS second = engine->UpdateSubdevice(nullptr, nullptr, static_cast<IAdapterCommon*>(hal));
        if (c.exposed) {
            // The factory fails: no port is kept, so the next update tries again.
            EXPECT_EQ(first, STATUS_INSUFFICIENT_RESOURCES) << c.name;
            EXPECT_EQ(second, STATUS_INSUFFICIENT_RESOURCES) << c.name;
            EXPECT_EQ(g_factoryCalls, 2) << c.name;
        } else {
            EXPECT_EQ(first, STATUS_SUCCESS) << c.name;
            // Read after both updates, so 0 shows that neither of them reached the factory.
            EXPECT_EQ(g_factoryCalls, 0) << c.name;
        }
        // Removal succeeds although no row ever installed a port.
        EXPECT_EQ(engine->RemoveSubdevice(nullptr), STATUS_SUCCESS) << c.name;
        miniport->Release();
        miniport = nullptr;
        port->Release();
        port = nullptr;
        hal->Release();
        hal = nullptr;
        engine->Release();
        engine = nullptr;
    }
}

}  // namespace
}  // namespace wave_test
