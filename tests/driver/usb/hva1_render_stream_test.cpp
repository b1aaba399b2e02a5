// The HVA1 render engine on the simulated chip: each naming fits the formats
// to the output type (the same lists when named twice and across switches,
// no alternate-setting entry twice); an open tells register 0 the rate and
// data type after the setting is selected, and a refused write leaves the
// engine closed on its idle setting.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "driver/adapter/channel_config_node.h"
#include "driver/usb/hva1_render_stream.h"
#include "tests/driver/usb/hva1_entity_fixture.h"

namespace usb_test {
namespace {

constexpr ULONG kEngineTag = kernel::PoolTag("HVA1");

// The chip's render formats as the 1.0 parser lists them: 8, 2, 4 and 6
// channels at 44.1 and 48 kHz on settings 1 to 4, and 2 at 96 kHz on 5.
struct Setting {
    WORD channels;
    UCHAR alternate;
    std::vector<ULONG> rates;
};
const Setting kChipSettings[] = {
    {8, 1, {44100, 48000}}, {2, 2, {44100, 48000}}, {4, 3, {44100, 48000}}, {6, 4, {44100, 48000}}, {2, 5, {96000}},
};
constexpr ULONG kMasks[] = {0, 0, 0x3, 0, 0x33, 0, 0x3F, 0, 0x63F};

WAVEFORMATEXTENSIBLE ChipPcm(WORD channels, ULONG rate) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = 16;
    format.Format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.Format.nAvgBytesPerSec = rate * channels * 2;
    format.Format.cbSize = 22;
    format.Samples.wValidBitsPerSample = 16;
    format.dwChannelMask = kMasks[channels];
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return format;
}

// A client's AC-3: a plain record with the tag.
WAVEFORMATEXTENSIBLE PlainAc3(ULONG rate) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = CHva1RenderStream::kAc3Tag;
    format.Format.nChannels = 2;
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = 16;
    format.Format.nBlockAlign = 4;
    format.Format.nAvgBytesPerSec = rate * 4;
    return format;
}

// (tag, channels, rate) of a format.
using Offered = std::tuple<WORD, WORD, ULONG>;

class Hva1RenderStreamTest : public Hva1EntityTest {
protected:
    void SetUp() override {
        Hva1EntityTest::SetUp();
        ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
        config_ = new (NonPagedPool, kEngineTag) CChannelConfigNode(nullptr, 90);
        config_->AddRef();
        const ULONG types[] = {1, 2, 3};
        ASSERT_EQ(config_->Init(0, 3, types), STATUS_SUCCESS);
        std::vector<std::pair<WAVEFORMATEXTENSIBLE, UCHAR>> formats;
        for (const Setting& setting : kChipSettings)
            for (ULONG rate : setting.rates) formats.emplace_back(ChipPcm(setting.channels, rate), setting.alternate);
        MakeEngine(formats);
    }
    // A fresh engine over the output-type node, with these formats.
    void MakeEngine(const std::vector<std::pair<WAVEFORMATEXTENSIBLE, UCHAR>>& formats) {
        if (engine_ != nullptr) engine_->Release();
        engine_ = new (NonPagedPool, kEngineTag) CHva1RenderStream(nullptr, 1, 0);
        engine_->AddRef();
        ASSERT_EQ(engine_->Init(kEngineDirectionRender, device_->Hal(), Chip()), STATUS_SUCCESS);
        ASSERT_EQ(engine_->AddEntity(config_), STATUS_SUCCESS);
        for (const auto& [format, alternate] : formats) ASSERT_EQ(engine_->AddFormat(&format, alternate), STATUS_SUCCESS);
    }
    void TearDown() override {
        if (engine_ != nullptr) engine_->Release();
        if (config_ != nullptr) config_->Release();
        engine_ = nullptr;
        config_ = nullptr;
        Hva1EntityTest::TearDown();
    }
    NTSTATUS Name(ULONG type) {
        config_->Select(type);
        return engine_->SetName(u"SPKOut00Wave");
    }
    std::vector<Offered> Formats() {
        std::vector<Offered> formats;
        for (ULONG i = 0; i < engine_->GetFormatCount(); ++i) {
            WAVEFORMATEXTENSIBLE format{};
            EXPECT_EQ(engine_->GetFormat(i, &format), STATUS_SUCCESS);
            formats.emplace_back(EffectiveFormatTag(format), format.Format.nChannels, format.Format.nSamplesPerSec);
        }
        return formats;
    }
    // The setting of a format, or 0 when no entry carries it.
    UCHAR SettingOf(const WAVEFORMATEXTENSIBLE& format) {
        UCHAR alternate = 0;
        return NT_SUCCESS(engine_->FindAltSetting(&format, &alternate)) ? alternate : 0;
    }

