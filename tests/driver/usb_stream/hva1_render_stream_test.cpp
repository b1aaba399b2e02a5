// The HVA1 render stream on the simulated chip headset (vendor F's jack
// product: 2 and 6 channels at 44.1/48 kHz, 2 channels at 96 kHz on
// alternate setting 5), started by the driver as a device is: the formats
// each endpoint type offers after the naming, the same lists after any
// number of namings and after a switch of type as after a fresh start, and
// register 0's writes at every open, a refused one closing the stream again;
// a rename waits for an open in progress, and a client never finds a list
// half edited.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/channel_config_node.h"
#include "driver/adapter/wave_format_tag.h"
#include "driver/usb/hva1_render_stream.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/system_thread.h"
#include "sim/models.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/fake_engine.h"
#include "tests/fakes/first_call_gate.h"
#include "tests/fakes/system_thread_bodies.h"

namespace hva1_render_test {
namespace {

constexpr ULONG kWavePriority = 3;
constexpr USHORT kAc3 = 0x0092;
// The endpoint types: output terminal 3's three, and one it never takes.
constexpr ULONG kSpeaker = 1, kHeadphones = 2, kSpdif = 3, kOtherType = 14;

// The chip's headset; with `thirtyTwo`, the 2-channel setting's 44.1 kHz
// reads 32 kHz.
sim::HeadsetModel ChipHeadset(bool thirtyTwo = false) {
    sim::HeadsetModel model = sim::Hva1Headset();
    sim::Bytes& bytes = model.configuration;
    if (!thirtyTwo) return model;
    bool inTwo = false;
    for (size_t at = 0; at + 1 < bytes.size() && bytes[at] != 0; at += bytes[at]) {
        if (bytes[at + 1] == 4) inTwo = bytes[at + 2] == 1 && bytes[at + 3] == 2;
        if (inTwo && bytes[at + 1] == 0x24 && bytes[at + 2] == 2) {
            bytes[at + 8] = 0x00;  // 32000 = 0x007D00
            bytes[at + 9] = 0x7D;
            bytes[at + 10] = 0x00;
            break;
        }
    }
    return model;
}

// What a format is, for the tables: channels, rate and tag.
struct Offer {
    ULONG channels;
    ULONG rate;
    USHORT tag;
    bool operator==(const Offer&) const = default;
};
void PrintTo(const Offer& offer, std::ostream* out) {
    *out << offer.channels << "ch/" << offer.rate << "/0x" << std::hex << offer.tag;
}
Offer OfferOf(const WAVEFORMATEXTENSIBLE& format) {
    return {format.Format.nChannels, format.Format.nSamplesPerSec, EffectiveFormatTag(format)};
}

// Every record of the offered and the alternate-setting lists, byte for byte.
struct Lists {
    std::vector<std::vector<UCHAR>> offered;
    std::vector<std::vector<UCHAR>> settings;  // the setting's number first
    bool operator==(const Lists&) const = default;
};

std::vector<UCHAR> BytesOf(const WAVEFORMATEXTENSIBLE& format, int prefix = -1) {
    std::vector<UCHAR> bytes;
    if (prefix >= 0) bytes.push_back(static_cast<UCHAR>(prefix));
    const auto* raw = reinterpret_cast<const UCHAR*>(&format);
    bytes.insert(bytes.end(), raw, raw + sizeof(format));
    return bytes;
}

WAVEFORMATEXTENSIBLE Pcm(ULONG rate) { return fakes::ExtensibleFormat(2, 16, rate, KSDATAFORMAT_SUBTYPE_PCM); }
// AC-3 as a client opens it: a plain record of tag 0x0092.
WAVEFORMATEXTENSIBLE Ac3(ULONG rate) {
    WAVEFORMATEXTENSIBLE format = Pcm(rate);
    format.Format.wFormatTag = kAc3;
    format.Format.cbSize = 0;
    std::memset(&format.Samples, 0, sizeof(format) - sizeof(WAVEFORMATEX));
    return format;
}

VOID IgnoreRecords(PVOID, PVOID, PVOID) {}

class Hva1RenderStreamTest : public ::testing::Test {
protected:
    void Plug(sim::HeadsetModel model) {
        ASSERT_EQ(driver_.PlugHeadset(std::move(model)), STATUS_SUCCESS);
        render_ = nullptr;
        for (ULONG i = 0; render_ == nullptr; ++i) {
            IStreamEngine* engine = nullptr;
            ASSERT_EQ(AdapterRecordOf(driver_.Fdo())->adapter->GetEngine(i, &engine), STATUS_SUCCESS);
            if (engine->GetDirection() == kEngineDirectionRender)
                render_ = dynamic_cast<CHva1RenderStream*>(static_cast<CStreamEngine*>(engine));
            ASSERT_TRUE(engine->GetDirection() != kEngineDirectionRender || render_ != nullptr);
        }
    }
    // The headset plugged, then its render engine switched to `endpointType`
    // and named again, as a switch of output terminal 3 does: a channel
    // configuration among the engine's entities decides its endpoint type.
    void PlugAs(ULONG endpointType, bool thirtyTwo = false) { PlugAs(endpointType, ChipHeadset(thirtyTwo)); }
    void PlugAs(ULONG endpointType, sim::HeadsetModel model) {
        Plug(std::move(model));
        if (config_ == nullptr) {
            config_ = new (NonPagedPool, kernel::PoolTag("Test")) CChannelConfigNode(nullptr, 200);
            config_->NonDelegatingAddRef();
            const ULONG codes[] = {1, 2, 3, kOtherType};
            ASSERT_EQ(config_->Init(0, 4, codes), STATUS_SUCCESS);
        }
        ASSERT_EQ(config_->Select(endpointType), STATUS_SUCCESS);
        ASSERT_EQ(render_->AddEntity(config_), STATUS_SUCCESS);
        ASSERT_EQ(NameAgain(), STATUS_SUCCESS);
    }
    void Unplug() {
        driver_.Remove();
        render_ = nullptr;
        clock().Settle();
        if (config_ != nullptr) config_->NonDelegatingRelease();
        config_ = nullptr;
    }
    void TearDown() override {
        Unplug();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }
    kernel::Clock& clock() { return machine_.Get<kernel::Clock>(); }

