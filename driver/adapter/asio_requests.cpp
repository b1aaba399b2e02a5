/*
 * Turns one ASIO control request into one call on the device's private interface. The dispatcher
 * finds the row for the control code, checks the caller's lengths against it, and runs the row's
 * handler on a call record built from the IRP. Handlers decode the input from the system buffer,
 * call the device, and write the answer over the same buffer, leaving its length in the record.
 * The dispatcher then decides whether that length may reach the IRP. A pending status ends its use
 * of the IRP at once.
 */
#include "driver/adapter/asio_requests.h"

#include <cstring>

#include "driver/adapter/pool_array.h"
#include "driver/adapter/pool_tags.h"
#include "platform/io/irp.h"
#include "platform/io/user_io.h"

namespace {

// One request as the table's handlers see it: the system buffer holds the
// input and receives the output.
struct AsioCall {
    IAsioPrivate* asio;
    PFILE_OBJECT file;
    // Passed on by the stop handler alone, since that request can outlive this call.
    PIRP irp;
    // Null when both lengths are zero, because the I/O manager then allocates no system buffer.
    PUCHAR buffer;
    ULONG inputLength;
    ULONG outputLength;
    bool caller32Bit;
    // Bytes written, or the length needed when the output is missing or too short; the dispatcher
    // may still reset it to 0.
    ULONG information;
};

// Output length 0 as a size query: not at all, answered from the row's
// length, or answered by the operation (variable lengths).
enum class SizeQuery { No, Fixed, ByOperation };

struct AsioRequestRow {
    ULONG code;
    ULONG inputBytes;   // the least input (a 64-bit caller's, for handles)
    ULONG outputBytes;  // the least output; the handler checks variable ones
    SizeQuery sizeQuery;
    NTSTATUS (*serve)(AsioCall& call);
};

// Needs at least four input bytes, which the row's input length guarantees before a handler runs.
ULONG InputU32(const AsioCall& call) {
    ULONG value = 0;
    std::memcpy(&value, call.buffer, sizeof(value));
    return value;
}

// A 32-bit caller's handle is four bytes, widened as the platform widens
// handles (sign extension).
HANDLE InputHandle(const AsioCall& call) {
    if (call.caller32Bit) {
        LONG narrow = 0;
        std::memcpy(&narrow, call.buffer, sizeof(narrow));
        // Going through the signed pointer-sized type copies the top bit upward: 0x80000004
        // becomes 0xFFFFFFFF80000004.
        return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(narrow));
    }
    HANDLE handle = nullptr;
    std::memcpy(&handle, call.buffer, sizeof(handle));
    return handle;
}

// Copies a fixed-size answer out only on success, so a failed operation leaves the system buffer
// and the length untouched. The row must have demanded at least the answer's size, as no length is
// checked here.
template <typename Answer>
NTSTATUS Answered(AsioCall& call, NTSTATUS status, const Answer& answer) {
    if (!NT_SUCCESS(status)) return status;
    std::memcpy(call.buffer, &answer, sizeof(answer));
    call.information = sizeof(answer);
    return status;
}

NTSTATUS ServeU32(AsioCall& call, NTSTATUS (IAsioPrivate::*operation)(PFILE_OBJECT, PULONG)) {
    ULONG value = 0;
    // The answer is bound by reference and read inside Answered, after the operation has filled
    // it, so the order in which the arguments are evaluated does not matter.
    return Answered(call, (call.asio->*operation)(call.file, &value), value);
}

NTSTATUS GetDriverName(AsioCall& call) {
    ULONG needed = 0;
    // A size query can arrive without a system buffer; capacity 0 then tells the operation that it
    // has nowhere to write.
    const ULONG capacity = call.buffer != nullptr ? call.outputLength : 0;
    const NTSTATUS status =
        call.asio->AsioGetDriverName(call.file, reinterpret_cast<PCHAR>(call.buffer), capacity, &needed);
    // Kept on failure too, because a size query is answered through this length.
    call.information = needed;
    return status;
}

