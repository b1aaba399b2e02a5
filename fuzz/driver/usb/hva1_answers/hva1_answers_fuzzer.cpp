// The HVA1 chip's answers as the input says: the identification bytes,
// jack reports of any length that change over time or fail, the answers to
// every unit's and terminal's GET requests (any length, stalls; the
// selector's chip codes among them) and failing SET requests and register
// writes. Through them the HVA1 layer starts, polls the jack for 3 s of
// machine time (with a power cycle half-way when asked), then every node it
// built gets a KS-style get and set (levels, mutes, switches, the selector,
// the output type, jacks, endpoint-type hints, the S/PDIF nodes'
// processing) and the restore of every node, every render chain's units
// run, the entities answer the status path's questions, and the layer stops
// and is removed. Nothing may read past an answer, a thread must not outlive the
// layer, every pool block must come back, and each register's shadow must
// be what the chip holds. The machine and its adapter stay for the whole run
// (adapter_machine.h).
//
// Input:
//   0     product (index into kProducts)
//   1     flags: 1 X fails, 2 Y fails, 4 X short, 8 Y short, 0x10 a power
//         cycle half-way, 0x20 the nodes' restore (SaveAll, ApplyAll), 0x40
//         the nodes' gets and sets half-way too, between two jack samples
//   2, 3  X and Y
//   4     the machine refuses: bits 0-6 n, the n-th block of the chip's pool
//         tag from the start on (0: none); bit 7 the jack thread's creation
//   5-8   the registry switches: a 16-bit mask of those written, then their
//         values (bit n: switch n, in the HAL's order)
//   9     the stored output type of terminal 3: 0 none, else the value + 1
//   10    more stored settings: 1 NeedMuteLED, 2 ReverseMuteLED, 4 SetJackConnect
//   11    register writes: 0 never fail, n: every n-th fails
//   12    SET requests to units and terminals, as byte 11
//   13    the jack-report count J, then J reports, each a length byte (0xFF:
//         the read fails) and that many bytes; the polling cycles through them
//   then  the count K of value bytes for the KS sets, and K bytes
//   rest  the GET answers in order: a length byte (0xFF: stall, 0xFE: the
//         simulated chip answers) and that many bytes; once they run out,
//         the simulated chip answers
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/registry_settings.h"
#include "driver/adapter/stream_engine.h"
#include "driver/usb/hva1_audio_hal.h"
#include "driver/usb/hva1_feature_units.h"
#include "driver/usb/node_builder.h"
#include "driver/usb/usb_pool_tags.h"
#include "fuzz/driver/usb/adapter_machine.h"
#include "fuzz/driver/usb/node_walk.h"
#include "fuzz/driver/usb/scripted_answers.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/system_thread.h"
#include "platform/portcls/ks_guids.h"
#include "sim/models.h"
#include "tests/driver/adapter/bases/adapter_device.h"
#include "tests/fakes/fake_usb_device.h"

namespace {

using namespace std::chrono_literals;
using namespace hal_fuzz;  // the reader, the scripted answers and the node walk

struct Product {
    USHORT vendor;
    USHORT product;
};
// Every row of the layer's product rules, and a device none names.
constexpr Product kProducts[] = {
    {sim::ids::kVendorF, 0x3750},     {sim::ids::kVendorF, 0x3751},     {sim::ids::kVendorH, 0x001C},
    {sim::ids::kVendorE, 0x268E},     {sim::ids::kMakerVendor, 0x0163}, {sim::ids::kMakerVendor, 0x0053},
    {sim::ids::kMakerVendor, 0x01A7}, {sim::ids::kVendorI, 0x0110},     {sim::ids::kVendorJ, 0x0160},
    {0x1234, 0x5678},
};

constexpr const char16_t* kSwitchNames[] = {
    u"DisableMicInTerminal", u"DisableLineInTerminal", u"DisableSpdifInTerminal", u"DisableMicInAAUnit",
    u"DisableLineInAAUnit",  u"DisableMicInRecUnit",   u"DisableLineInRecUnit",   u"DisableStereoMixRecUnit",
    u"SupportHPOut",         u"SupportSpdifOut",       u"Disable2ChOutSupported", u"Disable4ChOutSupported",
    u"Disable6ChOutSupported", u"Disable8ChOutSupported"};

enum Flags : std::uint8_t {
    kXFails = 0x01,
    kYFails = 0x02,
    kXShort = 0x04,
    kYShort = 0x08,
    kPowerCycle = 0x10,
    kRestoreNodes = 0x20,
    kNodesWhilePolling = 0x40,
};

constexpr std::size_t kHeaderBytes = 14;
constexpr std::uint8_t kNthChipBlock = 0x7F;
constexpr std::uint8_t kNoJackThread = 0x80;
constexpr USHORT kIdentificationX = 9;
constexpr USHORT kHidInterface = 3;
constexpr UCHAR kHidGetReport = 0x01;

// What the chip answers, for the test thread and the jack thread alike.
class ChipScript : public hal_fuzz::WalkValues {
public:
    ChipScript(Reader& input, std::uint8_t flags, std::uint8_t x, std::uint8_t y) : flags_(flags), x_(x), y_(y) {
        writeFailEvery_ = input.Byte();
        setFailEvery_ = input.Byte();
        for (std::size_t n = input.Byte(); n > 0 && input.More(); --n) reports_.push_back(TakeAnswer(input));
        values_ = input.Take(input.Byte());
        gets_ = Reader(input.Rest());
    }

