// The version 1.0 stream engines on the simulated headset, driven through
// their client interface as the wave streams and the ASIO path drive them:
// arbitration between priorities and the two hand-over mends, the state
// guards, the full pool, alternate-setting lookup, packet pacing and the rate
// request. Deterministic virtual time; every pool block comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/usb/uac1_streams.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "sim/models.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/fake_engine.h"

namespace usb_stream_test {
namespace {

using Ms = std::chrono::milliseconds;

constexpr UCHAR kRenderEndpoint = 0x01;
constexpr ULONG kWavePriority = 3;
constexpr ULONG kAsioPriority = 5;

WAVEFORMATEXTENSIBLE Stereo(ULONG rate) {
    return fakes::ExtensibleFormat(2, 16, rate, KSDATAFORMAT_SUBTYPE_PCM);
}

// One client's view of the data path: every record it was given.
struct Recorder {
    struct Entry {
        ULONG type;
        EngineClient* served;
        ULONG value;  // fill and captured: bytes; done: bytes; format change: milliseconds with bit 31
    };
    std::mutex lock;
    std::vector<Entry> entries;

    static VOID Routine(PVOID context, PVOID argument1, PVOID) {
        auto* self = static_cast<Recorder*>(context);
        const auto* record = static_cast<const CyclicControlRecord*>(argument1);
        ULONG value = record->bytes;
        if (record->type == static_cast<ULONG>(CyclicRecordType::Done)) value = record->doneBytes;
        if (record->type == static_cast<ULONG>(CyclicRecordType::FormatChange))
            value = record->formatChange.millisecondsPerRequest;
        std::lock_guard guard(self->lock);
        self->entries.push_back({record->type, record->client, value});
    }
    // Format-change records announcing a change of the served client.
    size_t ChangesTo(EngineClient* served) {
        std::lock_guard guard(lock);
        size_t count = 0;
        for (const Entry& e : entries)
            count += e.type == 2 && e.served == served && (e.value & kCyclicFormatChanged) != 0;
        return count;
    }
    std::vector<ULONG> Fills() {
        std::lock_guard guard(lock);
        std::vector<ULONG> fills;
        for (const Entry& e : entries)
            if (e.type == 3) fills.push_back(e.value);
        return fills;
    }
};

class UsbStreamEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(driver_.PlugHeadset(sim::Uac1Headset()), STATUS_SUCCESS);
        IStreamEngine* engine = nullptr;
        ASSERT_EQ(AdapterRecordOf(driver_.Fdo())->adapter->GetEngine(0, &engine), STATUS_SUCCESS);
        render_ = static_cast<CUsbStreamEngine*>(static_cast<CStreamEngine*>(engine));
        ASSERT_EQ(render_->GetDirection(), kEngineDirectionRender);
    }
    // The headset's request log, through its lock: the HAL's status path
    // may be asking the headset something at the same moment.
    std::deque<sim::HeadsetDevice::LoggedRequest> RequestLog() {
        std::lock_guard guard(driver_.Headset()->Lock());
        return driver_.Headset()->Device().RequestLog();
    }
    void ClearRequestLog() {
        std::lock_guard guard(driver_.Headset()->Lock());
        driver_.Headset()->Device().ClearRequestLog();
    }
    void TearDown() override {
        for (auto it = clients_.rbegin(); it != clients_.rend(); ++it) {
            render_->Stop((*it)->key, nullptr);
            render_->ReleaseClient((*it)->key);
            EXPECT_EQ(render_->CloseClient((*it)->key), STATUS_SUCCESS);
        }
        EXPECT_EQ(render_->State(), StreamState::Closed);
        driver_.Remove();
        clock().Settle();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }

    kernel::Clock& clock() { return machine_.Get<kernel::Clock>(); }

    EngineClient* Open(ULONG priority, Recorder& recorder, ULONG rate = 48000, ULONG perRequest = 5,
                       ULONG inFlight = 3) {
        const WAVEFORMATEXTENSIBLE format = Stereo(rate);
        EngineClient* client = nullptr;
        EXPECT_EQ(render_->OpenClient(priority, &format, perRequest, inFlight, &Recorder::Routine, &recorder, &client),
                  STATUS_SUCCESS);
        if (client != nullptr) clients_.push_back(client);
        return client;
    }
    NTSTATUS PrepareAndStart(EngineClient* client) {
        ULONG milliseconds = 0, frame = 0;
        NTSTATUS status = render_->PrepareClient(client->key, &milliseconds, &frame);
        if (NT_SUCCESS(status)) status = render_->Start(client->key, frame + 2, &milliseconds, nullptr);
        return status;
    }

