#pragma once
// The stream engines on a simulated headset plugged under PnP, driven
// through their client interface as the wave streams and the ASIO path
// drive them: recorders of each client's data path, a tap of the
// isochronous URBs as the bus receives them, and the checks every test
// ends with (streams closed, stream counter at zero, every pool block and
// IRP back). Deterministic virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/pool_tags.h"
#include "driver/usb/uac1_streams.h"
#include "driver/usb/uac2_streams.h"
#include "platform/io/irp.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/callback_object.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/safe_string.h"
#include "platform/usb/usb_bus.h"
#include "platform/usb/usb_ioctl.h"
#include "sim/fault_injection.h"
#include "sim/models.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/fake_engine.h"

namespace usb_stream_test {


using Ms = std::chrono::milliseconds;

constexpr UCHAR kRenderEndpoint = 0x01;
constexpr ULONG kRenderEngine = 0;
constexpr ULONG kCaptureEngine = 1;
constexpr ULONG kRecoverPauseFrames = 100;  // 1 ms frames at full speed
constexpr ULONG kWavePriority = 3;
constexpr ULONG kAsioPriority = 5;

inline WAVEFORMATEXTENSIBLE Stereo(ULONG rate) {
    return fakes::ExtensibleFormat(2, 16, rate, KSDATAFORMAT_SUBTYPE_PCM);
}
// The microphone's format, as a plain PCM format names it.
inline WAVEFORMATEXTENSIBLE Mono(ULONG rate) {
    WAVEFORMATEXTENSIBLE format = fakes::ExtensibleFormat(1, 16, rate, KSDATAFORMAT_SUBTYPE_PCM);
    format.Format.wFormatTag = WAVE_FORMAT_PCM;
    format.Format.cbSize = 0;
    return format;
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
    std::vector<UCHAR> captured;  // every captured record's bytes, in order
    bool writesRamp = false;      // fill records get a running byte count...
    std::vector<UCHAR> filled;    // ...kept here, in order

    static VOID Routine(PVOID context, PVOID argument1, PVOID) {
        auto* self = static_cast<Recorder*>(context);
        const auto* record = static_cast<const CyclicControlRecord*>(argument1);
        ULONG value = record->bytes;
        if (record->type == static_cast<ULONG>(CyclicRecordType::Done)) value = record->doneBytes;
        if (record->type == static_cast<ULONG>(CyclicRecordType::FormatChange))
            value = record->formatChange.millisecondsPerRequest;
        std::lock_guard guard(self->lock);
        self->entries.push_back({record->type, record->client, value});
        if (record->type == static_cast<ULONG>(CyclicRecordType::Captured)) {
            const auto* bytes = static_cast<const UCHAR*>(record->buffer);
            self->captured.insert(self->captured.end(), bytes, bytes + record->bytes);
        }
        if (record->type == static_cast<ULONG>(CyclicRecordType::Fill) && self->writesRamp) {
            auto* bytes = static_cast<UCHAR*>(record->buffer);
            for (ULONG i = 0; i < record->bytes; ++i) {
                bytes[i] = static_cast<UCHAR>(self->filled.size() * 7 + 1);
                self->filled.push_back(bytes[i]);
            }
        }
    }
    // Each record's type and byte count (format changes: milliseconds).
    std::vector<std::pair<ULONG, ULONG>> Records() {
        std::lock_guard guard(lock);
        std::vector<std::pair<ULONG, ULONG>> records;
        for (const Entry& e : entries) records.emplace_back(e.type, e.value);
        return records;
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

// The first isochronous request sent during an action: its transfer flags
// and start frame, and the bus's frame when it arrived.
struct FirstRequest {
    ULONG flags = 0;
    ULONG startFrame = 0;
    ULONG busFrame = 0;
};

struct PacingRow {
    ULONG rate;
    ULONG milliseconds;
    std::vector<ULONG> firstFillFrames;    // the first requests' frames
    std::vector<ULONG> firstPacketFrames;  // the first packets' frames
};

class UsbStreamEngineTest : public ::testing::Test {
protected:
    // The headset the test plugs in.
    virtual sim::HeadsetModel Model() const { return sim::Uac1Headset(); }

    void SetUp() override {
        ASSERT_EQ(driver_.PlugHeadset(Model()), STATUS_SUCCESS);
        render_ = EngineAt(kRenderEngine);
        capture_ = EngineAt(kCaptureEngine);
        ASSERT_TRUE(render_ != nullptr && capture_ != nullptr);
        ASSERT_EQ(render_->GetDirection(), kEngineDirectionRender);
        ASSERT_EQ(capture_->GetDirection(), kEngineDirectionCapture);
        for (CUsbStreamEngine* engine : {render_, capture_}) {
            WCHAR name[98] = {};
            ASSERT_EQ(RtlStringCbPrintfW(name, sizeof(name) - sizeof(WCHAR), u"\\Callback\\CyclicControlAddr%p",
                                         static_cast<PVOID>(engine)),
                      STATUS_SUCCESS);
            ASSERT_EQ(kernel::FindCallbackObject(machine_, name), engine->DataPathCallbackObject());
            dataPathNames_.emplace_back(name);
        }
    }
    CUsbStreamEngine* EngineAt(ULONG index) {
        IStreamEngine* engine = nullptr;
        if (!NT_SUCCESS(AdapterRecordOf(driver_.Fdo())->adapter->GetEngine(index, &engine))) return nullptr;
        return static_cast<CUsbStreamEngine*>(static_cast<CStreamEngine*>(engine));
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
    void StallRequests(sim::RequestFilter filter) {
        std::lock_guard guard(driver_.Headset()->Lock());
        driver_.Headset()->Device().Faults().StallMatching(std::move(filter));
    }
    LONG StreamCount() { return fakes::UsbStreamCount(driver_.Fdo()); }
    usb::UsbBus& bus() { return machine_.Get<usb::UsbBus>(); }
    // Every byte the headset's speaker received, in order.
    std::vector<UCHAR> SinkBytes() {
        std::lock_guard guard(driver_.Headset()->Lock());
        std::vector<UCHAR> bytes;
        for (const auto& packet : driver_.Headset()->Sink(kRenderEndpoint).Packets())
            bytes.insert(bytes.end(), packet.bytes.begin(), packet.bytes.end());
        return bytes;
    }
    void TearDown() override {
        while (!clients_.empty()) EndClient(clients_.back().first, clients_.back().second);
        EXPECT_EQ(render_->State(), StreamState::Closed);
        EXPECT_EQ(capture_->State(), StreamState::Closed);
        EXPECT_EQ(StreamCount(), 0);
        driver_.Remove();
        clock().Settle();
        // The data-path objects are named by their engines' addresses: they
        // go with the engines, so a later engine at the same address gets a
        // fresh one.
        for (const std::u16string& name : dataPathNames_) EXPECT_EQ(kernel::FindCallbackObject(machine_, name), nullptr);
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }

    kernel::Clock& clock() { return machine_.Get<kernel::Clock>(); }

    EngineClient* OpenOn(CUsbStreamEngine* engine, ULONG priority, Recorder& recorder,
                         const WAVEFORMATEXTENSIBLE& format, ULONG perRequest = 5, ULONG inFlight = 3) {
        EngineClient* client = nullptr;
        EXPECT_EQ(engine->OpenClient(priority, &format, perRequest, inFlight, &Recorder::Routine, &recorder, &client),
                  STATUS_SUCCESS);
        if (client != nullptr) clients_.emplace_back(engine, client);
        return client;
    }
    EngineClient* Open(ULONG priority, Recorder& recorder, ULONG rate = 48000, ULONG perRequest = 5,
                       ULONG inFlight = 3) {
        return OpenOn(render_, priority, recorder, Stereo(rate), perRequest, inFlight);
    }
    // The client's end, as a wave stream ends: stop, release, close.
    void EndClient(CUsbStreamEngine* engine, EngineClient* client) {
        engine->Stop(client->key, nullptr);
        engine->ReleaseClient(client->key);
        EXPECT_EQ(engine->CloseClient(client->key), STATUS_SUCCESS);
        std::erase(clients_, std::pair{engine, client});
    }
    NTSTATUS PrepareAndStart(EngineClient* client, CUsbStreamEngine* engine = nullptr) {
        if (engine == nullptr) engine = render_;
        ULONG milliseconds = 0, frame = 0;
        NTSTATUS status = engine->PrepareClient(client->key, &milliseconds, &frame);
        if (NT_SUCCESS(status)) status = engine->Start(client->key, frame + 2, &milliseconds, nullptr);
        return status;
    }

    template <typename Action>
    FirstRequest FirstRequestAfter(Action action);

    // Recorders outlive the test body: TearDown stops their clients.
    Recorder& NewRecorder() { return recorders_.emplace_back(); }

    // A wave client streaming for 30 ms, then an ASIO client (2 ms, 2 in
    // flight) prepared: the engine reopened for it.
    struct HandOver {
        Recorder* wave;
        Recorder* asio;
        EngineClient* waveClient;
        EngineClient* asioClient;
        ULONG milliseconds;  // what the prepare answered
        ULONG frame;
    };
    HandOver WaveStreamingAsioPrepared() {
        HandOver h{&NewRecorder(), &NewRecorder(), nullptr, nullptr, 0, 0};
        h.waveClient = Open(kWavePriority, *h.wave);
        EXPECT_EQ(PrepareAndStart(h.waveClient), STATUS_SUCCESS);
        clock().Advance(Ms(30));
        h.asioClient = Open(kAsioPriority, *h.asio, 48000, 2, 2);
        EXPECT_EQ(render_->PrepareClient(h.asioClient->key, &h.milliseconds, &h.frame), STATUS_SUCCESS);
        return h;
    }

    // A second of bus time carries exactly the rate, the fills show the
    // pacing per request and the first packets per packet. Stereo, 16-bit.
    void ExpectPacing(const PacingRow& row, size_t packetsPerSecond) {
        const ULONG rate = row.rate;
        Recorder& recorder = NewRecorder();
        EngineClient* client = Open(kWavePriority, recorder, rate, row.milliseconds, 3);
        driver_.Headset()->Sink(kRenderEndpoint).Clear();
        ASSERT_EQ(PrepareAndStart(client), STATUS_SUCCESS);
        clock().Advance(Ms(1100));
        EndClient(render_, client);
        const std::vector<ULONG> fills = recorder.Fills();
        ASSERT_GE(fills.size(), row.firstFillFrames.size());
        for (size_t i = 0; i < row.firstFillFrames.size(); ++i)
            EXPECT_EQ(fills[i], row.firstFillFrames[i] * 4) << rate << " Hz, request " << i;
        const auto& packets = driver_.Headset()->Sink(kRenderEndpoint).Packets();
        ASSERT_GE(packets.size(), packetsPerSecond);
        ULONG frames = 0;
        for (size_t i = 0; i < packetsPerSecond; ++i) frames += static_cast<ULONG>(packets[i].bytes.size() / 4);
        EXPECT_EQ(frames, rate) << rate << " Hz";
        for (size_t i = 0; i < row.firstPacketFrames.size(); ++i)
            EXPECT_EQ(packets[i].bytes.size() / 4, row.firstPacketFrames[i]) << rate << " Hz, packet " << i;
    }

    std::list<Recorder> recorders_;
    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    fakes::DriverUnderPnp driver_{machine_};
    CUsbStreamEngine* render_ = nullptr;   // the HAL holds them
    CUsbStreamEngine* capture_ = nullptr;
    std::vector<std::pair<CUsbStreamEngine*, EngineClient*>> clients_;
    std::vector<std::u16string> dataPathNames_;
};

// The isochronous URBs (or every URB) as the bus receives them: the bus's
// dispatch routine is wrapped for the test's length, and each URB is copied
// as it arrives. An intercept sees each URB first and may answer it in the
// bus's place: it then completes the IRP and returns true.
// The driver's threads call through the routine while it is swapped, so the
// swap is atomic, and a call that finds the tap gone records nothing.
class IsoUrbTap {
public:
    struct Seen {
        std::vector<UCHAR> bytes;
        ULONG busFrame;  // the bus's frame when the URB arrived
    };
    using Intercept = std::function<bool(PURB urb, PIRP irp)>;
    IsoUrbTap(PDEVICE_OBJECT pdo, usb::UsbBus& bus, bool everyUrb = false, Intercept intercept = {})
        : driver_(pdo->DriverObject), bus_(bus), everyUrb_(everyUrb), intercept_(std::move(intercept)) {
        original_.store(Routine().load());
        {
            std::lock_guard guard(activeLock_);
            active_ = this;
        }
        Routine().store(&Dispatch);
    }
    ~IsoUrbTap() {
        Routine().store(original_.load());
        std::lock_guard guard(activeLock_);
        active_ = nullptr;
    }
    std::vector<Seen> Urbs() {
        std::lock_guard guard(activeLock_);
        return urbs_;
    }

private:
    std::atomic_ref<PDRIVER_DISPATCH> Routine() {
        return std::atomic_ref<PDRIVER_DISPATCH>(driver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL]);
    }
    static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
        const PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        auto* urb = static_cast<URB*>(stack->Parameters.Others.Argument1);
        Intercept intercept;
        if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB && urb != nullptr) {
            const auto* bytes = reinterpret_cast<const UCHAR*>(urb);
            std::lock_guard guard(activeLock_);
            if (active_ != nullptr && (active_->everyUrb_ || urb->UrbHeader.Function == URB_FUNCTION_ISOCH_TRANSFER))
                active_->urbs_.push_back({{bytes, bytes + urb->UrbHeader.Length}, active_->bus_.CurrentFrame()});
            if (active_ != nullptr) intercept = active_->intercept_;
        }
        // Outside the lock: the completion it runs may send the next URB.
        if (intercept && intercept(urb, irp)) return irp->IoStatus.Status;
        return original_.load()(device, irp);
    }

    static inline std::mutex activeLock_;
    static inline IsoUrbTap* active_ = nullptr;  // under activeLock_
    static inline std::atomic<PDRIVER_DISPATCH> original_{nullptr};
    PDRIVER_OBJECT driver_;
    usb::UsbBus& bus_;
    const bool everyUrb_;
    const Intercept intercept_;
    std::vector<Seen> urbs_;  // under activeLock_
};

template <typename Action>
FirstRequest UsbStreamEngineTest::FirstRequestAfter(Action action) {
    std::optional<IsoUrbTap> tap(std::in_place, driver_.Pdo(), bus());
    action();
    const std::vector<IsoUrbTap::Seen> urbs = tap->Urbs();
    tap.reset();
    FirstRequest first;
    EXPECT_FALSE(urbs.empty());
    if (urbs.empty()) return first;
    std::memcpy(&first.flags, &urbs.front().bytes[32], 4);
    std::memcpy(&first.startFrame, &urbs.front().bytes[128], 4);
    first.busFrame = urbs.front().busFrame;
    return first;
}

}  // namespace usb_stream_test
