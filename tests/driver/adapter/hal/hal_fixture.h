#pragma once
// One machine on virtual time and a test HAL whose variant step builds the
// nodes and engines of a table (and can be made to fail); every pool tag must
// be back at zero at the end.
#include <gtest/gtest.h>

#include <vector>

#include "driver/adapter/audio_hal.h"
#include "driver/adapter/pool_tags.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "tests/driver/adapter/adapter_spies.h"

namespace adapter_test {

class TestHal : public CAudioHal {
public:
    using CAudioHal::CAudioHal;

    // What the variant step adds, in order, and what it then answers.
    std::vector<IAudioNode*> nodesToAdd;
    std::vector<IStreamEngine*> enginesToAdd;
    NTSTATUS detectResult = STATUS_SUCCESS;

    NTSTATUS DetectCapabilities() override {
        for (IAudioNode* node : nodesToAdd)
            if (NTSTATUS status = AddNode(node); !NT_SUCCESS(status)) return status;
        for (IStreamEngine* engine : enginesToAdd)
            if (NTSTATUS status = AddEngine(engine); !NT_SUCCESS(status)) return status;
        return detectResult;
    }
    void SetEngineInfo(const EngineInfo& info) { engineInfo_ = info; }
};

class HalTest : public ::testing::Test {
protected:
    ~HalTest() override {
        if (hal != nullptr) hal->Release();
        for (SpyNode* node : nodes) node->Release();
        EXPECT_EQ(machine.Get<kernel::PoolLedger>().LeakReport(), "");
    }

    TestHal* MakeHal() {
        hal = new (NonPagedPool, kSpyTag) TestHal(nullptr);
        hal->AddRef();
        return hal;
    }

    SpyNode* AddSpy(SpyNodeConfig config) {
        SpyNode* node = SpyNode::Make(std::move(config), &log);
        nodes.push_back(node);
        if (hal != nullptr) hal->nodesToAdd.push_back(node);
        return node;
    }

    NTSTATUS InitHal() { return hal->Init(nullptr, nullptr, nullptr, nullptr); }

    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    SpyLog log;
    std::vector<SpyNode*> nodes;
    TestHal* hal = nullptr;
};

}  // namespace adapter_test