NTSTATUS GetChannels(AsioCall& call) {
    asio::ChannelsAnswer answer{};
    return Answered(call, call.asio->AsioGetChannels(call.file, &answer), answer);
}

NTSTATUS GetChannelInfo(AsioCall& call) {
    asio::ChannelInfo info{};
    // The same 52-byte record carries question and answer, so any field the operation leaves alone
    // goes back as the caller sent it.
    std::memcpy(&info, call.buffer, sizeof(info));
    return Answered(call, call.asio->AsioGetChannelInfo(call.file, &info), info);
}

NTSTATUS GetSampleTypes(AsioCall& call) {
    ULONG needed = 0;
    // Written through an aligned copy: the answer is at most the five types.
    ULONG types[2 + std::size(asio::kListedTypes)] = {};
    // Capped at the local array's 28 bytes (two leading values and five types), however large the
    // caller's buffer is.
    const ULONG capacity = call.outputLength < sizeof(types) ? call.outputLength : sizeof(types);
    const NTSTATUS status = call.asio->AsioGetSampleTypes(call.file, call.outputLength != 0 ? types : nullptr,
                                                          capacity, &needed);
    call.information = needed;
    // An overflow status does not count as success, so a size query copies nothing. On success the
    // needed length must lie within the capacity passed above.
    if (NT_SUCCESS(status)) std::memcpy(call.buffer, types, needed);
    return status;
}

NTSTATUS GetLatencyList(AsioCall& call) {
    asio::LatencyList list{};
    return Answered(call, call.asio->AsioGetLatencyList(call.file, &list), list);
}

NTSTATUS GetLatencies(AsioCall& call) {
    ULONG latencies[2] = {};
    return Answered(call, call.asio->AsioGetLatencies(call.file, &latencies[0], &latencies[1]), latencies);
}

// With room for the latencies, the new ones are answered at once.
NTSTATUS SetLatency(AsioCall& call) {
    // The input is read before the latencies are fetched, since their answer overwrites the same
    // buffer.
    const NTSTATUS status = call.asio->AsioSetLatency(call.file, InputU32(call));
    // The row asks for no output, so this test is what makes the answer optional: under 8 bytes,
    // only the status is returned.
    if (!NT_SUCCESS(status) || call.outputLength < 2 * sizeof(ULONG)) return status;
    return GetLatencies(call);
}

NTSTATUS GetBufferSize(AsioCall& call) {
    asio::BufferSize size{};
    return Answered(call, call.asio->AsioGetBufferSize(call.file, &size), size);
}

// A 32-bit caller gets 4-byte addresses: the device writes 8-byte ones into
// a buffer twice the caller's length, which are then narrowed.
NTSTATUS MapBuffers(AsioCall& call) {
    if (!call.caller32Bit) {
        ULONG returned = 0;
        // Input and output are the same memory here, so the operation has to take what it needs
        // from the request before writing addresses over it.
        const NTSTATUS status = call.asio->AsioMapBuffers(call.file, call.buffer, call.inputLength, call.buffer,
                                                          call.outputLength, &returned);
        call.information = returned;
        return status;
    }
    // Computed in 64 bits so that doubling cannot wrap. A caller with 16 bytes has room for four
    // narrow addresses and gets a 32-byte wide buffer.
    const ULONGLONG wideBytes = 2ull * call.outputLength;
    PoolArray<UCHAR> wide;
    if (wideBytes == 0 || !wide.Allocate(PagedPool, pool_tags::kAsioThunk, wideBytes))
        return wideBytes == 0 ? STATUS_BUFFER_TOO_SMALL : STATUS_INSUFFICIENT_RESOURCES;
    ULONG returned = 0;
    const NTSTATUS status = call.asio->AsioMapBuffers(call.file, call.buffer, call.inputLength, wide.Get(),
                                                      static_cast<ULONG>(wideBytes), &returned);
    if (!NT_SUCCESS(status)) return status;
    for (ULONG offset = 0; offset + 8 <= returned; offset += 8) {
        ULONGLONG address = 0;
        std::memcpy(&address, wide.Get() + offset, sizeof(address));
        const auto narrow = static_cast<ULONG>(address);
        // The wide address at offset 24 lands at offset 12. The request in the system buffer can
        // be overwritten now, because the operation has already returned.
        std::memcpy(call.buffer + offset / 2, &narrow, sizeof(narrow));
    }
    call.information = returned / 2;
    return status;
}

