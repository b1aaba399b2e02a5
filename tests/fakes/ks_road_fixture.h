#pragma once
// The fixture of the stream roads: a machine on virtual time, the driver
// under PnP over a simulated headset, a KS client and the handles and
// buffers it opened. Each test plugs its headset in SetUp; TearDown closes
// the handles newest first, removes the driver and checks that every pool
// block and IRP came back. `Base` is the GoogleTest base (a parameterised
// road gives TestWithParam).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/usb/usb_stream_engine.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/ks_client.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/ks_road_handles.h"
#include "tests/fakes/machine_modes.h"

namespace fakes {

template <typename Base = ::testing::Test>
class KsRoad : public Base {
protected:
    using ClientBuffer = KsRoadBuffer;

    void TearDown() override {
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) client_.Close(*it);
        handles_.clear();
        buffers_.clear();
        captures_.clear();
        driver_.Remove();
        clock().Settle();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }

    kernel::Clock& clock() { return machine_.template Get<kernel::Clock>(); }

    HANDLE OpenFilter(const std::u16string& name) { return OpenFilterNamed(client_, name, handles_); }
    void Close(HANDLE handle) {
        EXPECT_EQ(client_.Close(handle), STATUS_SUCCESS);
        std::erase(handles_, handle);
    }
    // Queues one buffer on the pin and runs it.
    ClientBuffer& StreamAndRun(HANDLE pin, ULONG code, UCHAR* data, ULONG bytes) {
        return fakes::StreamAndRun(client_, pin, code, data, bytes, buffers_);
    }
    // Records `seconds` of the headset's microphone ramp (sample n is n)
    // through `filter` as mono 16-bit at `rate`, and checks that it came back
    // without a gap.
    void CaptureContiguousRamp(const std::u16string& filter, UCHAR endpoint, ULONG rate, ULONG seconds) {
        sim::BusHeadset& headset = *driver_.Headset();
        {
            std::lock_guard guard(headset.Lock());
            headset.Source(endpoint).Generate(sim::Waveform::Ramp);
        }
        std::vector<UCHAR>& captured = captures_.emplace_back(size_t{rate} * 2 * seconds, 0);
        HANDLE pin = OpenPcmPin(client_, OpenFilter(filter), 1, rate, handles_);
        ASSERT_NE(pin, nullptr);
        ClientBuffer& read =
            StreamAndRun(pin, IOCTL_KS_READ_STREAM, captured.data(), static_cast<ULONG>(captured.size()));
        ASSERT_TRUE(AdvanceUntil([&] { return read.request.Done(); }, std::chrono::seconds(seconds + 2)));
        EXPECT_EQ(client_.SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(read.request.Wait().Status, STATUS_SUCCESS);
        Close(pin);
        ExpectContiguousRamp(captured, rate);
    }
    // The frames the headset's speaker endpoint has received, read under the
    // headset's lock: the bus's frame events fill the sink meanwhile.
    size_t FramesInSink(UCHAR endpoint) {
        sim::BusHeadset& headset = *driver_.Headset();
        std::lock_guard guard(headset.Lock());
        return headset.Sink(endpoint).FrameCount();
    }
    template <typename Condition>
    bool AdvanceUntil(Condition done, std::chrono::milliseconds limit) {
        return fakes::AdvanceUntil(clock(), done, limit);
    }
    // The engine at `index` of the device on `fdo` (by default the
    // plugged-in one); null when there is none. The HAL holds it until the
    // device's last handle closes.
    CUsbStreamEngine* EngineAt(ULONG index, PDEVICE_OBJECT fdo = nullptr) {
        IStreamEngine* engine = nullptr;
        AdapterRecord* record = AdapterRecordOf(fdo != nullptr ? fdo : driver_.Fdo());
        if (record == nullptr || record->adapter == nullptr || !NT_SUCCESS(record->adapter->GetEngine(index, &engine)))
            return nullptr;
        return static_cast<CUsbStreamEngine*>(static_cast<CStreamEngine*>(engine));
    }
    // What the engine at `index` shows, for a failure's message.
    std::string EngineState(ULONG index, PDEVICE_OBJECT fdo = nullptr) {
        CUsbStreamEngine* usb = EngineAt(index, fdo);
        if (usb == nullptr) return "no engine";
        return "state " + std::to_string(static_cast<int>(usb->State())) + ", outstanding " +
               std::to_string(usb->Outstanding()) + ", gone " + std::to_string(usb->DeviceGone());
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    DriverUnderPnp driver_{machine_};
    portcls::KsClient client_{machine_};
    std::vector<HANDLE> handles_;
    std::list<ClientBuffer> buffers_;
    std::list<std::vector<UCHAR>> captures_;  // they outlive their requests
};

}  // namespace fakes
