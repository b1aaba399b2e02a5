// The capture streams of the version 1.0 and 2.0 layers on the packets a
// device might send: each isochronous IN packet takes the length, status and
// bytes the input gives (the bus clamps a length past the buffer, as a host
// controller does). A client records for a few tens of milliseconds of
// machine time, maybe stopping and starting again half-way, then ends. The
// stream must deliver whole sample blocks only, never read past a packet or
// its ring, end closed with no stream counted, and give back every IRP and
// pool block. Each input has a machine of its own, the headset plugged and
// the driver started on it, all of it removed and ended before the input
// returns: an input finds what a fresh machine holds whatever ran before
// it, a finding reproduces from its input alone, and every block the input
// took is given back within it (libFuzzer's leak check stays on).
//
// Input:
//   0     bit 0 the headset (1.0, 2.0); bits 1-2 milliseconds a request
//         (1, 2, 5, 10); bits 3-4 requests in flight (2, 3, 4, 8); bit 5 a
//         stop and start half-way; bits 6-7 the capture format (the nth
//         the engine lists)
//   1     milliseconds of machine time, 8 to 71
//   rest  the packets, cycling, two bytes each: the status (index into
//         kStatuses) and the length (0xFF: past the buffer, 0xFE: the whole
//         buffer, else a share of it); no bytes: the headset's own source
//         answers
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <memory>
#include <span>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/usb/usb_stream_engine.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/usb/usb_bus.h"
#include "sim/models.h"
#include "tests/fakes/driver_under_pnp.h"

namespace {

using namespace std::chrono_literals;

constexpr USBD_STATUS kStatuses[] = {
    USBD_STATUS_SUCCESS,       USBD_STATUS_SUCCESS,        USBD_STATUS_SUCCESS,          USBD_STATUS_SUCCESS,
    USBD_STATUS_XACT_ERROR,    USBD_STATUS_CRC,            USBD_STATUS_DATA_OVERRUN,     USBD_STATUS_DATA_UNDERRUN,
    USBD_STATUS_BUFFER_OVERRUN, USBD_STATUS_NOT_ACCESSED,  USBD_STATUS_BABBLE_DETECTED,  USBD_STATUS_DEV_NOT_RESPONDING,
    USBD_STATUS_STALL_PID,     USBD_STATUS_ERROR_SHORT_TRANSFER,
};
constexpr ULONG kMilliseconds[] = {1, 2, 5, 10};
constexpr ULONG kInFlight[] = {2, 3, 4, 8};
constexpr ULONG kCaptureEngine = 1;
constexpr ULONG kWavePriority = 3;
constexpr std::uint8_t kPastTheBuffer = 0xFF;
constexpr std::uint8_t kWholeBuffer = 0xFE;

// The packets the input gives, answered in turn from the bus's thread.
class PacketScript {
public:
    explicit PacketScript(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    usb::TransferResult Answer(std::span<UCHAR> data) {
        std::lock_guard hold(lock_);
        const std::size_t pairs = bytes_.size() / 2;
        const std::uint8_t status = bytes_[2 * (next_ % pairs)];
        const std::uint8_t share = bytes_[2 * (next_ % pairs) + 1];
        ++next_;
        const ULONG room = static_cast<ULONG>(data.size());
        const ULONG length = share == kPastTheBuffer ? room + 13 : share == kWholeBuffer ? room : share * (room + 1) / 256;
        std::memset(data.data(), share ^ static_cast<std::uint8_t>(next_), std::min(length, room));
        return {usb::Handshake::Done, kStatuses[status % std::size(kStatuses)], length};
    }

private:
    std::mutex lock_;
    std::span<const std::uint8_t> bytes_;
    std::size_t next_ = 0;
};

// What the client was given: every captured record must hold whole blocks.
struct Captured {
    ULONG block = 0;
    std::atomic<bool> torn{false};
    std::atomic<ULONG> bytes{0};
    static VOID Routine(PVOID context, PVOID argument1, PVOID) {
        auto* self = static_cast<Captured*>(context);
        const auto* record = static_cast<const CyclicControlRecord*>(argument1);
        if (record->type != static_cast<ULONG>(CyclicRecordType::Captured)) return;
        if (record->bytes % self->block != 0) self->torn = true;
        self->bytes += record->bytes;
    }
};

struct CaptureBench {
    explicit CaptureBench(sim::HeadsetModel (*model)()) {
        kernel::MachineScope scope(machine);
        if (driver.PlugHeadset(model()) != STATUS_SUCCESS) std::abort();
        IStreamEngine* engine = nullptr;
        if (!NT_SUCCESS(AdapterRecordOf(driver.Fdo())->adapter->GetEngine(kCaptureEngine, &engine))) std::abort();
        capture = static_cast<CUsbStreamEngine*>(static_cast<CStreamEngine*>(engine));
        if (capture->GetDirection() != kEngineDirectionCapture) std::abort();
        machine.Get<kernel::Clock>().Settle();
        irps = machine.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp);
    }
    // The headset unplugged and the driver unloaded: every pool block the
    // driver took, at its start or in the input, must be back.
    ~CaptureBench() {
        kernel::MachineScope scope(machine);
        driver.Remove();
        machine.Get<kernel::Clock>().Settle();
        if (!machine.Get<kernel::PoolLedger>().LeakReport().empty()) std::abort();
    }
    CaptureBench(const CaptureBench&) = delete;
    CaptureBench& operator=(const CaptureBench&) = delete;

