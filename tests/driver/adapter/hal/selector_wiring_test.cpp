#include <algorithm>
#include <string>

#include "driver/adapter/selector_node.h"
#include "driver/adapter/stream_engine.h"
#include "hal_fixture.h"

namespace adapter_test {
namespace {

std::vector<std::string> Without(const SpyLog& log, const std::string& part) {
    std::vector<std::string> kept;
    for (const std::string& line : log)
        if (line.find(part) == std::string::npos) kept.push_back(line);
    return kept;
}

size_t CountOf(const SpyLog& log, const std::string& part) {
    return std::count_if(log.begin(), log.end(),
                         [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Each input's chain is wired from its far end back to the selector: the
// listener is added, then told its input number, then the current input.
// Nodes without the listener interface are walked through silently; a node
// with two sources ends its chain.
TEST_F(HalTest, SelectorInputsAreWiredFromTheFarEndOfEachChain) {
    MakeHal();
    AddSpy({.id = 10, .kind = kNodeKindSelector, .sources = {1, 2}, .selection = 2});
    AddSpy({.id = 1, .sources = {3}, .selectorInput = true});
    AddSpy({.id = 3, .sources = {4}});
    AddSpy({.id = 4, .selectorInput = true});
    AddSpy({.id = 2, .sources = {5, 6}, .selectorInput = true});
    AddSpy({.id = 5, .selectorInput = true});
    ASSERT_EQ(InitHal(), STATUS_SUCCESS);
    EXPECT_EQ(Without(log, "ApplyAll"),
              (std::vector<std::string>{"10.AddListener(4)", "4.SetInputNumber(1)", "4.SetSelectedInput(2)",
                                        "10.AddListener(1)", "1.SetInputNumber(1)", "1.SetSelectedInput(2)",
                                        "10.AddListener(2)", "2.SetInputNumber(2)", "2.SetSelectedInput(2)"}));
}

TEST_F(HalTest, SelectorsWithMoreThanTenSourcesAreLeftUnwired) {
    for (ULONG sources : {10u, 11u}) {
        SCOPED_TRACE(sources);
        MakeHal();
        std::vector<ULONG> ids;
        for (ULONG i = 1; i <= sources; ++i) ids.push_back(i);
        AddSpy({.id = 100, .kind = kNodeKindSelector, .sources = ids});
        for (ULONG id : ids) AddSpy({.id = id, .selectorInput = true});
        ASSERT_EQ(InitHal(), STATUS_SUCCESS);
        EXPECT_EQ(CountOf(log, "AddListener"), sources == 10 ? 10u : 0u);
        EXPECT_EQ(CountOf(log, std::to_string(sources) + ".SetInputNumber(" + std::to_string(sources) + ")"),
                  sources == 10 ? 1u : 0u);
        hal->Release();
        hal = nullptr;
        log.clear();
    }
}

// Source ids come from the device: a chain that loops back on itself ends
// after as many nodes as the HAL holds.
TEST_F(HalTest, ACycleOfSourcesEnds) {
    MakeHal();
    AddSpy({.id = 10, .kind = kNodeKindSelector, .sources = {1}});
    AddSpy({.id = 1, .sources = {2}, .selectorInput = true});
    AddSpy({.id = 2, .sources = {1}, .selectorInput = true});
    ASSERT_EQ(InitHal(), STATUS_SUCCESS);
    EXPECT_LE(CountOf(log, "AddListener"), 3u);
    EXPECT_GE(CountOf(log, "AddListener"), 2u);
}

// With the driver's own selector: the wired inputs hear its later choices.
TEST_F(HalTest, AWiredSelectorTellsItsInputsWhatItSelects) {
    MakeHal();
    auto* selector = new (NonPagedPool, kSpyTag) CSelectorNode(nullptr, 10);
    selector->AddRef();
    const ULONG sources[] = {1, 2};
    ASSERT_EQ(selector->SetSourceIds(2, sources), STATUS_SUCCESS);
    hal->nodesToAdd.push_back(selector);
    AddSpy({.id = 1, .selectorInput = true});
    AddSpy({.id = 2, .selectorInput = true});
    ASSERT_EQ(InitHal(), STATUS_SUCCESS);
    EXPECT_EQ(Without(log, "ApplyAll"),
              (std::vector<std::string>{"1.SetInputNumber(1)", "1.SetSelectedInput(1)", "2.SetInputNumber(2)",
                                        "2.SetSelectedInput(1)"}));
    log.clear();
    EXPECT_EQ(selector->Select(2), STATUS_SUCCESS);
    EXPECT_EQ(log, (std::vector<std::string>{"1.SetSelectedInput(2)", "2.SetSelectedInput(2)"}));
    hal->Release();
    hal = nullptr;
    EXPECT_EQ(selector->GetReferenceCount(), 1);
    selector->Release();
}

// A capture engine is handed to its entities that take it (by either id);
// a render engine's entities that answer the render id are called with 0.
TEST_F(HalTest, EnginesAreHandedToTheirEntities) {
    MakeHal();
    SpyNode* fallback = AddSpy({.id = 1, .attachId = &IID_ICaptureEngineAttachFallback});
    SpyNode* primary = AddSpy({.id = 2, .attachId = &IID_ICaptureEngineAttach});
    SpyNode* plain = AddSpy({.id = 3});
    SpyNode* render = AddSpy({.id = 4, .attachId = &IID_IRenderEngineAttach});
    SpyNode* renderOnCapture = AddSpy({.id = 5, .attachId = &IID_IRenderEngineAttach});
    hal->nodesToAdd.clear();

    struct EngineSpec {
        ULONG direction;
        std::vector<SpyNode*> entities;
    };
    const EngineSpec specs[] = {{kEngineDirectionCapture, {fallback, primary, plain, renderOnCapture}},
                                {kEngineDirectionRender, {render, primary}}};
    std::vector<CStreamEngine*> engines;
    for (const EngineSpec& spec : specs) {
        auto* engine = new (NonPagedPool, pool_tags::kStreamEngine) CStreamEngine(nullptr, 0);
        engine->AddRef();
        ASSERT_EQ(engine->Init(spec.direction), STATUS_SUCCESS);
        for (SpyNode* entity : spec.entities) ASSERT_EQ(engine->AddEntity(entity), STATUS_SUCCESS);
        hal->enginesToAdd.push_back(engine);
        engines.push_back(engine);
    }
    ASSERT_EQ(InitHal(), STATUS_SUCCESS);
    EXPECT_EQ(log, (std::vector<std::string>{"1.AttachEngine(engine)", "2.AttachEngine(engine)", "4.AttachEngine(0)"}));
    EXPECT_EQ(hal->GetEngineCount(), 2u);
    for (CStreamEngine* engine : engines) engine->Release();
}

}  // namespace
}  // namespace adapter_test
