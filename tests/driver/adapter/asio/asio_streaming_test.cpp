// An ASIO host streaming on engines paced by the machine's virtual clock:
// a switch every transfer of the notify engine, none lost, and every byte of
// both directions in order.
#include "tests/driver/adapter/asio/asio_fixture.h"

namespace asio_test {
namespace {

TEST_F(AsioTest, AHostStreamsOneSecondWithASwitchPerTransfer) {
    AddRender({Pcm(8, 16, 48000)}, fakes::Pacing::VirtualClock);
    AddCapture({Pcm(1, 16, 48000)}, fakes::Pacing::VirtualClock);
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    for (ULONG engine = 0; engine < 2; ++engine) Engine(engine).millisecondsPerRequest = 1;
    auto client = OpenClient();
    std::vector<fakes::AsioClient::Channel> channels;
    for (ULONG channel = 0; channel < 8; ++channel) channels.push_back({0, channel});
    channels.push_back({1, 0});
    ASSERT_EQ(client->Map(256, channels), STATUS_SUCCESS);  // 1 ms transfers
    Engine(0).sink.clear();
    const BYTE firstRamp = Engine(1).nextRampByte;
    ASSERT_EQ(client->Start(), STATUS_SUCCESS);
    client->RunFor(1000);
    ASSERT_EQ(client->Stop(), STATUS_SUCCESS);

    ASSERT_GE(client->switches.size(), 990u);
    for (size_t i = 1; i < client->switches.size(); ++i) {
        ASSERT_EQ(client->switches[i].counter, client->switches[i - 1].counter + 1) << i;
        ASSERT_EQ(client->switches[i].time100ns - client->switches[i - 1].time100ns, 10000u) << i;
    }
    const std::vector<BYTE> sink = Engine(0).SinkNow();
    ASSERT_GE(sink.size(), 990u * 768);
    EXPECT_EQ(sink, client->ExpectedOutput(0, sink.size()));
    ASSERT_GE(client->captured[1].size(), 990u * 96);
    for (size_t k = 0; k < client->captured[1].size(); ++k)
        ASSERT_EQ(client->captured[1][k], static_cast<BYTE>(firstRamp + k)) << k;
}

}  // namespace
}  // namespace asio_test