    CChannelConfigNode* config_ = nullptr;
    CHva1RenderStream* engine_ = nullptr;
};

constexpr WORD kPcm = WAVE_FORMAT_PCM, kAc3 = CHva1RenderStream::kAc3Tag;

const std::vector<Offered> kSpeakerFormats = {{kPcm, 8, 44100}, {kPcm, 8, 48000}, {kPcm, 2, 44100},
                                              {kPcm, 2, 48000}, {kPcm, 4, 44100}, {kPcm, 4, 48000},
                                              {kPcm, 6, 44100}, {kPcm, 6, 48000}};
const std::vector<Offered> kHeadphoneFormats = {{kPcm, 2, 44100}, {kPcm, 2, 48000}, {kPcm, 2, 96000}};
const std::vector<Offered> kSpdifFormats = {{kPcm, 2, 44100}, {kPcm, 2, 48000},   {kAc3, 2, 44100},
                                            {kAc3, 2, 48000}, {kAc3, 2, 96000},   {kPcm, 2, 96000}};

struct NamingCase {
    const char* name;
    std::vector<ULONG> types;  // named in order; the last decides
    std::vector<Offered> formats;
};

const NamingCase kNamings[] = {
    {"speakers", {1}, kSpeakerFormats},
    {"headphones", {2}, kHeadphoneFormats},
    {"S/PDIF", {3}, kSpdifFormats},
    {"S/PDIF named twice", {3, 3}, kSpdifFormats},
    {"S/PDIF, then speakers", {3, 1}, kSpeakerFormats},
    {"S/PDIF, headphones, S/PDIF", {3, 2, 3}, kSpdifFormats},
    {"headphones, then speakers", {2, 1}, kSpeakerFormats},
};

TEST_F(Hva1RenderStreamTest, NamingFitsTheFormatsToTheOutputType) {
    for (const NamingCase& c : kNamings) {
        SCOPED_TRACE(c.name);
        for (ULONG type : c.types) ASSERT_EQ(Name(type), STATUS_SUCCESS);
        EXPECT_EQ(Formats(), c.formats);
        // The settings: AC-3 at 44.1/48 kHz on 2 and at 96 kHz on 5; every
        // entry once.
        const bool spdif = c.types.back() == 3;
        EXPECT_EQ(SettingOf(PlainAc3(44100)), spdif ? 2 : 0);
        EXPECT_EQ(SettingOf(PlainAc3(48000)), spdif ? 2 : 0);
        EXPECT_EQ(SettingOf(PlainAc3(96000)), spdif ? 5 : 0);
        EXPECT_EQ(SettingOf(ChipPcm(2, 96000)), 5);
        EXPECT_EQ(engine_->AltSettingCount(), spdif ? 12u : 9u);
        // A client's plain AC-3 record finds its format.
        WAVEFORMATEXTENSIBLE plain = PlainAc3(48000);
        EXPECT_EQ(engine_->FindFormat(&plain.Format), spdif ? STATUS_SUCCESS : STATUS_NO_MATCH);
    }
}

// A 96 kHz setting the product cut takes its formats with it.
TEST_F(Hva1RenderStreamTest, NoHighRateFormatsWithoutTheirSetting) {
    MakeEngine({{ChipPcm(2, 48000), 2}});
    ASSERT_EQ(Name(3), STATUS_SUCCESS);
    EXPECT_EQ(Formats(), (std::vector<Offered>{{kPcm, 2, 48000}, {kAc3, 2, 44100}, {kAc3, 2, 48000}}));
}

struct OpenCase {
    const char* name;
    WAVEFORMATEXTENSIBLE format;
    ULONG type;
    std::vector<ChipWrite> writes;
};

