// The full HVA1 chip's render engine streams 7.1 while its output type is
// switched over and over (each switch renames the engine, which edits its
// format and alternate-setting lists) and other threads look formats and
// settings up, as wave filters opening pins do. Every look-up sees whole
// lists: the formats that never change are always found on their setting,
// every record read is one the chip offers; the stream runs throughout; and
// the lists end as a fresh naming of the last type gives them. Run in
// deterministic and race-hunting time, and under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/node_interfaces.h"
#include "driver/adapter/wave_format_tag.h"
#include "driver/usb/hva1_render_stream.h"
#include "driver/usb/hva1_audio_hal.h"
#include "driver/usb/uac_entity.h"
#include "driver/usb/uac_interfaces.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/system_time.h"
#include "platform/kernel/pool.h"
#include "sim/models.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/fake_engine.h"
#include "tests/fakes/machine_modes.h"
#include "tests/fakes/system_thread_bodies.h"

namespace usb_test {
namespace {

using std::chrono::milliseconds;

constexpr ULONG kWavePriority = 3;
constexpr UCHAR kRenderEndpoint = 0x01;
constexpr ULONG kSwitches = 30;   // output-type switches, each a renaming
constexpr ULONG kLookUps = 200;   // rounds of look-ups per looking thread
constexpr ULONG kLookers = 2;
// Output terminal 3's types: speakers, headphones, S/PDIF.
constexpr ULONG kTypes[] = {1, 2, 3};

WAVEFORMATEXTENSIBLE Pcm(WORD channels, DWORD rate, ULONG mask) {
    WAVEFORMATEXTENSIBLE format = fakes::ExtensibleFormat(channels, 16, rate, KSDATAFORMAT_SUBTYPE_PCM);
    format.dwChannelMask = mask;
    return format;
}
// 7.1 at 48 kHz on setting 1 and stereo at 44.1 kHz on setting 2 stay
// whatever the type; plain 16-bit stereo PCM as a client may ask for it.
const WAVEFORMATEXTENSIBLE kSevenOne = Pcm(8, 48000, 0x63F);
const WAVEFORMATEXTENSIBLE kStereo = Pcm(2, 44100, 0x3);

// A record the chip's engine can offer: 2, 4, 6 or 8 channels of PCM at
// 44.1 or 48 kHz, or 2 channels of PCM or AC-3 at 96 kHz (AC-3 also lower).
bool OneTheChipOffers(const WAVEFORMATEXTENSIBLE& format) {
    const ULONG channels = format.Format.nChannels, rate = format.Format.nSamplesPerSec;
    const USHORT tag = EffectiveFormatTag(format);
    if (format.Format.wBitsPerSample != 16 || format.Format.nBlockAlign != channels * 2) return false;
    if (tag == 0x0092) return channels == 2 && (rate == 44100 || rate == 48000 || rate == 96000);
    if (tag != WAVE_FORMAT_PCM) return false;
    if (rate == 96000) return channels == 2;
    return (rate == 44100 || rate == 48000) && channels % 2 == 0 && channels >= 2 && channels <= 8;
}

VOID FillRecords(PVOID, PVOID argument1, PVOID) {
    const auto* record = static_cast<const CyclicControlRecord*>(argument1);
    if (record->type != static_cast<ULONG>(CyclicRecordType::Fill) || record->buffer == nullptr) return;
    auto* bytes = static_cast<UCHAR*>(record->buffer);
    for (ULONG i = 0; i < record->bytes; ++i) bytes[i] = static_cast<UCHAR>(i * 7 + 1);
}

class Hva1RenameRace : public ::testing::TestWithParam<fakes::MachineMode> {
protected:
    Hva1RenameRace() { GetParam().Apply(machine_); }
    void SetUp() override {
        ASSERT_EQ(driver_.PlugHeadset(sim::Hva1Headset(sim::Hva1Options::FullChip())), STATUS_SUCCESS);
        IAdapterCommon* adapter = AdapterRecordOf(driver_.Fdo())->adapter;
        for (ULONG i = 0; render_ == nullptr; ++i) {
            IStreamEngine* engine = nullptr;
            ASSERT_EQ(adapter->GetEngine(i, &engine), STATUS_SUCCESS);
            if (engine->GetDirection() == kEngineDirectionRender)
                render_ = dynamic_cast<CHva1RenderStream*>(static_cast<CStreamEngine*>(engine));
        }
        // Output terminal 3.
        PVOID answer = nullptr;
        ASSERT_EQ(adapter->QueryInterface(IID_IAudioHalTopology, &answer), STATUS_SUCCESS);
        auto* topology = static_cast<IAudioHalTopology*>(answer);
        topology->Release();  // the device holds its HAL
        auto* hal = dynamic_cast<CHva1AudioHal*>(topology);
        ASSERT_NE(hal, nullptr);
        CUacEntity* entity = nullptr;
        ASSERT_EQ(hal->FindEntityById(3, &entity), STATUS_SUCCESS);
        ASSERT_EQ(static_cast<IAudioNode*>(entity)->QueryInterface(IID_IUacTerminal, &answer), STATUS_SUCCESS);
        terminal_ = static_cast<IUacTerminal*>(answer);
        ASSERT_NE(terminal_, nullptr);
    }
    void TearDown() override {
        if (terminal_ != nullptr) terminal_->Release();
        driver_.Remove();
        clock().Settle();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }
    kernel::Clock& clock() { return machine_.Get<kernel::Clock>(); }
    size_t SinkBytes() {
        std::lock_guard guard(driver_.Headset()->Lock());
        size_t bytes = 0;
        for (const auto& packet : driver_.Headset()->Sink(kRenderEndpoint).Packets()) bytes += packet.bytes.size();
        return bytes;
    }
    NTSTATUS NameAgain() {
        WCHAR name[64] = {};
        const NTSTATUS status = render_->GetName(name, sizeof(name));
        return NT_SUCCESS(status) ? render_->SetName(name) : status;
    }
    // Both lists, record by record (the setting's number first).
    std::vector<std::vector<UCHAR>> Lists() {
        std::vector<std::vector<UCHAR>> lists;
        WAVEFORMATEXTENSIBLE format{};
        for (ULONG i = 0; NT_SUCCESS(render_->GetFullFormat(i, &format)); ++i) {
            const auto* raw = reinterpret_cast<const UCHAR*>(&format);
            lists.emplace_back(raw, raw + sizeof(format));
        }
        UCHAR setting = 0;
        for (ULONG i = 0; render_->AltSettingAt(i, &setting, &format); ++i) {
            const auto* raw = reinterpret_cast<const UCHAR*>(&format);
            lists.emplace_back(raw, raw + sizeof(format)).insert(lists.back().begin(), setting);
        }
        return lists;
    }
    // One round of what a pin's creation asks; counts what went wrong.
    void LookUp() {
        WAVEFORMATEXTENSIBLE wanted = kSevenOne;
        UCHAR setting = 0;
        if (render_->FindFormat(&wanted.Format) != STATUS_SUCCESS) ++faults_;
        if (render_->FindAltSetting(&kSevenOne, &setting) != STATUS_SUCCESS || setting != 1) ++faults_;
        if (render_->FindAltSetting(&kStereo, &setting) != STATUS_SUCCESS || setting != 2) ++faults_;
        WAVEFORMATEX plain = kStereo.Format;
        plain.wFormatTag = WAVE_FORMAT_PCM;
        plain.cbSize = 0;
        if (render_->FindFormat(&plain) != STATUS_SUCCESS || plain.nAvgBytesPerSec != 44100 * 4) ++faults_;
        const ULONG count = render_->GetFormatCount();
        if (count == 0) ++faults_;
        for (ULONG i = 0; i < count; ++i) {
            WAVEFORMATEXTENSIBLE format{};
            // A switch between the count and the read may shorten the list.
            if (NT_SUCCESS(render_->GetFormat(i, &format)) && !OneTheChipOffers(format)) ++faults_;
        }
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    fakes::DriverUnderPnp driver_{machine_};
    CHva1RenderStream* render_ = nullptr;  // the HAL holds it
    IUacTerminal* terminal_ = nullptr;
    std::atomic<ULONG> faults_{0};
};

TEST_P(Hva1RenameRace, SwitchesRenameWhileItStreamsAndFormatsAreLookedUp) {
    EngineClient* client = nullptr;
    ASSERT_EQ(render_->OpenClient(kWavePriority, &kSevenOne, 10, 3, &FillRecords, nullptr, &client), STATUS_SUCCESS);
    ULONG perRequest = 0, frame = 0;
    ASSERT_EQ(render_->PrepareClient(client->key, &perRequest, &frame), STATUS_SUCCESS);
    ASSERT_EQ(render_->Start(client->key, frame + 2, &perRequest, nullptr), STATUS_SUCCESS);
    ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return SinkBytes() > 0; }, milliseconds(500)));

