/*
 * Plays the part of a user-mode host that talks to the driver's ASIO interface from an emulated
 * 32- or 64-bit process. Requests go through one control call; after a successful map, sound data
 * moves through rings shared with the driver, each a header followed by its bytes. Output rings
 * are kept full of a known repeating stream that can be recomputed for comparison, and what
 * arrives in input rings is collected. The working order is open, map, start, run for a while,
 * stop, then unmap or close. Mapping comes before starting, because the start fills and reads only
 * the rings already mapped.
 */
#include "tests/fakes/asio_client.h"

#include <algorithm>
#include <cstring>

#include "driver/adapter/adapter_driver.h"
#include "platform/io/device_interface.h"
#include "platform/io/mdl.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/system_time.h"

namespace fakes {

AsioClient::AsioClient(kernel::Machine& machine, io::ProcessBitness bitness)
    : machine_(machine), process_(std::make_unique<io::UserProcess>(machine, bitness)) {}

AsioClient::~AsioClient() { EndProcess(); }

// The handles and ring views mean nothing once their process is gone, so they are dropped with it.
// Captured bytes and recorded switches stay readable, but no further request can be sent, as there
// is no process left to send it.
void AsioClient::EndProcess() {
    process_.reset();
    file_ = resetEvent_ = bufferEvent_ = nullptr;
    rings_.clear();
}

NTSTATUS AsioClient::Open(ACCESS_MASK access) {
    const std::vector<std::u16string> links = machine_.Get<io::DeviceInterfaces>().List(GUID_AsioPrivateInterface);
    if (links.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
    return process_->CreateFile(links.front(), &file_, access);
}

NTSTATUS AsioClient::Close() {
    // The file handle and ring views are forgotten whatever the status; the two events belong to
    // the process and serve again after another open.
    const NTSTATUS status = process_->CloseHandle(file_);
    file_ = nullptr;
    rings_.clear();
    return status;
}

NTSTATUS AsioClient::Control(ULONG code, const void* input, ULONG inputLength, void* output, ULONG outputLength,
                             ULONG* returned) {
    ULONG ignored = 0;
    return process_->DeviceIoControl(file_, code, const_cast<void*>(input), inputLength, output, outputLength,
                                     returned != nullptr ? returned : &ignored);
}

NTSTATUS AsioClient::Get(ULONG code, ULONG* value) { return Control(code, nullptr, 0, value, sizeof(*value)); }
NTSTATUS AsioClient::Set(ULONG code, ULONG value) { return Control(code, &value, sizeof(value), nullptr, 0); }

NTSTATUS AsioClient::SendHandle(ULONG code, HANDLE handle) {
    // The handle travels at the caller's pointer width: 4 bytes from a 32-bit process, 8 from a
    // 64-bit one.
    if (Is32Bit()) {
        const auto narrow = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(handle));
        return Control(code, &narrow, sizeof(narrow), nullptr, 0);
    }
    return Control(code, &handle, sizeof(handle), nullptr, 0);
}

NTSTATUS AsioClient::SetResetEvent() {
    // Created once and reused. A notification event stays signalled until it is cleared, so a
    // reset is still seen if it came long before the client looks.
    if (resetEvent_ == nullptr) process_->CreateEvent(NotificationEvent, FALSE, &resetEvent_);
    return SendHandle(asio::kSetEvent, resetEvent_);
}

bool AsioClient::TakeReset() {
    // Polls without waiting; several signals since the last call count as one reset.
    PKEVENT event = resetEvent_ != nullptr ? process_->EventOf(resetEvent_) : nullptr;
    if (event == nullptr || KeReadStateEvent(event) == 0) return false;
    KeClearEvent(event);
    return true;
}

// A 32-bit process's views lie below 4 GB: its 4-byte address is the ring's.
PVOID AsioClient::ResolveAddress(ULONGLONG address) const {
    if (Is32Bit()) address = static_cast<ULONG>(address);
    return reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(address));
}