const OpenCase kOpens[] = {
    {"44.1 kHz PCM", ChipPcm(6, 44100), 1, {{0, 0x0000, 0x7000}, {0, 0, 0x0002}}},
    {"48 kHz PCM", ChipPcm(2, 48000), 1, {{0, 0x2000, 0x7000}, {0, 0, 0x0002}}},
    {"96 kHz PCM", ChipPcm(2, 96000), 2, {{0, 0x6000, 0x7000}, {0, 0, 0x0002}}},
    {"44.1 kHz AC-3", PlainAc3(44100), 3, {{0, 0x0000, 0x7000}, {0, 2, 0x0002}}},
    {"48 kHz AC-3", PlainAc3(48000), 3, {{0, 0x2000, 0x7000}, {0, 2, 0x0002}}},
    {"96 kHz AC-3", PlainAc3(96000), 3, {{0, 0x6000, 0x7000}, {0, 2, 0x0002}}},
};

VOID Ignore(PVOID, PVOID, PVOID) {}

// The writes follow the setting's selection.
TEST_F(Hva1RenderStreamTest, OpenTellsTheChipRateAndDataType) {
    for (const OpenCase& c : kOpens) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Name(c.type), STATUS_SUCCESS);
        EngineClient* client = nullptr;
        ASSERT_EQ(engine_->OpenClient(3, &c.format, 10, 10, &Ignore, this, &client), STATUS_SUCCESS);
        Chip()->writes.clear();
        device_->Headset().ClearRequestLog();
        ULONG frame = 0;
        ASSERT_EQ(engine_->OpenStream(client, &frame), STATUS_SUCCESS);
        EXPECT_EQ(Chip()->writes, c.writes);
        EXPECT_EQ(engine_->State(), StreamState::Open);
        EXPECT_EQ(engine_->Close(), STATUS_SUCCESS);
        EXPECT_EQ(engine_->CloseClient(client->key), STATUS_SUCCESS);
    }
}

// A rate the chip has no code for sends the data type alone.
TEST_F(Hva1RenderStreamTest, OtherRatesSendOnlyTheDataType) {
    USHORT bits = 0xFFFF;
    EXPECT_FALSE(CHva1RenderStream::RateBits(32000, &bits));
    EXPECT_EQ(bits, 0xFFFF);
    // The setting's only rate: the device may refuse to have it set.
    const WAVEFORMATEXTENSIBLE format = ChipPcm(2, 32000);
    MakeEngine({{format, 2}});
    ASSERT_EQ(Name(1), STATUS_SUCCESS);
    EngineClient* client = nullptr;
    ASSERT_EQ(engine_->OpenClient(3, &format, 10, 10, &Ignore, this, &client), STATUS_SUCCESS);
    Chip()->writes.clear();
    ULONG frame = 0;
    EXPECT_EQ(engine_->OpenStream(client, &frame), STATUS_SUCCESS);
    EXPECT_EQ(Chip()->writes, (std::vector<ChipWrite>{{0, 0, 0x0002}}));
    engine_->Close();
    engine_->CloseClient(client->key);
}

// Either write refused: the open fails, the engine is Closed, and a later
// open with the chip answering succeeds.
TEST_F(Hva1RenderStreamTest, ARefusedWriteLeavesTheEngineClosed) {
    ASSERT_EQ(Name(1), STATUS_SUCCESS);
    const WAVEFORMATEXTENSIBLE format = ChipPcm(2, 48000);
    for (size_t refused : {0u, 1u}) {
        SCOPED_TRACE(refused);
        EngineClient* client = nullptr;
        ASSERT_EQ(engine_->OpenClient(3, &format, 10, 10, &Ignore, this, &client), STATUS_SUCCESS);
        Chip()->writes.clear();
        Chip()->refuse = [refused](size_t index, const ChipWrite&) { return index == refused; };
        ULONG frame = 0;
        EXPECT_EQ(engine_->OpenStream(client, &frame), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(engine_->State(), StreamState::Closed);
        EXPECT_EQ(Chip()->writes.size(), refused + 1);
        Chip()->refuse = {};
        ASSERT_EQ(engine_->OpenStream(client, &frame), STATUS_SUCCESS);
        EXPECT_EQ(engine_->State(), StreamState::Open);
        engine_->Close();
        engine_->CloseClient(client->key);
    }
}

}  // namespace
}  // namespace usb_test
