#include "platform/portcls/file_context.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/io/irp.h"
#include "platform/kernel/irql.h"
#include "platform/portcls/ks_dispatch.h"

namespace portcls {
namespace {

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    return CompleteKsRequest(irp, status, information);
}

std::u16string_view NameOf(const UNICODE_STRING& name) {
    if (name.Buffer == nullptr) return {};
    return std::u16string_view(name.Buffer, name.Length / sizeof(WCHAR));
}

// "\GlobalTopo" opens the subdevice GlobalTopo. The subdevice may be
// unregistered on another thread meanwhile: its port is referenced while the
// adapter's lock is held, and its miniport for the rest of the create.
NTSTATUS CreateFilter(AdapterDevice& adapter, PFILE_OBJECT file) {
    std::u16string_view name = NameOf(file->FileName);
    if (!name.empty() && name.front() == u'\\') name.remove_prefix(1);
    PortBase* port = nullptr;
    std::u16string subdeviceName;
    {
        std::lock_guard guard(adapter.lock);
        if (Subdevice* subdevice = FindSubdevice(adapter, name); subdevice != nullptr) {
            port = subdevice->port;
            port->Unknown()->AddRef();
            subdeviceName = subdevice->name;
        }
    }
    if (port == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
    NTSTATUS status = STATUS_DEVICE_REMOVED;
    if (const MiniportInUse miniport(*port); miniport) {
        file->FsContext = static_cast<FileContext*>(
            new FilterContext(adapter, *port, std::move(subdeviceName), file, miniport.Descriptor().PinCount));
        status = STATUS_SUCCESS;
    }
    port->Unknown()->Release();
    return status;
}

// "{146F1A80-...}\" followed by KSPIN_CONNECT and the data format, relative
// to an open filter.
NTSTATUS CreatePin(PFILE_OBJECT file) {
    auto* parent = dynamic_cast<FilterContext*>(static_cast<FileContext*>(file->RelatedFileObject->FsContext));
    if (parent == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
    const std::u16string_view prefix(KSSTRING_Pin);
    const ULONG nameBytes = file->FileName.Length;
    const size_t headerBytes = (prefix.size() + 1) * sizeof(WCHAR);
    const std::u16string_view name = NameOf(file->FileName);
    if (nameBytes < headerBytes || name.substr(0, prefix.size()) != prefix || name[prefix.size()] != u'\\')
        return STATUS_OBJECT_NAME_NOT_FOUND;
    const auto* data = reinterpret_cast<const UCHAR*>(file->FileName.Buffer) + headerBytes;
    const uint64_t remaining = nameBytes - headerBytes;
    if (remaining < sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT)) return STATUS_INVALID_BUFFER_SIZE;
    KSPIN_CONNECT connect;
    std::memcpy(&connect, data, sizeof(connect));
    // The create data follows a name of odd characters: copy the format to
    // aligned memory before anything reads it.
    const auto formatBytes = static_cast<ULONG>(remaining - sizeof(KSPIN_CONNECT));
    std::vector<ULONGLONG> aligned((formatBytes + 7) / 8);
    std::memcpy(aligned.data(), data + sizeof(KSPIN_CONNECT), formatBytes);
    auto* format = reinterpret_cast<PKSDATAFORMAT>(aligned.data());
    if (format->FormatSize < sizeof(KSDATAFORMAT) || format->FormatSize > formatBytes)
        return STATUS_INVALID_BUFFER_SIZE;
    // A filter opened before its subdevice went away stays open, but makes
    // no pins: its port no longer has a miniport to describe them.
    const MiniportInUse miniport(parent->Port());
    if (!miniport) return STATUS_DEVICE_REMOVED;
    PVOID context = nullptr;
    const NTSTATUS status =
        parent->Port().CreatePin(*parent, miniport, connect, format, format->FormatSize, file, &context);
    if (NT_SUCCESS(status)) file->FsContext = context;
    return status;
}

}  // namespace

FilterContext::FilterContext(AdapterDevice& adapter, PortBase& port, std::u16string name, PFILE_OBJECT file,
                             ULONG pinCount)
    : adapter_(adapter), port_(&port), name_(std::move(name)), file_(file), pinInstances_(pinCount) {
    port_->Unknown()->AddRef();
}

FilterContext::~FilterContext() {
    port_->RemoveEventsOf(file_);
    port_->Unknown()->Release();
}

ULONG& FilterContext::PinInstances(ULONG pinId) { return pinInstances_.at(pinId); }

NTSTATUS FilterContext::DeviceControl(PIRP irp) {
    const MiniportInUse miniport(*port_);
    if (!miniport) return Complete(irp, STATUS_DEVICE_REMOVED);
    const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    ULONG_PTR information = 0;
    NTSTATUS status;
    switch (code) {
    case IOCTL_KS_PROPERTY: status = DispatchFilterProperty(*this, miniport, irp, information); break;
    case IOCTL_KS_ENABLE_EVENT: status = EnableEvent(miniport, ULONG(-1), irp, information); break;
    case IOCTL_KS_DISABLE_EVENT: status = DisableEvent(*port_, irp); break;
    default: status = STATUS_INVALID_DEVICE_REQUEST; break;
    }
    return Complete(irp, status, information);
}

NTSTATUS CompleteKsRequest(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

KsRequest RequestOf(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    return KsRequest{stack->Parameters.DeviceIoControl.Type3InputBuffer,
                     stack->Parameters.DeviceIoControl.InputBufferLength, irp->UserBuffer,
                     stack->Parameters.DeviceIoControl.OutputBufferLength};
}

NTSTATUS DispatchCreate(AdapterDevice& adapter, PIRP irp) {
    PAGED_CODE();
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (file == nullptr) return Complete(irp, STATUS_INVALID_PARAMETER);
    const NTSTATUS status = file->RelatedFileObject == nullptr ? CreateFilter(adapter, file) : CreatePin(file);
    return Complete(irp, status);
}

NTSTATUS DispatchClose(AdapterDevice&, PIRP irp) {
    PAGED_CODE();
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (file != nullptr && file->FsContext != nullptr) {
        static_cast<FileContext*>(file->FsContext)->Close();
        file->FsContext = nullptr;
    }
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchDeviceControl(AdapterDevice&, PIRP irp) {
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (file == nullptr || file->FsContext == nullptr) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    return static_cast<FileContext*>(file->FsContext)->DeviceControl(irp);
}

}  // namespace portcls