NTSTATUS AsioClient::Map(ULONG frames, const std::vector<Channel>& channels) {
    // The engine count is asked for first, because the map answer holds up to one ring address per
    // engine and its buffer is sized from that.
    asio::ChannelsAnswer layout{};
    NTSTATUS status = Control(asio::kGetChannels, nullptr, 0, &layout, sizeof(layout));
    if (!NT_SUCCESS(status)) return status;
    std::vector<BYTE> input(sizeof(asio::MapRequest) + channels.size() * sizeof(asio::MapPair));
    const asio::MapRequest request{0, static_cast<ULONG>(channels.size()), frames};
    std::memcpy(input.data(), &request, sizeof(request));
    for (size_t i = 0; i < channels.size(); ++i) {
        const asio::MapPair pair{channels[i].isInput, channels[i].channel};
        std::memcpy(input.data() + sizeof(request) + i * sizeof(pair), &pair, sizeof(pair));
    }
    const ULONG addressBytes = Is32Bit() ? 4 : 8;
    std::vector<BYTE> output(layout.engines * addressBytes);
    ULONG returned = 0;
    status = Control(asio::kMapBuffers, input.data(), static_cast<ULONG>(input.size()), output.data(),
                     static_cast<ULONG>(output.size()), &returned);
    if (!NT_SUCCESS(status)) return status;
    // The driver's returned length decides the number of rings: 16 bytes are two rings for a
    // 64-bit process and four for a 32-bit one.
    rings_.assign(returned / addressBytes, RingView{});
    captured.assign(rings_.size(), {});
    for (size_t i = 0; i < rings_.size(); ++i) {
        // Zeroed first, since a 32-bit answer fills only the low 4 bytes.
        ULONGLONG address = 0;
        std::memcpy(&address, output.data() + i * addressBytes, addressBytes);
        rings_[i].header = static_cast<asio::RingHeader*>(ResolveAddress(address));
        if (rings_[i].header == nullptr) return STATUS_UNSUCCESSFUL;
        rings_[i].bytes = rings_[i].header->ringBytes;
    }
    return status;
}

NTSTATUS AsioClient::Unmap() {
    const NTSTATUS status = Control(asio::kUnmapBuffers, nullptr, 0, nullptr, 0);
    if (NT_SUCCESS(status)) rings_.clear();
    return status;
}

BYTE* AsioClient::RingData(size_t ring) const {
    return reinterpret_cast<BYTE*>(rings_[ring].header) + sizeof(asio::RingHeader);
}

std::vector<BYTE> AsioClient::ExpectedOutput(size_t ring, size_t bytes) const {
    // Copied from the stream's period, as a host writes it: seconds of
    // bytes, each a call or two when computed unoptimised.
    std::vector<BYTE> expected(bytes);
    const BYTE* period = OutputPeriod(ring);
    // Stream byte k was written at ring offset k, so the driver's position at start is also the
    // index of the first byte expected. If that lies 100 bytes before the period's end, 300 bytes
    // are copied as 100 and then 200 from the period's beginning.
    const ULONGLONG start = rings_[ring].startPosition;
    for (size_t k = 0; k < bytes;) {
        const auto from = static_cast<size_t>((start + k) % kOutputPeriod);
        const size_t chunk = std::min<size_t>(bytes - k, kOutputPeriod - from);
        std::memcpy(expected.data() + k, period + from, chunk);
        k += chunk;
    }
    return expected;
}

// One period of output ring `index`'s stream, made once a thread: a
// fuzzer's run opens client after client, and each made its own 64 KB.
const BYTE* AsioClient::OutputPeriod(size_t index) {
    // One cache per thread needs no lock. Growing the outer vector moves the inner ones without
    // moving their bytes, so pointers handed out earlier hold until the thread ends.
    thread_local std::vector<std::vector<BYTE>> periods;
    if (periods.size() <= index) periods.resize(index + 1);
    std::vector<BYTE>& period = periods[index];
    if (period.empty()) {
        period.resize(kOutputPeriod);
        for (ULONG k = 0; k < kOutputPeriod; ++k) period[k] = OutputByte(index, k);
    }
    return period.data();
}

void AsioClient::WriteStream(RingView& ring, size_t index, ULONGLONG end) {
    if (ring.pattern == nullptr) ring.pattern = OutputPeriod(index);
    BYTE* data = RingData(index);
    while (ring.written < end) {
        const auto at = static_cast<ULONG>(ring.written % ring.bytes);
        const auto from = static_cast<ULONG>(ring.written % kOutputPeriod);
        // Each copy stops at the nearest of the target, the ring's end and the period's end. In a
        // 4096-byte ring, going from 4000 to 4300 writes 96 bytes at offset 4000 and 204 at offset
        // 0, if no period ends between.
        const ULONGLONG chunk = std::min<ULONGLONG>({end - ring.written, ring.bytes - at, kOutputPeriod - from});
        std::memcpy(data + at, ring.pattern + from, static_cast<size_t>(chunk));
        ring.written += chunk;
    }
}

