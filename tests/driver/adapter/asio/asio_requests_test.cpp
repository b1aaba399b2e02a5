// The ASIO interface's queries and settings through their control codes:
// the latency and buffer-size arithmetic (PCM and DSD), the sample-type
// intersection, channels and their names, and the driver's name.
#include <cstring>
#include <string>

#include "driver/adapter/asio_engines.h"
#include "platform/portcls/ks_guids.h"
#include "sim/device_ids.h"
#include "tests/driver/adapter/asio/asio_fixture.h"

namespace asio_test {
namespace {

// One case of the arithmetic test. The mode is set first, then the rate, then the latency index,
// and the two queries are read after that. The index picks from the driver's list of milliseconds,
// where 0 is 4 ms and 4 is 20 ms.
struct ArithmeticRow {
    const char* name;
    ULONG mode;
    ULONG rate;
    ULONG latencyIndex;
    // The expected answer to the rate request. When it is a refusal, the figures below it belong
    // to the rate that was in force before.
    NTSTATUS setRate;
    ULONG input, output;               // AsioGetLatencies
    NTSTATUS bufferStatus;
    // In the order minimum, maximum, preferred, granularity.
    asio::BufferSize buffer;           // AsioGetBufferSize
};

// The figures are whole samples per millisecond times the latency, and the output latency is twice
// the input one. At 44100 that is 44 per millisecond, so 20 ms gives 880 and 1760, and the bounds
// are 4 ms (176) and 50 ms (2200). DSD rounds the samples per millisecond down to a multiple of
// 64: 2822 becomes 2816, so 20 ms gives 56320. Its smallest buffer is 6 ms (16896), which also
// lifts the preferred size at 4 ms, while the reported latency stays at 11264.
const ArithmeticRow kArithmetic[] = {
    {"48 kHz, 20 ms", asio::kModePcm, 48000, 4, STATUS_SUCCESS, 960, 1920, STATUS_SUCCESS, {192, 2400, 960, 1}},
    {"44.1 kHz, 20 ms", asio::kModePcm, 44100, 4, STATUS_SUCCESS, 880, 1760, STATUS_SUCCESS, {176, 2200, 880, 1}},
    {"48 kHz, 4 ms", asio::kModePcm, 48000, 0, STATUS_SUCCESS, 192, 384, STATUS_SUCCESS, {192, 2400, 192, 1}},
    {"DSD 2822400", asio::kModeDsd, 2822400, 4, STATUS_SUCCESS, 56320, 112640, STATUS_SUCCESS,
     {16896, 140800, 56320, 64}},
    {"DSD 3072000", asio::kModeDsd, 3072000, 4, STATUS_SUCCESS, 61440, 122880, STATUS_SUCCESS,
     {18432, 153600, 61440, 64}},
    {"DSD 2822400, 4 ms asks for 6", asio::kModeDsd, 2822400, 0, STATUS_SUCCESS, 11264, 22528, STATUS_SUCCESS,
     {16896, 140800, 16896, 64}},
    // No engine carries it: the rate stays at 2822400.
    {"DSD 2822401 refused", asio::kModeDsd, 2822401, 4, STATUS_UNSUCCESSFUL, 56320, 112640, STATUS_SUCCESS,
     {16896, 140800, 56320, 64}},
    {"a DSD rate in PCM mode", asio::kModePcm, 2822400, 4, STATUS_INVALID_PARAMETER, 960, 1920, STATUS_SUCCESS,
     {192, 2400, 960, 1}},
};

// Every row runs on the same plugged headset with a new host. Mode and rate outlive the host that
// set them, so each row has to put them back before the next one starts.
TEST_F(AsioTest, LatenciesAndBufferSizesFollowRateModeAndLatency) {
    std::vector<WAVEFORMATEXTENSIBLE> formats = RenderFormats();
    formats.push_back(Dsd(2, 64, 44100));  // 2822400 bits per second
    formats.push_back(Dsd(2, 64, 48000));  // 3072000
    AddRender(formats);
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    for (const ArithmeticRow& row : kArithmetic) {
        SCOPED_TRACE(row.name);
        auto client = OpenClient();
        ASSERT_EQ(client->Set(asio::kSetMode, row.mode), STATUS_SUCCESS);
        // Gives the DSD rows a known starting rate, so the refused 2822401 can be seen to leave
        // 2822400 in place.
        if (row.mode == asio::kModeDsd) {
            ASSERT_EQ(client->Set(asio::kSetSampleRate, 2822400), STATUS_SUCCESS);
        }
        EXPECT_EQ(client->Set(asio::kSetSampleRate, row.rate), row.setRate);
        ASSERT_EQ(client->Set(asio::kSetLatency, row.latencyIndex), STATUS_SUCCESS);
        ULONG latencies[2] = {};
        ASSERT_EQ(client->Control(asio::kGetLatencies, nullptr, 0, latencies, sizeof(latencies)), STATUS_SUCCESS);
        EXPECT_EQ(latencies[0], row.input);
        EXPECT_EQ(latencies[1], row.output);
        asio::BufferSize size{};
        EXPECT_EQ(client->Control(asio::kGetBufferSize, nullptr, 0, &size, sizeof(size)), row.bufferStatus);
        if (NT_SUCCESS(row.bufferStatus)) {
            EXPECT_EQ(size.minimum, row.buffer.minimum);
            EXPECT_EQ(size.maximum, row.buffer.maximum);
            EXPECT_EQ(size.preferred, row.buffer.preferred);
            EXPECT_EQ(size.granularity, row.buffer.granularity);
        }
        // The mode goes back before the rate, so that 48000 is asked for in PCM mode. The last row
        // relies on this: its rate is refused, and it expects the 960 and 1920 of 48 kHz.
        ASSERT_EQ(client->Set(asio::kSetMode, asio::kModePcm), STATUS_SUCCESS);
        ASSERT_EQ(client->Set(asio::kSetSampleRate, 48000), STATUS_SUCCESS);
    }
}

// The render engine offers DSD and the capture engine does not, so DSD is refused for the device
// as a whole. A mode that does not exist gets a different status from one that the engines cannot
// carry.
TEST_F(AsioTest, ModesAndRatesNeedEveryAsioEngine) {
    std::vector<WAVEFORMATEXTENSIBLE> formats = RenderFormats();
    formats.push_back(Dsd(2, 64, 44100));
    AddRender(formats);
    AddCapture();  // no DSD, no 96 kHz
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    EXPECT_EQ(client->Set(asio::kCanUseMode, asio::kModePcm), STATUS_SUCCESS);
    EXPECT_EQ(client->Set(asio::kCanUseMode, asio::kModeDsd), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(client->Set(asio::kSetMode, asio::kModeDsd), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(client->Set(asio::kCanUseMode, 2), STATUS_INVALID_PARAMETER);
    // Starts at a value that is no mode, so the check below passes only if the driver wrote an
    // answer.
    ULONG mode = 7;
    EXPECT_EQ(client->Get(asio::kGetMode, &mode), STATUS_SUCCESS);
    EXPECT_EQ(mode, asio::kModePcm);
    EXPECT_EQ(client->Set(asio::kCanSampleRate, 44100), STATUS_SUCCESS);
    EXPECT_EQ(client->Set(asio::kCanSampleRate, 96000), STATUS_UNSUCCESSFUL);
    ULONG rate = 0;
    EXPECT_EQ(client->Get(asio::kGetSampleRate, &rate), STATUS_SUCCESS);
    // Asking whether 44100 is possible succeeded above but must not have switched the rate.
    EXPECT_EQ(rate, 48000u);
}

// The formats of one render and one capture engine, and the sample-type codes expected in the
// answer, in the order the driver lists them.
struct IntersectionRow {
    const char* name;
    std::vector<WAVEFORMATEXTENSIBLE> render, capture;
    std::vector<ULONG> types;
};

// The private DSD sub-format is the PCM one with the maker's vendor id in
// its first field.
TEST(AsioDsd, TheSubFormatCarriesTheMakersVendorId) {
    GUID expected = KSDATAFORMAT_SUBTYPE_PCM;
    expected.Data1 = sim::ids::kMakerVendor;
    EXPECT_TRUE(IsEqualGUID(asio_engines::DsdSubFormat(), expected));
    // Makes sure the vendor id really changes the GUID. If it equalled the PCM value, the first
    // check would pass and the two formats could not be told apart.
    EXPECT_FALSE(IsEqualGUID(asio_engines::DsdSubFormat(), KSDATAFORMAT_SUBTYPE_PCM));
}

// The answer keeps an order of its own, 16, 17, 24, 27, 18, however the engines list their
// formats. The "all five" row gives the two engines opposite orders to show it.
TEST(AsioIntersection, TypesOfferedByEveryEngineInTheFixedOrder) {
    const IntersectionRow rows[] = {
        {"16 only", {Pcm(2, 16, 48000)}, {Pcm(1, 16, 48000)}, {16}},
        {"24 and 32/24 on both", {Pcm(2, 16, 48000), Pcm(2, 24, 48000), Pcm(2, 24, 48000, 32)},
         {Pcm(1, 24, 48000), Pcm(1, 24, 48000, 32)}, {17, 27}},
        {"32/32 before 32/16 in the list", {Pcm(2, 32, 48000), Pcm(2, 16, 48000, 32)},
         {Pcm(1, 16, 48000, 32), Pcm(1, 32, 48000)}, {24, 18}},
        {"all five", {Pcm(2, 32, 48000), Pcm(2, 24, 48000, 32), Pcm(2, 16, 48000, 32), Pcm(2, 24, 48000),
                      Pcm(2, 16, 48000)},
         {Pcm(1, 16, 48000), Pcm(1, 24, 48000), Pcm(1, 16, 48000, 32), Pcm(1, 24, 48000, 32), Pcm(1, 32, 48000)},
         {16, 17, 24, 27, 18}},
        {"nothing in common", {Pcm(2, 16, 48000)}, {Pcm(1, 24, 48000)}, {}},
    };
    for (const IntersectionRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a machine and headset of its own, so the fixture is built by hand inside
        // the loop. The using lines make its protected helpers callable from here, and its
        // destructor ends the row.
        struct Case : AsioTest {
            // The test base class leaves this pure virtual, so an object can be made only once it
            // is defined. It is not called here.
            void TestBody() override {}
            using AsioTest::AddCapture;
            using AsioTest::AddRender;
            using AsioTest::OpenClient;
            using AsioTest::Plug;
        } test;
        test.AddRender(row.render);
        test.AddCapture(row.capture);
        ASSERT_EQ(test.Plug(), STATUS_SUCCESS);
        // Declared after the fixture, so the host is destroyed before the machine it runs on.
        auto client = test.OpenClient();
        ULONG answer[8] = {};
        ULONG returned = 0;
        ASSERT_EQ(client->Control(asio::kGetSampleTypes, nullptr, 0, answer, sizeof(answer), &returned),
                  STATUS_SUCCESS);
        // Two ULONGs come first, the requested type and the count, then one ULONG per type: 28
        // bytes for five types, 8 when nothing is shared.
        EXPECT_EQ(returned, 8 + 4 * row.types.size());
        // The requested type is reported even when the engines have no type in common.
        EXPECT_EQ(answer[0], asio::kInt16);  // the requested type
        EXPECT_EQ(answer[1], row.types.size());
        EXPECT_EQ(std::vector<ULONG>(answer + 2, answer + 2 + answer[1]), row.types);
    }
}

TEST_F(AsioTest, ChannelsAreCountedPerDirectionAndNamedByEngine) {
    AddRender();
    AddCapture();
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    asio::ChannelsAnswer channels{};
    ASSERT_EQ(client->Control(asio::kGetChannels, nullptr, 0, &channels, sizeof(channels)), STATUS_SUCCESS);
    EXPECT_EQ(channels.engines, 2u);
    // The widest render format counts, not the sum of the 8-channel and 2-channel ones.
    EXPECT_EQ(channels.outputs, 8u);
    EXPECT_EQ(channels.inputs, 1u);
    EXPECT_EQ(channels.reserved, 0u);

    struct InfoRow {
        ULONG channel, isInput;
        NTSTATUS status;
        const char* name;
    };
    // Channel numbers start at 0 in each direction, so output 8 and input 1 are the first ones out
    // of range.
    const InfoRow infoRows[] = {
        {3, 0, STATUS_SUCCESS, "SPKOut00_03 ch"},
        {7, 0, STATUS_SUCCESS, "SPKOut00_07 ch"},
        {0, 1, STATUS_SUCCESS, "MicIn00_00 ch"},
        {8, 0, STATUS_INVALID_PARAMETER, nullptr},  // past every output
        {1, 1, STATUS_INVALID_PARAMETER, nullptr},
    };
    for (const InfoRow& row : infoRows) {
        SCOPED_TRACE(row.channel);
        asio::ChannelInfo info{};
        info.channel = row.channel;
        info.isInput = row.isInput;
        // Filled with non-zero bytes so that the string comparison also proves the driver wrote
        // the terminator.
        std::memset(info.name, 'x', sizeof(info.name));
        ULONG returned = 0;
        EXPECT_EQ(client->Control(asio::kGetChannelInfo, &info, sizeof(info), &info, sizeof(info), &returned),
                  row.status);
        if (row.name == nullptr) {
            // A refused request reports no bytes, and the structure is not looked at further.
            EXPECT_EQ(returned, 0u);
            continue;
        }
        EXPECT_EQ(returned, sizeof(info));
        EXPECT_STREQ(info.name, row.name);
        // No channel has been mapped by this host yet.
        EXPECT_EQ(info.active, 0u);
        EXPECT_EQ(info.group, 0u);
        EXPECT_EQ(info.sampleType, asio::kInt16);
    }
}

TEST_F(AsioTest, TheDriverNameIsTheFixedOneWithoutAProductString) {
    AddRender();
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    const std::string fixed = "Kovalt USB ASIO Device";
    char name[64] = {};
    ULONG returned = 0;
    // With no buffer at all the call reports the size needed, terminator included. A buffer that
    // is there but too short gets a different status.
    EXPECT_EQ(client->Control(asio::kGetDriverName, nullptr, 0, nullptr, 0, &returned), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(returned, fixed.size() + 1);
    EXPECT_EQ(client->Control(asio::kGetDriverName, nullptr, 0, name, 5, &returned), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(client->Control(asio::kGetDriverName, nullptr, 0, name, sizeof(name), &returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, fixed.size() + 1);
    EXPECT_EQ(std::string(name), fixed);
}

TEST_F(AsioTest, TheDriverNameIsTheProductStringWhenThereIsOne) {
    AddRender();
    sim::HeadsetModel model = sim::Uac1Headset();
    // Byte 15 of a USB device descriptor is the index of the product string. The trailing spaces
    // are there to be trimmed.
    model.strings[model.deviceDescriptor[15]] = u"Studio Cans   ";
    ASSERT_EQ(Plug(model), STATUS_SUCCESS);
    auto client = OpenClient();
    char name[32] = {};
    ULONG returned = 0;
    ASSERT_EQ(client->Control(asio::kGetDriverName, nullptr, 0, name, sizeof(name), &returned), STATUS_SUCCESS);
    EXPECT_EQ(std::string(name), "Studio Cans");
    // Eleven characters and the terminator.
    EXPECT_EQ(returned, 12u);
}

TEST_F(AsioTest, LatencyListAndItsBounds) {
    AddRender();
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    // Eight entries make 7 the last valid index. The list read next still shows index 4 as
    // current, so the refused value was not kept.
    EXPECT_EQ(client->Set(asio::kSetLatency, 8), STATUS_INVALID_PARAMETER);
    asio::LatencyList list{};
    ASSERT_EQ(client->Control(asio::kGetLatencyList, nullptr, 0, &list, sizeof(list)), STATUS_SUCCESS);
    EXPECT_EQ(list.current, 4u);
    EXPECT_EQ(list.count, 8u);
    EXPECT_EQ(std::vector<ULONG>(list.milliseconds, list.milliseconds + 8),
              (std::vector<ULONG>{4, 6, 8, 10, 20, 30, 40, 50}));
    // Set with room for the answer: the new latencies come back at once.
    ULONG index = 2;
    ULONG latencies[2] = {};
    ULONG returned = 0;
    ASSERT_EQ(client->Control(asio::kSetLatency, &index, sizeof(index), latencies, sizeof(latencies), &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, sizeof(latencies));
    // Index 2 is 8 ms, at 48 samples per millisecond: 384 in and 768 out.
    EXPECT_EQ(latencies[0], 8u * 48);
    EXPECT_EQ(latencies[1], 16u * 48);
}

}  // namespace
}  // namespace asio_test
