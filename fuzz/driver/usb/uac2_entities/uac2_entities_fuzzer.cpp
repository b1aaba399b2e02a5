// Arbitrary configuration descriptors through the version 2.0 layer: its
// AudioControl walk makes each descriptor the entity of its subtype, and its
// AudioStreaming walk makes each streaming interface a 2.0 engine on its
// terminal's clock with the clock's formats. The input is a 16-bit length,
// that many configuration bytes, then the device's answers: each IN control
// request takes a length byte and up to that many bytes (0xFF: the request
// fails); once they run out, the simulated 2.0 headset answers. Then the
// entities' status refresh for a few controls, the last six bytes as an
// interrupt message, and the tail as one feedback request at both speeds.
// Nothing may be read past a descriptor, an answer or a packet, and every
// pool block must come back. The machine and its adapter serve the whole
// run (adapter_machine.h).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/usb/uac2_audio_hal.h"
#include "driver/usb/uac2_feedback.h"
#include "fuzz/driver/usb/adapter_machine.h"
#include "platform/kernel/clock.h"
#include "sim/models.h"
#include "tests/fakes/fake_usb_device.h"

namespace {

// The configuration with wTotalLength made to match its bytes.
std::vector<UCHAR> Configuration(const std::uint8_t* bytes, std::size_t length) {
    std::vector<UCHAR> configuration(bytes, bytes + length);
    if (configuration.size() >= 4) {
        configuration[2] = UCHAR(configuration.size() & 0xFF);
        configuration[3] = UCHAR(configuration.size() >> 8);
    }
    return configuration;
}

// Up to ten values of `valueBytes` from the tail, each in its own packet,
// some of them short.
void ParseFeedback(const std::uint8_t* tail, std::size_t bytes, ULONG valueBytes) {
    USBD_ISO_PACKET_DESCRIPTOR packets[10] = {};
    const ULONG count = static_cast<ULONG>(std::min<std::size_t>(10, bytes / valueBytes + 1));
    for (ULONG i = 0; i < count; ++i) {
        packets[i].Offset = i * valueBytes;
        packets[i].Length = i < bytes / valueBytes ? valueBytes : ULONG(bytes % valueBytes);
    }
    const FeedbackValues values{.buffer = tail, .bufferBytes = ULONG(bytes), .packets = packets,
                                .packetCount = count, .valueBytes = valueBytes};
    const ULONG ms = bytes == 0 ? 1 : ULONG(tail[0] % 16 + 1);
    FeedbackRate(values, {.nominalRate = 48000, .packetsPerMs = valueBytes == 4 ? 8u : 1u, .millisecondsPerRequest = ms},
                 48000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096 || size < 2) return 0;
    static hal_fuzz::AdapterMachine* const host = new hal_fuzz::AdapterMachine;
    static const sim::HeadsetModel* const model = new sim::HeadsetModel(sim::Uac2Headset());
    kernel::MachineScope scope(host->machine);
    const adapter_test::AdapterDevice& adapter = host->adapter;
    const std::size_t length = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
    const std::uint8_t* answers = data + 2 + length;
    std::size_t left = size - 2 - length;
    auto* device = fakes::FakeUsbDevice::MakeWithConfiguration(*model, Configuration(data + 2, length));
    device->intercept = [&answers, &left](URB& urb) -> std::optional<NTSTATUS> {
        auto& r = urb.UrbControlVendorClassRequest;
        const bool control = urb.UrbHeader.Function == URB_FUNCTION_CLASS_INTERFACE ||
                             urb.UrbHeader.Function == URB_FUNCTION_VENDOR_INTERFACE;
        if (!control || (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) == 0 || left == 0) return std::nullopt;
        const std::size_t asked = *answers++;
        --left;
        if (asked == 0xFF) return STATUS_UNSUCCESSFUL;
        const std::size_t given = std::min<std::size_t>({asked, left, r.TransferBufferLength});
        if (given != 0) std::memcpy(r.TransferBuffer, answers, given);
        answers += given;
        left -= given;
        r.TransferBufferLength = ULONG(given);
        return STATUS_SUCCESS;
    };
    if (device->CreateHal(&CreateUac2AudioHal) == STATUS_SUCCESS &&
        NT_SUCCESS(device->Hal()->Init(nullptr, adapter.device, nullptr, nullptr))) {
        auto* hal = device->HalAs<CUac2AudioHal>();
        const UCHAR selector = data[size - 1];
        for (ULONG i = 0; i < hal->GetEntityCount(); ++i) {
            CUacEntity* entity = nullptr;
            ULONG node = 0;
            if (!NT_SUCCESS(hal->GetEntity(i, &entity))) continue;
            for (UCHAR s : {UCHAR(1), UCHAR(2), UCHAR(8), selector}) entity->GetNodeForControl(s, 0, &node);
        }
        if (size >= 2 + kUac2InterruptMessageBytes) {
            const std::uint8_t* m = data + size - kUac2InterruptMessageBytes;
            if (IsUac2ControlChange(m, kUac2InterruptMessageBytes, hal->ControlInterfaceNumber()))
                hal->OnInterrupt(m[5], m[3], m[2]);
        }
    }
    ParseFeedback(data + 2 + length, size - 2 - length, 4);
    ParseFeedback(data + 2 + length, size - 2 - length, 3);
    if (device->Hal() != nullptr) device->Hal()->Stop();
    device->ReleaseHal();
    device->Release();
    host->machine.Get<kernel::Clock>().Settle();
    if (!host->baseline->Restore()) std::abort();
    return 0;
}
