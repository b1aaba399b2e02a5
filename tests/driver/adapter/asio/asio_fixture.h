#pragma once
// The variant fixture: one machine on virtual time, a simulated headset
// plugged in and served by the real USB device object, whose hardware layer
// is a FakeHal of FakeEngines built from the machine's DevicePlan (any
// formats, DSD too, and the ASIO flag). ASIO hosts are AsioClients. Every
// test ends with the headset removed and must leave no pool block and no
// mapping behind.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/adapter/asio_layout.h"
#include "driver/adapter/usb_audio_device.h"
#include "platform/kernel/machine.h"
#include "sim/models.h"
#include "tests/fakes/asio_client.h"
#include "tests/fakes/driver_under_pnp.h"

namespace asio_test {

WAVEFORMATEXTENSIBLE Pcm(WORD channels, WORD bits, DWORD rate, WORD container = 0);
// A DSD format: the private sub-format, `bits` per container sample.
WAVEFORMATEXTENSIBLE Dsd(WORD channels, WORD bits, DWORD rate);

// 8 × 16-bit and 2 × 16-bit at 44.1 and 48 kHz.
std::vector<WAVEFORMATEXTENSIBLE> RenderFormats();
// 1 × 16-bit at 44.1 and 48 kHz.
std::vector<WAVEFORMATEXTENSIBLE> CaptureFormats();

class AsioTest : public ::testing::Test {
protected:
    AsioTest();
    ~AsioTest() override;

    fakes::DevicePlan& Plan() { return machine_.Get<fakes::DevicePlan>(); }
    void AddRender(std::vector<WAVEFORMATEXTENSIBLE> formats = RenderFormats(),
                   fakes::Pacing pacing = fakes::Pacing::ByHand);
    void AddCapture(std::vector<WAVEFORMATEXTENSIBLE> formats = CaptureFormats(),
                    fakes::Pacing pacing = fakes::Pacing::ByHand);
    // The headset plugged in (no product string unless `model` has one).
    NTSTATUS Plug(sim::HeadsetModel model = NamelessHeadset(),
                  fakes::DriverUnderPnp::Port port = fakes::DriverUnderPnp::Port::Next);
    static sim::HeadsetModel NamelessHeadset();

    CUsbAudioDevice& Device();
    fakes::FakeEngine& Engine(ULONG index);
    // A new host, its interface file opened.
    std::unique_ptr<fakes::AsioClient> OpenClient(io::ProcessBitness bitness = io::ProcessBitness::Native64);
    // A stored ASIO value under the driver's Settings key.
    std::optional<ULONG> Stored(const std::u16string& name);
    void Store(const std::u16string& name, ULONG value);

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    fakes::DriverUnderPnp driver_{machine_};
};

}  // namespace asio_test