    std::vector<Offer> Offered() {
        std::vector<Offer> offers;
        for (ULONG i = 0; i < render_->GetFormatCount(); ++i) {
            WAVEFORMATEXTENSIBLE format{};
            EXPECT_EQ(render_->GetFormat(i, &format), STATUS_SUCCESS);
            offers.push_back(OfferOf(format));
        }
        return offers;
    }
    Lists ListsNow() {
        Lists lists;
        for (ULONG i = 0; i < render_->GetFormatCount(); ++i) {
            WAVEFORMATEXTENSIBLE format{};
            EXPECT_EQ(render_->GetFormat(i, &format), STATUS_SUCCESS);
            lists.offered.push_back(BytesOf(format));
        }
        UCHAR setting = 0;
        WAVEFORMATEXTENSIBLE format{};
        for (ULONG i = 0; render_->AltSettingAt(i, &setting, &format); ++i) lists.settings.push_back(BytesOf(format, setting));
        return lists;
    }
    // The engine named again with the name it has, as a rename does.
    NTSTATUS NameAgain() {
        WCHAR name[64] = {};
        const NTSTATUS status = render_->GetName(name, sizeof(name));
        return NT_SUCCESS(status) ? render_->SetName(name) : status;
    }
    // Opens and prepares a client of `format` (the stream opened for it),
    // then lets it go; the preparation's status.
    NTSTATUS OpenWith(const WAVEFORMATEXTENSIBLE& format) {
        EngineClient* client = nullptr;
        NTSTATUS status =
            render_->OpenClient(kWavePriority, &format, 10, 3, &IgnoreRecords, nullptr, &client);
        if (!NT_SUCCESS(status)) return status;
        ULONG milliseconds = 0, frame = 0;
        status = render_->PrepareClient(client->key, &milliseconds, &frame);
        render_->ReleaseClient(client->key);
        EXPECT_EQ(render_->CloseClient(client->key), STATUS_SUCCESS);
        return status;
    }
    void ClearLog() {
        std::lock_guard guard(driver_.Headset()->Lock());
        driver_.Headset()->Device().ClearRequestLog();
    }
    // Register 0's values as the chip was sent them.
    std::vector<int> RegisterZeroWrites() {
        std::lock_guard guard(driver_.Headset()->Lock());
        std::vector<int> values;
        for (const auto& logged : driver_.Headset()->Device().RequestLog()) {
            const sim::SetupPacket& s = logged.setup;
            if (!s.IsIn() && s.bRequest == 0x09 && s.wValue == 0x0200 && logged.data.size() == 4 &&
                logged.data[3] == 0)
                values.push_back(logged.data[1] | (logged.data[2] << 8));
        }
        return values;
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    fakes::DriverUnderPnp driver_{machine_};
    CHva1RenderStream* render_ = nullptr;  // the HAL holds it
    CChannelConfigNode* config_ = nullptr;
};

const Offer kPcm441{2, 44100, 1}, kPcm48{2, 48000, 1}, kPcm96{2, 96000, 1};
const Offer kSix441{6, 44100, 1}, kSix48{6, 48000, 1};
const Offer kAc3441{2, 44100, kAc3}, kAc348{2, 48000, kAc3}, kAc396{2, 96000, kAc3};

struct TypeRow {
    const char* name;
    ULONG endpointType;
    std::vector<Offer> offered;
};

// Speakers: neither 96 kHz nor AC-3. Headphones (stereo only): 96 kHz PCM
// too. S/PDIF (stereo only): the three AC-3 formats, then 96 kHz PCM. Any
// other type keeps what the descriptor gave (its 96 kHz setting included).
TEST_F(Hva1RenderStreamTest, EachEndpointTypeOffersItsFormats) {
    const TypeRow rows[] = {
        {"speaker", kSpeaker, {kPcm441, kPcm48, kSix441, kSix48}},
        {"headphones", kHeadphones, {kPcm441, kPcm48, kPcm96}},
        {"S/PDIF", kSpdif, {kPcm441, kPcm48, kAc3441, kAc348, kAc396, kPcm96}},
    };
    for (const TypeRow& row : rows) {
        SCOPED_TRACE(row.name);
        PlugAs(row.endpointType);
        EXPECT_EQ(Offered(), row.offered);
        Unplug();
    }
}

// AC-3 at 44.1/48 kHz on setting 2, 96 kHz AC-3 and PCM on setting 5, each
// once; the AC-3 records keep cbSize 0 and no channel mask.
TEST_F(Hva1RenderStreamTest, SpdifSettingsAndRecords) {
    PlugAs(kSpdif);
    std::vector<std::pair<int, Offer>> settings;
    UCHAR setting = 0;
    WAVEFORMATEXTENSIBLE format{};
    for (ULONG i = 0; render_->AltSettingAt(i, &setting, &format); ++i) {
        settings.emplace_back(setting, OfferOf(format));
        if (EffectiveFormatTag(format) != kAc3) continue;
        EXPECT_EQ(format.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(format.Format.cbSize, 0);
        EXPECT_EQ(format.dwChannelMask, 0u);
        EXPECT_EQ(format.Format.nAvgBytesPerSec, format.Format.nSamplesPerSec * 4);
    }
    const std::vector<std::pair<int, Offer>> expected = {
        {2, kPcm441}, {2, kPcm48}, {4, kSix441}, {4, kSix48}, {5, kPcm96},
        {2, kAc3441}, {2, kAc348}, {5, kAc396},
    };
    EXPECT_EQ(settings, expected);
    // A plain record of tag 0x0092 is what a client opens AC-3 with.
    WAVEFORMATEXTENSIBLE plain = Ac3(48000);
    EXPECT_EQ(render_->FindFormat(&plain.Format), STATUS_SUCCESS);
    EXPECT_EQ(render_->FindAltSetting(&plain, &setting), STATUS_SUCCESS);
    EXPECT_EQ(setting, 2);
}

// Named again, the lists stay; switched to another of the chip's output
// types (speaker, headphones, S/PDIF) and named, they are those a fresh start
// with that type gives, and back again the first ones. A type the chip's
// output never takes is left alone, however often named.
TEST_F(Hva1RenderStreamTest, NamingAgainAndAcrossSwitchesGivesAFreshStartsLists) {
    const ULONG types[] = {kSpeaker, kHeadphones, kSpdif, kOtherType};
    std::vector<Lists> fresh;
    for (ULONG type : types) {
        PlugAs(type);
        fresh.push_back(ListsNow());
        ASSERT_EQ(NameAgain(), STATUS_SUCCESS);
        ASSERT_EQ(NameAgain(), STATUS_SUCCESS);
        EXPECT_EQ(ListsNow(), fresh.back()) << "named three times, type " << type;
        Unplug();
    }
    constexpr size_t kChipTypes = 3;
    for (size_t from = 0; from < kChipTypes; ++from) {
        SCOPED_TRACE(from);
        PlugAs(types[from]);
        for (size_t to : {(from + 1) % kChipTypes, (from + 2) % kChipTypes, from}) {
            ASSERT_EQ(config_->Select(types[to]), STATUS_SUCCESS);
            ASSERT_EQ(NameAgain(), STATUS_SUCCESS);
            EXPECT_EQ(ListsNow(), fresh[to]) << "to type " << types[to];
        }
        Unplug();
    }
}

// Vendor H's product 0x001C keeps only the 6-channel setting and the 96 kHz
// one: named S/PDIF (which its output terminal never offers), the engine
// offers no AC-3 on the setting 2 the trim took, and a client asking for it
// is told the format is not there rather than failing on the device.
TEST_F(Hva1RenderStreamTest, NoAc3OnASettingTheTrimTook) {
    sim::Hva1Options options;
    options.ids = {sim::ids::kVendorH, 0x001C};
    PlugAs(kSpdif, sim::Hva1Headset(options));
    EXPECT_EQ(Offered(), (std::vector<Offer>{kAc396, kPcm96}));
    UCHAR setting = 0;
    WAVEFORMATEXTENSIBLE format{};
    for (ULONG i = 0; render_->AltSettingAt(i, &setting, &format); ++i) EXPECT_NE(setting, 2) << i;
    EXPECT_EQ(OpenWith(Ac3(48000)), STATUS_NO_MATCH);
    EXPECT_EQ(OpenWith(Ac3(96000)), STATUS_SUCCESS);
}

struct OpenRow {
    const char* name;
    WAVEFORMATEXTENSIBLE format;
    bool thirtyTwo;           // the model whose setting 2 carries 32 kHz
    NTSTATUS status;
    std::vector<int> writes;  // register 0 as sent; its shadow starts at 0x2004
};

// The rate under 0x7000 (44.1 kHz 0x0000, 48 kHz 0x2000, 96 kHz 0x6000,
// other rates no write), then the data type under 0x0002.
TEST_F(Hva1RenderStreamTest, OpeningWritesTheRateAndTheDataType) {
    const OpenRow rows[] = {
        {"44.1 kHz PCM", Pcm(44100), false, STATUS_SUCCESS, {0x0004, 0x0004}},
        {"48 kHz PCM", Pcm(48000), false, STATUS_SUCCESS, {0x2004, 0x2004}},
        {"96 kHz PCM", Pcm(96000), false, STATUS_SUCCESS, {0x6004, 0x6004}},
        {"32 kHz PCM: no rate write", Pcm(32000), true, STATUS_SUCCESS, {0x2004}},
        {"44.1 kHz AC-3", Ac3(44100), false, STATUS_SUCCESS, {0x0004, 0x0006}},
        {"48 kHz AC-3", Ac3(48000), false, STATUS_SUCCESS, {0x2004, 0x2006}},
        {"96 kHz AC-3", Ac3(96000), false, STATUS_SUCCESS, {0x6004, 0x6006}},
        {"32 kHz AC-3: not offered", Ac3(32000), true, STATUS_NO_MATCH, {}},
    };
    for (const OpenRow& row : rows) {
        SCOPED_TRACE(row.name);
        PlugAs(kSpdif, row.thirtyTwo);
        ClearLog();
        EXPECT_EQ(OpenWith(row.format), row.status);
        EXPECT_EQ(RegisterZeroWrites(), row.writes);
        EXPECT_EQ(render_->State(), StreamState::Closed);
        Unplug();
    }
}

// A register write the chip refuses fails the open: the stream is Closed
// again, back on the idle setting, and the next open writes both fields.
TEST_F(Hva1RenderStreamTest, ARefusedWriteLeavesTheStreamClosed) {
    for (int refused : {1, 2}) {
        SCOPED_TRACE(refused);
        PlugAs(kSpdif);
        ClearLog();
        int seen = 0;  // register writes; the rule goes before this does
        {
            std::lock_guard guard(driver_.Headset()->Lock());
            driver_.Headset()->Device().Faults().StallMatching([&seen, refused](const sim::SetupPacket& s) {
                return s.bmRequestType == 0x21 && s.bRequest == 0x09 && ++seen == refused;
            });
        }
        EngineClient* client = nullptr;
        const WAVEFORMATEXTENSIBLE format = Ac3(48000);
        ASSERT_EQ(render_->OpenClient(kWavePriority, &format, 10, 3, &IgnoreRecords, nullptr, &client),
                  STATUS_SUCCESS);
        ULONG milliseconds = 0, frame = 0;
        EXPECT_FALSE(NT_SUCCESS(render_->PrepareClient(client->key, &milliseconds, &frame)));
        EXPECT_EQ(render_->State(), StreamState::Closed);
        {
            std::lock_guard guard(driver_.Headset()->Lock());
            EXPECT_EQ(driver_.Headset()->Device().AlternateSetting(1), 0);
            driver_.Headset()->Device().Faults().Clear();
            driver_.Headset()->Device().ClearRequestLog();
        }
        EXPECT_EQ(render_->PrepareClient(client->key, &milliseconds, &frame), STATUS_SUCCESS);
        EXPECT_EQ(RegisterZeroWrites(), (std::vector<int>{0x2004, 0x2006}));
        render_->ReleaseClient(client->key);
        EXPECT_EQ(render_->CloseClient(client->key), STATUS_SUCCESS);
        Unplug();
    }
}

// A rename while a client's open holds the engine (its register write held
// on the bus): the naming edits the lists only once the open is done, and
// then they are the new type's.
TEST_F(Hva1RenderStreamTest, ARenameWaitsForAnOpenInProgress) {
    PlugAs(kSpdif);
    fakes::FirstCallGate gate;
    std::atomic<bool> named = false;
    {
        std::lock_guard guard(driver_.Headset()->Lock());
        driver_.Headset()->Device().Chip().beforeRegisterWrite = [&](std::uint8_t, std::uint16_t) { gate.Hold(); };
    }
    fakes::SystemThreadBodies threads;
    PKTHREAD open = threads.Start([&] { EXPECT_EQ(OpenWith(Ac3(48000)), STATUS_SUCCESS); });
    ASSERT_TRUE(gate.WaitHeld());
    PKTHREAD rename = threads.Start([&] {
        EXPECT_EQ(config_->Select(kSpeaker), STATUS_SUCCESS);
        EXPECT_EQ(NameAgain(), STATUS_SUCCESS);
        named = true;
    });
    // The rename waits for the open before the open goes on.
    ASSERT_TRUE(kernel::CurrentMachine().Get<kernel::SystemThreads>().WaitUntilInKernelWait(rename));
    EXPECT_FALSE(named);
    gate.Release();
    fakes::SystemThreadBodies::Join(open);
    fakes::SystemThreadBodies::Join(rename);
    {
        std::lock_guard guard(driver_.Headset()->Lock());
        driver_.Headset()->Device().Chip().beforeRegisterWrite = nullptr;
    }
    EXPECT_TRUE(named);
    EXPECT_EQ(Offered(), (std::vector<Offer>{kPcm441, kPcm48, kSix441, kSix48}));
}

// Namings over and over while a client looks for AC-3: each naming edits
// the lists as one step, so the format is never found missing in between.
TEST_F(Hva1RenderStreamTest, AClientNeverSeesAHalfEditedList) {
    PlugAs(kSpdif);
    std::atomic<bool> naming = true;
    fakes::SystemThreadBodies threads;
    PKTHREAD renames = threads.Start([&] {
        for (int i = 0; i < 300; ++i) EXPECT_EQ(NameAgain(), STATUS_SUCCESS);
        naming = false;
    });
    WAVEFORMATEXTENSIBLE plain = Ac3(48000);
    size_t looks = 0, missing = 0;
    while (naming) {
        ++looks;
        if (render_->FindFormat(&plain.Format) != STATUS_SUCCESS) ++missing;
    }
    fakes::SystemThreadBodies::Join(renames);
    EXPECT_EQ(missing, 0u) << "of " << looks;
}

}  // namespace
}  // namespace hva1_render_test