    // Recorders outlive the test body: TearDown stops their clients.
    Recorder& NewRecorder() { return recorders_.emplace_back(); }

    std::list<Recorder> recorders_;
    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    fakes::DriverUnderPnp driver_{machine_};
    CUsbStreamEngine* render_ = nullptr;  // the HAL holds it
    std::vector<EngineClient*> clients_;
};

// A wave client runs; an ASIO client prepares (the engine reopens for it),
// starts (it is served, the wave client told so) and stops (the wave client
// is served again, from a later frame).
TEST_F(UsbStreamEngineTest, AHigherPriorityTakesTheStreamAndGivesItBack) {
    Recorder& wave = NewRecorder();
    Recorder& asio = NewRecorder();
    EngineClient* waveClient = Open(kWavePriority, wave);
    ASSERT_EQ(PrepareAndStart(waveClient), STATUS_SUCCESS);
    clock().Advance(Ms(30));
    EngineClient* asioClient = Open(kAsioPriority, asio, 48000, 2, 2);
    ULONG milliseconds = 0, frame = 0;
    ASSERT_EQ(render_->PrepareClient(asioClient->key, &milliseconds, &frame), STATUS_SUCCESS);
    EXPECT_EQ(milliseconds, 2u);
    EXPECT_EQ(render_->PreparedClient(), asioClient);
    EXPECT_EQ(render_->State(), StreamState::Open);
    ASSERT_EQ(render_->Start(asioClient->key, frame + 2, &milliseconds, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(render_->ActiveClient(), asioClient);
    EXPECT_EQ(wave.ChangesTo(asioClient), 1u);
    clock().Advance(Ms(30));
    EXPECT_EQ(render_->Stop(asioClient->key, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(render_->ActiveClient(), waveClient);
    EXPECT_EQ(render_->State(), StreamState::Running);
    EXPECT_EQ(wave.ChangesTo(waveClient), 2u);  // its start, and its return
    EXPECT_TRUE(waveClient->active);
    EXPECT_FALSE(asioClient->active);
}

// Mended hand-over: a higher priority that prepares and leaves without
// starting no longer leaves the started wave client silent.
TEST_F(UsbStreamEngineTest, AHigherPriorityThatLeavesUnstartedHandsTheStreamBack) {
    Recorder& wave = NewRecorder();
    Recorder& asio = NewRecorder();
    EngineClient* waveClient = Open(kWavePriority, wave);
    ASSERT_EQ(PrepareAndStart(waveClient), STATUS_SUCCESS);
    EngineClient* asioClient = Open(kAsioPriority, asio);
    ULONG milliseconds = 0, frame = 0;
    ASSERT_EQ(render_->PrepareClient(asioClient->key, &milliseconds, &frame), STATUS_SUCCESS);
    EXPECT_EQ(render_->State(), StreamState::Open);
    ASSERT_EQ(render_->ReleaseClient(asioClient->key), STATUS_SUCCESS);
    EXPECT_EQ(render_->State(), StreamState::Running);
    EXPECT_EQ(render_->ActiveClient(), waveClient);
    EXPECT_EQ(wave.ChangesTo(waveClient), 2u);
    const size_t fills = wave.Fills().size();
    clock().Advance(Ms(30));
    EXPECT_GT(wave.Fills().size(), fills);
}

// Two clients of one priority: the later one prepared comes first.
TEST_F(UsbStreamEngineTest, TheLaterOfEqualPrioritiesIsPreparedFirst) {
    Recorder& first = NewRecorder();
    Recorder& second = NewRecorder();
    EngineClient* a = Open(kWavePriority, first);
    EngineClient* b = Open(kWavePriority, second, 44100);
    ULONG milliseconds = 0, frame = 0;
    ASSERT_EQ(render_->PrepareClient(a->key, &milliseconds, &frame), STATUS_SUCCESS);
    ASSERT_EQ(render_->PrepareClient(b->key, &milliseconds, &frame), STATUS_SUCCESS);
    EXPECT_EQ(render_->PreparedClient(), b);
}

// Calls in the wrong state or with an unknown key are refused, and change
// nothing.
TEST_F(UsbStreamEngineTest, StateGuards) {
    const PVOID unknown = reinterpret_cast<PVOID>(0x1234);
    ULONG milliseconds = 0, frame = 0;
    EXPECT_EQ(render_->Run(0, TRUE), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(render_->Halt(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(render_->Close(), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(render_->Submit(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(render_->Start(unknown, 0, &milliseconds, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(render_->Stop(unknown, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(render_->PrepareClient(unknown, &milliseconds, &frame), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(render_->ReleaseClient(unknown), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(render_->CloseClient(unknown), STATUS_UNSUCCESSFUL);
    WAVEFORMATEXTENSIBLE nine = fakes::ExtensibleFormat(9, 16, 48000, KSDATAFORMAT_SUBTYPE_PCM);
    Recorder& recorder = NewRecorder();
    EngineClient* client = nullptr;
    EXPECT_EQ(render_->OpenClient(kWavePriority, &nine, 5, 3, &Recorder::Routine, &recorder, &client),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(render_->State(), StreamState::Closed);
    // Running: a second Run is refused too.
    EngineClient* running = Open(kWavePriority, recorder);
    ASSERT_EQ(PrepareAndStart(running), STATUS_SUCCESS);
    EXPECT_EQ(render_->Run(0, TRUE), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(render_->Close(), STATUS_INVALID_PARAMETER);
}

// Eleven requests asked: the eleventh Submit finds the pool empty, which
// Run counts as success.
TEST_F(UsbStreamEngineTest, TheEleventhRequestFindsThePoolEmpty) {
    Recorder& recorder = NewRecorder();
    EngineClient* client = Open(kWavePriority, recorder, 48000, 5, 11);
    ASSERT_EQ(PrepareAndStart(client), STATUS_SUCCESS);
    EXPECT_EQ(render_->Outstanding(), 10);
    EXPECT_EQ(render_->Submit(), kStatusNoFreeRequest);
}

struct AltSettingRow {
    const char* name;
    WAVEFORMATEXTENSIBLE format;
    NTSTATUS status;
    UCHAR alternateSetting;
};

TEST_F(UsbStreamEngineTest, FindAltSettingRows) {
    WAVEFORMATEXTENSIBLE surround = fakes::ExtensibleFormat(8, 16, 48000, KSDATAFORMAT_SUBTYPE_PCM);
    surround.dwChannelMask = 0x63F;  // as the headset's 7.1 setting is offered
    WAVEFORMATEXTENSIBLE plain = Stereo(44100);
    plain.Format.wFormatTag = WAVE_FORMAT_PCM;
    plain.Format.cbSize = 0;
    const AltSettingRow rows[] = {
        {"stereo 48 kHz", Stereo(48000), STATUS_SUCCESS, 1},
        {"stereo 44.1 kHz, plain", plain, STATUS_SUCCESS, 1},
        {"7.1", surround, STATUS_SUCCESS, 2},
        {"a rate not offered", Stereo(96000), STATUS_INVALID_PARAMETER, 0},
        {"nine channels", fakes::ExtensibleFormat(9, 16, 48000, KSDATAFORMAT_SUBTYPE_PCM), STATUS_INVALID_PARAMETER, 0},
    };
    for (const AltSettingRow& row : rows) {
        UCHAR alternateSetting = 0;
        EXPECT_EQ(render_->FindAltSetting(&row.format, &alternateSetting), row.status) << row.name;
        if (NT_SUCCESS(row.status)) {
            EXPECT_EQ(alternateSetting, row.alternateSetting) << row.name;
        }
    }
    // 7.1 is offered with its own mask only.
    WAVEFORMATEXTENSIBLE otherMask = fakes::ExtensibleFormat(8, 16, 48000, KSDATAFORMAT_SUBTYPE_PCM);
    UCHAR alternateSetting = 0;
    EXPECT_EQ(render_->FindAltSetting(&otherMask, &alternateSetting), STATUS_INVALID_PARAMETER);
}

struct PacingRow {
    ULONG rate;
    ULONG milliseconds;
    std::vector<ULONG> firstFillFrames;  // the first requests' frames
};

// Full speed, one packet a millisecond: a second of bus time carries
// exactly the rate, and the fills show the pacing per request.
TEST_F(UsbStreamEngineTest, PacketsArePacedToTheRate) {
    const PacingRow rows[] = {
        {48000, 5, {240, 240, 240}},
        {44100, 5, {220, 221, 220, 221}},
        {44100, 10, {441, 441}},
    };
    for (const PacingRow& row : rows) {
        Recorder& recorder = NewRecorder();
        EngineClient* client = Open(kWavePriority, recorder, row.rate, row.milliseconds, 3);
        driver_.Headset()->Sink(kRenderEndpoint).Clear();
        ASSERT_EQ(PrepareAndStart(client), STATUS_SUCCESS);
        clock().Advance(Ms(1100));
        render_->Stop(client->key, nullptr);
        render_->ReleaseClient(client->key);
        render_->CloseClient(client->key);
        clients_.clear();
        const std::vector<ULONG> fills = recorder.Fills();
        ASSERT_GE(fills.size(), row.firstFillFrames.size());
        for (size_t i = 0; i < row.firstFillFrames.size(); ++i)
            EXPECT_EQ(fills[i], row.firstFillFrames[i] * 4) << row.rate << " Hz, request " << i;
        const auto& packets = driver_.Headset()->Sink(kRenderEndpoint).Packets();
        ASSERT_GE(packets.size(), 1000u);
        ULONG frames = 0;
        for (size_t i = 0; i < 1000; ++i) frames += static_cast<ULONG>(packets[i].bytes.size() / 4);
        EXPECT_EQ(frames, row.rate) << row.rate << " Hz";
        for (size_t i = 0; i < 10; ++i) {
            const size_t expected = row.rate == 48000 ? 48 : (i == 9 ? 45 : 44);
            EXPECT_EQ(packets[i].bytes.size() / 4, expected) << row.rate << " Hz, packet " << i;
        }
    }
}

// Opening for 44.1 kHz sets the rate on the data endpoint: SET_CUR of the
// sampling frequency, three bytes, least significant first.
TEST_F(UsbStreamEngineTest, TheRateRequestCarriesThreeBytes) {
    Recorder& recorder = NewRecorder();
    ClearRequestLog();
    EngineClient* client = Open(kWavePriority, recorder, 44100);
    ULONG milliseconds = 0, frame = 0;
    ASSERT_EQ(render_->PrepareClient(client->key, &milliseconds, &frame), STATUS_SUCCESS);
    bool found = false;
    for (const auto& logged : RequestLog()) {
        const sim::SetupPacket& s = logged.setup;
        if (s.bmRequestType != 0x22 || s.bRequest != 0x01) continue;
        EXPECT_EQ(s.wValue, 0x0100);
        EXPECT_EQ(s.wIndex, kRenderEndpoint);
        EXPECT_EQ(logged.data, (sim::Bytes{0x44, 0xAC, 0x00}));
        found = true;
    }
    EXPECT_TRUE(found);
}

// One bad transfer: the worker waits 100 ms, selects the idle setting,
// announces a format change (bit 31), selects the format's setting again and
// refills; the stream goes on.
TEST_F(UsbStreamEngineTest, OneBadTransferRecovers) {
    Recorder& wave = NewRecorder();
    EngineClient* client = Open(kWavePriority, wave);
    ASSERT_EQ(PrepareAndStart(client), STATUS_SUCCESS);
    clock().Advance(Ms(20));
    ClearRequestLog();
    driver_.Headset()->Faults().FailTransfers(kRenderEndpoint, 1);
    const size_t changes = wave.ChangesTo(client);
    clock().Advance(Ms(60));
    EXPECT_EQ(wave.ChangesTo(client), changes) << "recovered before its pause";
    clock().Advance(Ms(200));
    EXPECT_EQ(wave.ChangesTo(client), changes + 1);
    std::vector<USHORT> settings;
    for (const auto& logged : RequestLog())
        if (logged.setup.bmRequestType == 0x01 && logged.setup.bRequest == 0x0B) settings.push_back(logged.setup.wValue);
    EXPECT_EQ(settings, (std::vector<USHORT>{0, 1}));
    EXPECT_EQ(render_->State(), StreamState::Running);
    const size_t fills = wave.Fills().size();
    clock().Advance(Ms(50));
    EXPECT_GT(wave.Fills().size(), fills);
}

}  // namespace
}  // namespace usb_stream_test