    std::atomic<ULONG> finished{0};
    std::atomic<ULONG> switchFailures{0};
    fakes::SystemThreadBodies bodies;
    std::vector<PKTHREAD> threads;
    threads.push_back(bodies.Start([&] {
        for (ULONG n = 0; n < kSwitches; ++n) {
            // Output terminal 3 takes the type, then the engine is renamed.
            if (!NT_SUCCESS(terminal_->SelectType(kTypes[(n + 1) % 3])) || !NT_SUCCESS(NameAgain()))
                ++switchFailures;
            LARGE_INTEGER pause{.QuadPart = -10'000};  // 1 ms
            KeDelayExecutionThread(KernelMode, FALSE, &pause);
        }
        ++finished;
    }));
    for (ULONG t = 0; t < kLookers; ++t)
        threads.push_back(bodies.Start([&] {
            for (ULONG n = 0; n < kLookUps; ++n) {
                LookUp();
                if (n % 8 == 7) {
                    LARGE_INTEGER pause{.QuadPart = -10'000};
                    KeDelayExecutionThread(KernelMode, FALSE, &pause);
                }
            }
            ++finished;
        }));
    const size_t before = SinkBytes();
    EXPECT_TRUE(fakes::AdvanceUntil(clock(), [&] { return finished == kLookers + 1; }, milliseconds(10'000)));
    for (PKTHREAD thread : threads) fakes::SystemThreadBodies::Join(thread);

    EXPECT_EQ(switchFailures, 0u);
    EXPECT_EQ(faults_, 0u);
    EXPECT_EQ(render_->State(), StreamState::Running);
    EXPECT_GT(SinkBytes(), before);
    // The last switch's lists, as a fresh naming with that type gives them.
    const std::vector<std::vector<UCHAR>> raced = Lists();
    ASSERT_EQ(NameAgain(), STATUS_SUCCESS);
    EXPECT_EQ(Lists(), raced);

    render_->Stop(client->key, nullptr);
    render_->ReleaseClient(client->key);
    EXPECT_EQ(render_->CloseClient(client->key), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Modes, Hva1RenameRace, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const auto& param) { return param.param.Name(); });

}  // namespace
}  // namespace usb_test
