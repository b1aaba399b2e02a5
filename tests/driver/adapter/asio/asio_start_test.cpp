// How ASIO streaming starts and stops on the engines: every engine starts at
// the frame the last prepared one reported plus five, inputs before outputs,
// and the products that ask for it hear the streaming vendor request.
#include <mutex>
#include <vector>

#include "sim/bus_headset.h"
#include "sim/control_request.h"
#include "sim/device_ids.h"
#include "tests/driver/adapter/asio/asio_fixture.h"

namespace asio_test {
namespace {

using AsioStartTest = AsioTest;

TEST_F(AsioStartTest, EnginesStartAtTheLastPreparedFramePlusFiveInputsFirst) {
    AddRender({Pcm(2, 16, 48000)});
    AddCapture({Pcm(1, 16, 48000)});
    AddRender({Pcm(2, 16, 48000)});
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    Engine(0).currentFrame = 100;
    Engine(1).currentFrame = 300;
    Engine(2).currentFrame = 200;  // prepared last
    auto client = OpenClient();
    ASSERT_EQ(client->Map(256, {{0, 0}, {1, 0}, {0, 2}}), STATUS_SUCCESS);
    ASSERT_EQ(client->Start(), STATUS_SUCCESS);
    for (ULONG engine = 0; engine < 3; ++engine) EXPECT_EQ(Engine(engine).startFrame, 205u) << engine;
    EXPECT_LT(Engine(1).startSequence, Engine(0).startSequence);
    EXPECT_LT(Engine(0).startSequence, Engine(2).startSequence);
    ASSERT_EQ(client->Stop(), STATUS_SUCCESS);
}

// Request 7 (value 1 at the start, 0 at the stop) goes to the listed
// products only; no data stage.
TEST_F(AsioStartTest, ListedProductsHearTheStreamingVendorRequest) {
    struct ProductRow {
        const char* name;
        sim::ModelIds ids;
        std::vector<USHORT> values;  // of the vendor requests 7 seen, in order
    };
    const ProductRow rows[] = {
        {"listed, firm D", {sim::ids::kVendorD, 0x4D01}, {1, 0}},
        {"listed, firm E", {sim::ids::kVendorE, 0x4E01}, {1, 0}},
        {"firm D, another product", {sim::ids::kVendorD, 0x4D02}, {}},
    };
    AddRender({Pcm(2, 16, 48000)});
    for (const ProductRow& row : rows) {
        SCOPED_TRACE(row.name);
        sim::HeadsetModel model = sim::Uac1Headset({.ids = row.ids});
        model.deviceDescriptor[15] = 0;
        ASSERT_EQ(Plug(model), STATUS_SUCCESS);
        sim::BusHeadset& headset = *driver_.Headset();
        {
            std::lock_guard guard(headset.Lock());
            headset.Device().ClearRequestLog();
        }
        auto client = OpenClient();
        ASSERT_EQ(client->Map(256, {{0, 0}}), STATUS_SUCCESS);
        ASSERT_EQ(client->Start(), STATUS_SUCCESS);
        ASSERT_EQ(client->Stop(), STATUS_SUCCESS);
        std::vector<USHORT> values;
        {
            std::lock_guard guard(headset.Lock());
            for (const auto& logged : headset.Device().RequestLog()) {
                if (logged.setup.Type() != sim::request_type::kVendor) continue;
                EXPECT_EQ(logged.setup.bRequest, 7);
                EXPECT_EQ(logged.setup.Recipient(), 0);
                EXPECT_EQ(logged.setup.wIndex, 0);
                EXPECT_EQ(logged.setup.wLength, 0);
                values.push_back(logged.setup.wValue);
            }
        }
        EXPECT_EQ(values, row.values);
        client.reset();
        driver_.Unplug();
    }
}

}  // namespace
}  // namespace asio_test
