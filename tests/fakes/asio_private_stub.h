/*
 * Turns down each ASIO request it overrides with one fixed failure status, whatever the arguments.
 * No call reads its inputs or writes through an output pointer, so a caller's buffers and returned
 * lengths keep what they held before. The class has no state, so the requests can come in any
 * order and from any file object.
 */
#pragma once
// IAsioPrivate with every request operation answering STATUS_NOT_IMPLEMENTED:
// for spies that only watch clients open and close.
#include "driver/adapter/adapter_driver.h"

namespace fakes {

// A spy derives from this and overrides just the operations it watches. STATUS_NOT_IMPLEMENTED is
// an error code, so NT_SUCCESS is false for each request left as it is here.
class AsioPrivateStub : public IAsioPrivate {
public:
    NTSTATUS AsioGetDriverName(PFILE_OBJECT, PCHAR, ULONG, PULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioGetChannels(PFILE_OBJECT, asio::ChannelsAnswer*) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioGetChannelInfo(PFILE_OBJECT, asio::ChannelInfo*) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioSetEvent(PFILE_OBJECT, HANDLE) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioReleaseEvent(PFILE_OBJECT) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioIsBufferOwned(PFILE_OBJECT, PULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioGetSampleTypes(PFILE_OBJECT, PULONG, ULONG, PULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioGetLatencyList(PFILE_OBJECT, asio::LatencyList*) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioSetSampleType(PFILE_OBJECT, ULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioSetLatency(PFILE_OBJECT, ULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioGetLatencies(PFILE_OBJECT, PULONG, PULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioGetSampleRate(PFILE_OBJECT, PULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioCanSampleRate(PFILE_OBJECT, ULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioSetSampleRate(PFILE_OBJECT, ULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioGetBufferSize(PFILE_OBJECT, asio::BufferSize*) override { return STATUS_NOT_IMPLEMENTED; }
    // The returned length is left unset, so a caller must look at the status before it reads that
    // length.
    NTSTATUS AsioMapBuffers(PFILE_OBJECT, const VOID*, ULONG, PVOID, ULONG, PULONG) override {
        return STATUS_NOT_IMPLEMENTED;
    }
    NTSTATUS AsioUnmapBuffers(PFILE_OBJECT) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioStart(PFILE_OBJECT, HANDLE) override { return STATUS_NOT_IMPLEMENTED; }
    // The IRP is neither completed nor marked pending here, so completing it stays with the
    // caller.
    NTSTATUS AsioStop(PFILE_OBJECT, PIRP) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioCanUseMode(PFILE_OBJECT, ULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioSetMode(PFILE_OBJECT, ULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS AsioGetMode(PFILE_OBJECT, PULONG) override { return STATUS_NOT_IMPLEMENTED; }
};

}  // namespace fakes