    kernel::Machine machine;
    fakes::DriverUnderPnp driver{machine};
    CUsbStreamEngine* capture = nullptr;
    LONG irps = 0;
};

sim::HeadsetModel (*const kModels[])() = {[] { return sim::Uac1Headset(); }, [] { return sim::Uac2Headset(); }};

NTSTATUS PrepareAndStart(CUsbStreamEngine& engine, EngineClient& client) {
    ULONG milliseconds = 0, frame = 0;
    NTSTATUS status = engine.PrepareClient(client.key, &milliseconds, &frame);
    if (NT_SUCCESS(status)) status = engine.Start(client.key, frame + 2, &milliseconds, nullptr);
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 4098) return 0;
    const std::uint8_t pick = data[0];
    const auto bench = std::make_unique<CaptureBench>(kModels[pick & 1]);
    kernel::Machine& machine = bench->machine;
    kernel::MachineScope scope(machine);
    kernel::Clock& clock = machine.Get<kernel::Clock>();
    CUsbStreamEngine& engine = *bench->capture;

    UCHAR setting = 0;
    WAVEFORMATEXTENSIBLE format{};
    if (!engine.AltSettingAt((pick >> 6) & 3, &setting, &format) && !engine.AltSettingAt(0, &setting, &format))
        std::abort();
    const std::span<const std::uint8_t> packets(data + 2, (size - 2) & ~std::size_t{1});
    PacketScript script(packets);
    sim::BusHeadset& headset = *bench->driver.Headset();
    {
        std::lock_guard hold(headset.Lock());
        if (!packets.empty())
            headset.ScriptInPackets([&script](std::uint8_t, std::span<UCHAR> bytes) { return script.Answer(bytes); });
    }

    Captured captured;
    captured.block = format.Format.nBlockAlign;
    EngineClient* client = nullptr;
    const ULONG perRequest = kMilliseconds[(pick >> 1) & 3];
    const NTSTATUS opened = engine.OpenClient(kWavePriority, &format, perRequest, kInFlight[(pick >> 3) & 3],
                                              &Captured::Routine, &captured, &client);
    if (NT_SUCCESS(opened)) {
        const auto run = std::chrono::milliseconds(8 + data[1] % 64);
        PrepareAndStart(engine, *client);
        if ((pick & 0x20) != 0) {
            clock.Advance(run / 2);
            engine.Stop(client->key, nullptr);
            PrepareAndStart(engine, *client);
        }
        clock.Advance(run);
        // The headset's own source gives the client audio once a few
        // requests have had time to come back.
        if (packets.empty() && run >= std::chrono::milliseconds(3 * perRequest + 5) && captured.bytes == 0) std::abort();
        engine.Stop(client->key, nullptr);
        engine.ReleaseClient(client->key);
        if (!NT_SUCCESS(engine.CloseClient(client->key))) std::abort();
    }
    clock.Settle();
    {
        std::lock_guard hold(headset.Lock());
        headset.ScriptInPackets({});
    }
    if (captured.torn || engine.State() != StreamState::Closed || fakes::UsbStreamCount(bench->driver.Fdo()) != 0 ||
        machine.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp) != bench->irps)
        std::abort();
    return 0;
}