NTSTATUS SetEvent(AsioCall& call) { return call.asio->AsioSetEvent(call.file, InputHandle(call)); }
NTSTATUS Start(AsioCall& call) { return call.asio->AsioStart(call.file, InputHandle(call)); }
// May return STATUS_PENDING, after which the device owns the IRP and completes it later.
NTSTATUS Stop(AsioCall& call) { return call.asio->AsioStop(call.file, call.irp); }
NTSTATUS Unmap(AsioCall& call) { return call.asio->AsioUnmapBuffers(call.file); }
NTSTATUS ReleaseEvent(AsioCall& call) { return call.asio->AsioReleaseEvent(call.file); }
NTSTATUS SetSampleType(AsioCall& call) { return call.asio->AsioSetSampleType(call.file, InputU32(call)); }
NTSTATUS CanSampleRate(AsioCall& call) { return call.asio->AsioCanSampleRate(call.file, InputU32(call)); }
NTSTATUS SetSampleRate(AsioCall& call) { return call.asio->AsioSetSampleRate(call.file, InputU32(call)); }
NTSTATUS CanUseMode(AsioCall& call) { return call.asio->AsioCanUseMode(call.file, InputU32(call)); }
NTSTATUS SetMode(AsioCall& call) { return call.asio->AsioSetMode(call.file, InputU32(call)); }
NTSTATUS IsBufferOwned(AsioCall& call) { return ServeU32(call, &IAsioPrivate::AsioIsBufferOwned); }
NTSTATUS GetSampleRate(AsioCall& call) { return ServeU32(call, &IAsioPrivate::AsioGetSampleRate); }
NTSTATUS GetMode(AsioCall& call) { return ServeU32(call, &IAsioPrivate::AsioGetMode); }

// Also marks a row's input as a handle: the dispatcher lowers exactly this length to four for
// 32-bit callers. A row with some other 8-byte input would be shortened as well.
constexpr ULONG kHandleBytes = 8;
constexpr ULONG kU32 = 4;

// Sorted by code.
constexpr AsioRequestRow kAsioRequests[] = {
    {asio::kGetDriverName, 0, 1, SizeQuery::ByOperation, &GetDriverName},
    {asio::kGetChannels, 0, sizeof(asio::ChannelsAnswer), SizeQuery::No, &GetChannels},
    {asio::kGetChannelInfo, sizeof(asio::ChannelInfo), sizeof(asio::ChannelInfo), SizeQuery::No, &GetChannelInfo},
    {asio::kGetSampleTypes, 0, 8, SizeQuery::ByOperation, &GetSampleTypes},
    {asio::kGetLatencyList, 0, sizeof(asio::LatencyList), SizeQuery::Fixed, &GetLatencyList},
    {asio::kSetEvent, kHandleBytes, 0, SizeQuery::No, &SetEvent},
    {asio::kIsBufferOwned, 0, kU32, SizeQuery::Fixed, &IsBufferOwned},
    {asio::kSetSampleType, kU32, 0, SizeQuery::No, &SetSampleType},
    {asio::kSetLatency, kU32, 0, SizeQuery::No, &SetLatency},
    {asio::kGetLatencies, 0, 2 * kU32, SizeQuery::No, &GetLatencies},
    {asio::kGetSampleRate, 0, kU32, SizeQuery::No, &GetSampleRate},
    {asio::kCanSampleRate, kU32, 0, SizeQuery::No, &CanSampleRate},
    {asio::kSetSampleRate, kU32, 0, SizeQuery::No, &SetSampleRate},
    {asio::kGetBufferSize, 0, sizeof(asio::BufferSize), SizeQuery::No, &GetBufferSize},
    {asio::kMapBuffers, sizeof(asio::MapRequest), 0, SizeQuery::No, &MapBuffers},
    {asio::kUnmapBuffers, 0, 0, SizeQuery::No, &Unmap},
    {asio::kStart, kHandleBytes, 0, SizeQuery::No, &Start},
    {asio::kStop, 0, 0, SizeQuery::No, &Stop},
    {asio::kReleaseEvent, 0, 0, SizeQuery::No, &ReleaseEvent},
    {asio::kCanUseMode, kU32, 0, SizeQuery::No, &CanUseMode},
    {asio::kSetMode, kU32, 0, SizeQuery::No, &SetMode},
    {asio::kGetMode, 0, kU32, SizeQuery::No, &GetMode},
};

