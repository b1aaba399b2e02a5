#pragma once
// The control answers a USB layer fuzzer gives in the device's place, read
// from the input: a reader of its bytes, and the GET answers in order (a
// length byte, then that many bytes; 0xFF stalls, 0xFE lets the simulated
// device answer; once the bytes run out, the device answers).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "platform/usb/urb.h"

namespace hal_fuzz {

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool More() const { return at_ < bytes_.size(); }
    std::uint8_t Byte() { return More() ? bytes_[at_++] : 0; }
    std::span<const std::uint8_t> Take(std::size_t count) {
        const std::size_t taken = std::min(count, bytes_.size() - at_);
        const auto span = bytes_.subspan(at_, taken);
        at_ += taken;
        return span;
    }
    std::span<const std::uint8_t> Rest() { return Take(bytes_.size() - at_); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

inline constexpr std::uint8_t kAnswerStalls = 0xFF;
inline constexpr std::uint8_t kAnswerFromDevice = 0xFE;

// One scripted answer: nullopt stalls the request, else the bytes given.
using Answer = std::optional<std::span<const std::uint8_t>>;

// A length byte and its bytes; 0xFF: a stall.
inline Answer TakeAnswer(Reader& input) {
    const std::uint8_t length = input.Byte();
    if (length == kAnswerStalls) return std::nullopt;
    return input.Take(length);
}

// The request answered with `answer`, as the bus completes it.
inline std::optional<NTSTATUS> Give(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST& r, Answer answer) {
    if (!answer) {
        r.Hdr.Status = USBD_STATUS_STALL_PID;
        r.TransferBufferLength = 0;
        return STATUS_UNSUCCESSFUL;
    }
    // A control transfer never brings more than the host asked for.
    const ULONG given = static_cast<ULONG>(std::min<std::size_t>(answer->size(), r.TransferBufferLength));
    if (given != 0) std::memcpy(r.TransferBuffer, answer->data(), given);
    r.TransferBufferLength = given;
    r.Hdr.Status = USBD_STATUS_SUCCESS;
    return STATUS_SUCCESS;
}

// The next GET answer of `gets`; nullopt: the simulated device answers.
inline std::optional<NTSTATUS> NextGet(Reader& gets, _URB_CONTROL_VENDOR_OR_CLASS_REQUEST& r) {
    if (!gets.More()) return std::nullopt;
    const std::uint8_t length = gets.Byte();
    if (length == kAnswerFromDevice) return std::nullopt;
    if (length == kAnswerStalls) return Give(r, std::nullopt);
    return Give(r, gets.Take(length));
}

// Every `every`-th request fails (0: none); `count` counts them.
inline std::optional<NTSTATUS> FailsEvery(std::uint8_t every, ULONG& count) {
    if (every == 0 || ++count % every != 0) return std::nullopt;
    return STATUS_UNSUCCESSFUL;
}

}  // namespace hal_fuzz