    std::optional<NTSTATUS> Intercept(URB& urb) {
        std::lock_guard<std::mutex> hold(lock_);
        auto& r = urb.UrbControlVendorClassRequest;
        const bool in = (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
        if (urb.UrbHeader.Function == URB_FUNCTION_VENDOR_OTHER && in) return Identification(r);
        const bool vendor = urb.UrbHeader.Function == URB_FUNCTION_VENDOR_INTERFACE;
        if (urb.UrbHeader.Function != URB_FUNCTION_CLASS_INTERFACE && !vendor) return std::nullopt;
        const bool chipRegisters = !vendor && r.Index == kHidInterface;
        if (!in) return FailsEvery(chipRegisters ? writeFailEvery_ : setFailEvery_, chipRegisters ? writes_ : sets_);
        if (chipRegisters && r.Request == kHidGetReport) {
            if (reports_.empty()) return std::nullopt;
            const Answer answer = reports_[reportAt_++ % reports_.size()];
            lastReportFailed_ = !answer || answer->size() < r.TransferBufferLength;
            return Give(r, answer);
        }
        return NextGet(gets_, r);
    }

    // Whether the last jack report failed or came short.
    bool LastReportFailed() {
        std::lock_guard<std::mutex> hold(lock_);
        return lastReportFailed_;
    }

    // The values the KS sets use, cycling.
    std::uint8_t Value() override { return values_.empty() ? 0 : values_[valueAt_++ % values_.size()]; }

private:
    std::optional<NTSTATUS> Identification(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST& r) {
        const bool isX = r.Index == kIdentificationX;
        if ((flags_ & (isX ? kXFails : kYFails)) != 0) return Give(r, std::nullopt);
        const std::uint8_t& value = isX ? x_ : y_;
        const bool isShort = (flags_ & (isX ? kXShort : kYShort)) != 0;
        return Give(r, std::span<const std::uint8_t>(&value, isShort ? 0 : 1));
    }

    std::mutex lock_;
    std::uint8_t flags_, x_, y_;
    std::uint8_t writeFailEvery_ = 0, setFailEvery_ = 0;
    ULONG writes_ = 0, sets_ = 0;
    std::vector<Answer> reports_;
    std::size_t reportAt_ = 0;
    bool lastReportFailed_ = false;
    std::span<const std::uint8_t> values_;
    std::size_t valueAt_ = 0;
    Reader gets_{{}};
};

void Store(PDEVICE_OBJECT device, PCWSTR name, ULONG value) {
    RegistrySettings::ReadWriteBinary(device, kRegistryWrite, &value, sizeof(value), name);
}

// The product's switches and what earlier runs and the maker left stored.
void StoreSettings(PDEVICE_OBJECT device, Reader& input) {
    const auto written = static_cast<std::uint16_t>(input.Byte() | input.Byte() << 8);
    const auto values = static_cast<std::uint16_t>(input.Byte() | input.Byte() << 8);
    for (std::size_t i = 0; i < std::size(kSwitchNames); ++i)
        if (((written >> i) & 1) != 0) Store(device, kSwitchNames[i], (values >> i) & 1);
    if (const std::uint8_t type = input.Byte(); type != 0) Store(device, u"UACUnit03", type - 1u);
    const std::uint8_t settings = input.Byte();
    constexpr const char16_t* kSettingNames[] = {u"NeedMuteLED", u"ReverseMuteLED", u"SetJackConnect"};
    for (std::size_t i = 0; i < std::size(kSettingNames); ++i)
        if (((settings >> i) & 1) != 0) Store(device, kSettingNames[i], 1);
}

// Once a start has written every register, each shadow is what the chip
// holds: a write changes both or, refused, neither.
bool ShadowsMatchTheChip(CHva1AudioHal& hal, fakes::FakeUsbDevice& device) {
    USHORT shadows[CHva1AudioHal::kRegisterCount];
    for (ULONG r = 0; r < CHva1AudioHal::kRegisterCount; ++r) shadows[r] = hal.Register(r).value;
    // After the shadows: a writer holds the HAL's lock while the chip answers.
    std::lock_guard<std::mutex> hold(device.HeadsetLock());
    const auto& chip = device.Headset().Chip().registers;
    for (ULONG r = 0; r < CHva1AudioHal::kRegisterCount; ++r) {
        const auto held = chip.find(static_cast<std::uint16_t>(r));
        if (held == chip.end() || held->second != shadows[r]) return false;
    }
    return true;
}

// A jack report that failed ends the polling with the audio passing and
// the line-in muted, not left quartered or silent.
bool PollingEndedSafely(CHva1AudioHal& hal) {
    if (hal.JackGainUnit() != nullptr && hal.JackGainUnit()->Mode() != CHva1JackGainUnit::kPass) return false;
    CUacEntity* entity = nullptr;
    if (!NT_SUCCESS(hal.FindEntityById(CHva1AudioHal::kJackThroughUnit, &entity))) return true;
    const auto* line = dynamic_cast<CHva1FeatureUnit11*>(entity);
    return line == nullptr || hal.JackGainUnit() == nullptr || line->ForcedMute() == 1;
}

void SetPower(CHva1AudioHal& hal, DEVICE_POWER_STATE state) {
    POWER_STATE power{};
    power.DeviceState = state;
    hal.PowerChangeState(power);
}

// One simulated chip per product for the whole run, made at the product's
// first input and reset to "just plugged in" after each one: making it
// parsed its descriptors and built its units every time. The reset ends the
// input that changed the chip, so what an input made is gone within it and
// libFuzzer's leak check sees no block outlive it. The script answers the
// identification requests, so the chip's own identification bytes are never
// read and every product's chip is made with the same.
std::unique_ptr<sim::HeadsetDevice> kept[std::size(kProducts)];

std::unique_ptr<sim::HeadsetDevice> KeptHeadset(std::size_t pick) {
    if (kept[pick] == nullptr) {
        sim::Hva1Options options;
        options.ids = {kProducts[pick].vendor, kProducts[pick].product};
        return sim::HeadsetDevice::Create(sim::Hva1Headset(options));
    }
    return std::move(kept[pick]);
}

void KeepHeadset(std::size_t pick, std::unique_ptr<sim::HeadsetDevice> headset) {
    headset->Reset();
    kept[pick] = std::move(headset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes || size > 4096) return 0;
    Reader input(std::span<const std::uint8_t>(data, size));
    const std::size_t pick = input.Byte() % std::size(kProducts);
    const std::uint8_t flags = input.Byte();
    const std::uint8_t x = input.Byte();
    const std::uint8_t y = input.Byte();
    const std::uint8_t refusals = input.Byte();

    static hal_fuzz::AdapterMachine* const host = new hal_fuzz::AdapterMachine;
    kernel::Machine& machine = host->machine;
    kernel::MachineScope scope(machine);
    kernel::Clock& clock = machine.Get<kernel::Clock>();
    const adapter_test::AdapterDevice& adapter = host->adapter;
    StoreSettings(adapter.device, input);
    ChipScript script(input, flags, x, y);
    auto* device = fakes::FakeUsbDevice::Make(KeptHeadset(pick));
    if (device == nullptr) std::abort();
    if ((refusals & kNthChipBlock) != 0)
        machine.Get<kernel::PoolLedger>().FailNthAllocationOfTag(usb_tags::kHva1, refusals & kNthChipBlock);
    if ((refusals & kNoJackThread) != 0) machine.Get<kernel::SystemThreads>().FailNthCreation(1);
    device->intercept = [&script](URB& urb) { return script.Intercept(urb); };
    if (device->CreateHal(&CreateHva1AudioHal) == STATUS_SUCCESS &&
        NT_SUCCESS(device->Hal()->Init(nullptr, adapter.device, nullptr, nullptr))) {
        auto& hal = *device->HalAs<CHva1AudioHal>();
        hal.Start();
        clock.Advance(1500ms);
        if ((flags & kNodesWhilePolling) != 0) EveryNode(hal, script, (flags & kRestoreNodes) != 0);
        if ((flags & kPowerCycle) != 0) {
            SetPower(hal, PowerDeviceD3);
            if (hal.JackThreadRunning()) std::abort();
            SetPower(hal, PowerDeviceD0);
        }
        clock.Advance(1500ms);
        if (hal.JackPollingEnabled() && script.LastReportFailed() && !PollingEndedSafely(hal)) std::abort();
        EveryNode(hal, script, (flags & kRestoreNodes) != 0);
        EveryChain(hal, script);
        EveryEntity(hal, script);
        clock.Advance(100ms);
        if (!ShadowsMatchTheChip(hal, *device)) std::abort();
    }
    if (device->Hal() != nullptr) {
        device->Hal()->Stop();
        if (device->HalAs<CHva1AudioHal>()->JackThreadRunning()) std::abort();
    }
    device->intercept = nullptr;
    KeepHeadset(pick, device->TakeHeadset());
    device->Release();
    clock.Settle();
    // Every system thread ended and every pool block is back; the machine
    // is as the next input must find it.
    if (!host->baseline->Restore()) std::abort();
    return 0;
}
