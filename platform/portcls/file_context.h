#pragma once
// What a file object opened on an adapter device stands for: a filter (an
// instance of a registered subdevice) or a pin of a filter. Port class
// routes create, close and kernel-streaming requests through these.
#include "platform/portcls/adapter_device.h"

namespace portcls {

class FileContext {
public:
    virtual ~FileContext() = default;
    // Completes the IRP unless it stays pending.
    virtual NTSTATUS DeviceControl(PIRP irp) = 0;
    // The file is closing.
    virtual void Close() { delete this; }
};

class FilterContext final : public FileContext {
public:
    // `port` is referenced for the filter's life; `pinCount` from its descriptor.
    FilterContext(AdapterDevice& adapter, PortBase& port, std::u16string name, PFILE_OBJECT file, ULONG pinCount);
    ~FilterContext() override;
    NTSTATUS DeviceControl(PIRP irp) override;

    PortBase& Port() { return *port_; }
    AdapterDevice& Adapter() { return adapter_; }
    const std::u16string& Name() const { return name_; }
    // Pin instances open on this filter, by pin id.
    ULONG& PinInstances(ULONG pinId);

private:
    AdapterDevice& adapter_;
    PortBase* port_;  // referenced through its IUnknown
    std::u16string name_;
    PFILE_OBJECT file_;
    std::vector<ULONG> pinInstances_;
};

NTSTATUS DispatchCreate(AdapterDevice& adapter, PIRP irp);
NTSTATUS DispatchClose(AdapterDevice& adapter, PIRP irp);
NTSTATUS DispatchDeviceControl(AdapterDevice& adapter, PIRP irp);

// Kernel-streaming property and event requests against a filter's (or a
// pin's) automation tables: the request structure and its size come from
// the IRP as the client gave them.
struct KsRequest {
    PVOID input;
    ULONG inputLength;
    PVOID output;
    ULONG outputLength;
};
KsRequest RequestOf(PIRP irp);
NTSTATUS CompleteKsRequest(PIRP irp, NTSTATUS status, ULONG_PTR information = 0);

}  // namespace portcls