// The whole ring, stream byte k at offset k.
void AsioClient::Prefill(RingView& ring, size_t index) {
    ring.written = 0;
    WriteStream(ring, index, ring.bytes);
}

// Writes at most one ring ahead of the driver, so only bytes it has already passed are
// overwritten.
void AsioClient::TopUp(RingView& ring, size_t index) { WriteStream(ring, index, ring.driverOffset + ring.bytes); }

NTSTATUS AsioClient::Start() {
    // Output rings are filled before the start request, so the driver finds the stream there from
    // its first read.
    for (size_t i = 0; i < rings_.size(); ++i)
        if (rings_[i].header->direction == 0 && rings_[i].header->inUse != 0) Prefill(rings_[i], i);
    if (bufferEvent_ == nullptr) process_->CreateEvent(SynchronizationEvent, FALSE, &bufferEvent_);
    const NTSTATUS status = SendHandle(asio::kStart, bufferEvent_);
    for (size_t i = 0; i < rings_.size(); ++i) {
        RingView& ring = rings_[i];
        // Later movement is measured from here. The prefill covered stream bytes up to one ring
        // length, so a nonzero start position leaves that many bytes to top up.
        ring.startPosition = ring.lastPosition = ReadULongAcquire(&ring.header->position2);
        ring.driverOffset = ring.startPosition;
        if (ring.header->direction == 0 && ring.header->inUse != 0) TopUp(ring, i);
    }
    return status;
}

NTSTATUS AsioClient::Stop() { return Control(asio::kStop, nullptr, 0, nullptr, 0); }

NTSTATUS AsioClient::StopAsync(io::UserProcess::AsyncRequest& request) {
    return process_->DeviceIoControlAsync(file_, asio::kStop, nullptr, 0, nullptr, 0, request);
}

void AsioClient::ServeSwitch() {
    ULONG counter = 0;
    for (size_t i = 0; i < rings_.size(); ++i) {
        RingView& ring = rings_[i];
        if (ring.header->inUse == 0 || ring.bytes == 0) continue;
        if (ring.header->notify != 0) counter = ReadULongAcquire(&ring.header->completed);
        const ULONG position = ReadULongAcquire(&ring.header->position) % ring.bytes;
        // Distance moved, across the wrap: in a 4096-byte ring, from 4000 to 100 is 196. A whole
        // lap would read as 0, so a ring must be served before the driver goes all the way round.
        const ULONG moved = (position + ring.bytes - ring.lastPosition) % ring.bytes;
        if (ring.header->direction == 0) {
            // Counts on without wrapping, unlike the position, so it can be compared with the
            // stream bytes written.
            ring.driverOffset += moved;
            TopUp(ring, i);
        } else {
            const BYTE* data = RingData(i);
            const ULONG from = ring.lastPosition % ring.bytes;
            // Up to the ring's end first, then the wrapped rest from offset 0; without a wrap the
            // second part is empty.
            const ULONG first = std::min(moved, ring.bytes - from);
            captured[i].insert(captured[i].end(), data + from, data + from + first);
            captured[i].insert(captured[i].end(), data, data + (moved - first));
        }
        ring.lastPosition = position;
    }
    switches.push_back({KeQueryInterruptTime(), counter});
}

void AsioClient::RunFor(ULONG milliseconds) {
    PKEVENT event = bufferEvent_ != nullptr ? process_->EventOf(bufferEvent_) : nullptr;
    // Interrupt time runs in 100 ns units, 10000 to the millisecond.
    const ULONGLONG end = KeQueryInterruptTime() + milliseconds * 10000ull;
    for (ULONGLONG now = KeQueryInterruptTime(); now < end; now = KeQueryInterruptTime()) {
        LARGE_INTEGER timeout{};
        // Negative means relative; it is worked out anew each turn, so wakes do not lengthen the
        // run.
        timeout.QuadPart = -static_cast<LONGLONG>(end - now);
        if (event == nullptr) {
            KeDelayExecutionThread(KernelMode, FALSE, &timeout);
            continue;
        }
        // Signals that arrive before the wait merge into one, and a single serving then takes all
        // the movement since the last. A timeout serves nothing.
        if (KeWaitForSingleObject(event, Executive, UserMode, FALSE, &timeout) == STATUS_SUCCESS) ServeSwitch();
    }
}

}  // namespace fakes