// A linear scan, so lookup does not depend on the table's order.
const AsioRequestRow* RowOf(ULONG code) {
    for (const AsioRequestRow& row : kAsioRequests)
        if (row.code == code) return &row;
    return nullptr;
}

}  // namespace

NTSTATUS DispatchAsioRequest(IAsioPrivate* asio, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    irp->IoStatus.Information = 0;
    const AsioRequestRow* row = RowOf(stack->Parameters.DeviceIoControl.IoControlCode);
    if (row == nullptr) return STATUS_NOT_SUPPORTED;
    if (asio == nullptr) return STATUS_UNSUCCESSFUL;
    AsioCall call{.asio = asio,
                  .file = stack->FileObject,
                  .irp = irp,
                  .buffer = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer),
                  .inputLength = stack->Parameters.DeviceIoControl.InputBufferLength,
                  .outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength,
                  .caller32Bit = IoIs32bitProcess(irp) != FALSE,
                  .information = 0};
    // A 32-bit caller of kStart needs to send only 4 bytes, while its kMapBuffers request still
    // needs 12.
    const ULONG inputBytes = row->inputBytes == kHandleBytes && call.caller32Bit ? kU32 : row->inputBytes;
    NTSTATUS status = STATUS_SUCCESS;
    if (call.inputLength < inputBytes) {
        status = STATUS_INVALID_PARAMETER;
    } else if (call.outputLength == 0 && row->sizeQuery == SizeQuery::Fixed) {
        status = STATUS_BUFFER_OVERFLOW;
        call.information = row->outputBytes;
    } else if (call.outputLength == 0 && row->sizeQuery == SizeQuery::ByOperation) {
        // Runs even though the output is below the row's minimum, so these handlers must cope with
        // zero capacity.
        status = row->serve(call);
    } else if (call.outputLength < row->outputBytes) {
        status = STATUS_BUFFER_TOO_SMALL;
        call.information = row->outputBytes;
    } else {
        status = row->serve(call);
    }
    // A held request may already have been completed or cancelled on another thread, so the IRP
    // must not be touched from here on.
    if (status == STATUS_PENDING) return status;
    // What the caller's buffer receives is what was written, never more.
    if (!NT_SUCCESS(status) && status != STATUS_BUFFER_OVERFLOW && status != STATUS_BUFFER_TOO_SMALL)
        call.information = 0;
    // Overflow is a warning, for which the I/O manager still copies Information bytes back. With
    // 20 bytes of output and 28 needed, the length is cleared; with no output, 28 stays as the
    // answer to the size query.
    if (status == STATUS_BUFFER_OVERFLOW && call.information > call.outputLength && call.outputLength != 0)
        call.information = 0;
    irp->IoStatus.Information = call.information;
    return status;
}
