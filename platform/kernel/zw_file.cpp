#include "platform/kernel/zw_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "platform/kernel/file_system.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/owned_objects.h"

namespace kernel {

namespace {

enum class Access { Read = 1, Write = 2 };

class FileObject : public KernelObject {
public:
    FileObject(int descriptor, unsigned accessBits, std::filesystem::path path)
        : fd(descriptor), access(accessBits), hostPath(std::move(path)) {}
    ~FileObject() override { ::close(fd); }
    bool Allows(Access what) const { return (access & static_cast<unsigned>(what)) != 0; }

    const int fd;
    const unsigned access;
    const std::filesystem::path hostPath;
    std::mutex positionLock;
    LONGLONG position = 0;
};

enum class OnExisting { Open, Truncate, Fail };
enum class OnMissing { Create, Fail };

struct DispositionRow {
    ULONG disposition;
    OnExisting existing;
    OnMissing missing;
    ULONG_PTR existingInformation;
};
constexpr DispositionRow kDispositions[] = {
    {FILE_SUPERSEDE, OnExisting::Truncate, OnMissing::Create, FILE_SUPERSEDED},
    {FILE_OPEN, OnExisting::Open, OnMissing::Fail, FILE_OPENED},
    {FILE_CREATE, OnExisting::Fail, OnMissing::Create, 0},
    {FILE_OPEN_IF, OnExisting::Open, OnMissing::Create, FILE_OPENED},
    {FILE_OVERWRITE, OnExisting::Truncate, OnMissing::Fail, FILE_OVERWRITTEN},
    {FILE_OVERWRITE_IF, OnExisting::Truncate, OnMissing::Create, FILE_OVERWRITTEN},
};

constexpr ULONG kSupportedCreateOptions = FILE_WRITE_THROUGH | FILE_SEQUENTIAL_ONLY | FILE_SYNCHRONOUS_IO_ALERT |
                                          FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE | FILE_RANDOM_ACCESS;

unsigned AccessOf(ACCESS_MASK desired) {
    unsigned access = 0;
    if (desired & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) access |= static_cast<unsigned>(Access::Read);
    if (desired & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA))
        access |= static_cast<unsigned>(Access::Write);
    return access;
}

NTSTATUS Complete(PIO_STATUS_BLOCK ioStatusBlock, NTSTATUS status, ULONG_PTR information) {
    ioStatusBlock->Status = status;
    ioStatusBlock->Information = information;
    return status;
}

NTSTATUS FileOf(HANDLE handle, std::shared_ptr<FileObject>& file) {
    std::shared_ptr<KernelObject> object = CurrentMachine().Handles().Lookup(handle);
    if (object == nullptr) return STATUS_INVALID_HANDLE;
    file = std::dynamic_pointer_cast<FileObject>(object);
    return file != nullptr ? STATUS_SUCCESS : STATUS_OBJECT_TYPE_MISMATCH;
}

struct ErrnoStatus {
    int error;
    NTSTATUS status;
};
constexpr ErrnoStatus kErrnoStatuses[] = {
    {ENOENT, STATUS_OBJECT_NAME_NOT_FOUND}, {ENOTDIR, STATUS_OBJECT_PATH_NOT_FOUND},
    {EEXIST, STATUS_OBJECT_NAME_COLLISION}, {EACCES, STATUS_ACCESS_DENIED},
    {EPERM, STATUS_ACCESS_DENIED},          {EROFS, STATUS_ACCESS_DENIED},
    {EISDIR, STATUS_FILE_IS_A_DIRECTORY},
};

NTSTATUS StatusOfErrno(int error) {
    for (const ErrnoStatus& row : kErrnoStatuses)
        if (row.error == error) return row.status;
    return STATUS_IO_DEVICE_ERROR;
}

// The offset a transfer starts at; FILE_WRITE_TO_END_OF_FILE only for writes.
NTSTATUS TransferOffset(FileObject& file, const LARGE_INTEGER* byteOffset, Access what, LONGLONG& offset) {
    const bool usePointer = byteOffset == nullptr ||
                            (byteOffset->u.HighPart == -1 && byteOffset->u.LowPart == FILE_USE_FILE_POINTER_POSITION);
    if (usePointer) {
        std::lock_guard guard(file.positionLock);
        offset = file.position;
        return STATUS_SUCCESS;
    }
    if (what == Access::Write && byteOffset->u.HighPart == -1 && byteOffset->u.LowPart == FILE_WRITE_TO_END_OF_FILE) {
        struct stat info {};
        if (::fstat(file.fd, &info) != 0) return StatusOfErrno(errno);
        offset = info.st_size;
        return STATUS_SUCCESS;
    }
    if (byteOffset->QuadPart < 0) return STATUS_INVALID_PARAMETER;
    offset = byteOffset->QuadPart;
    return STATUS_SUCCESS;
}

struct TransferRequest {
    HANDLE fileHandle;
    HANDLE event;
    PIO_APC_ROUTINE apcRoutine;
    PIO_STATUS_BLOCK ioStatusBlock;
    PVOID buffer;
    ULONG length;
    const LARGE_INTEGER* byteOffset;
};

void MovePointer(FileObject& file, LONGLONG offset) {
    std::lock_guard guard(file.positionLock);
    file.position = offset;
}

// One read or write, done before returning: the pointer moves past what was
// moved, and a read at the end of the file is STATUS_END_OF_FILE.
NTSTATUS RunTransfer(const TransferRequest& request, Access what) {
    if (request.event != nullptr || request.apcRoutine != nullptr) return STATUS_NOT_IMPLEMENTED;
    if (request.ioStatusBlock == nullptr || (request.buffer == nullptr && request.length != 0))
        return STATUS_ACCESS_VIOLATION;
    std::shared_ptr<FileObject> file;
    if (NTSTATUS status = FileOf(request.fileHandle, file); !NT_SUCCESS(status)) return status;
    if (!file->Allows(what)) return STATUS_ACCESS_DENIED;
    LONGLONG offset = 0;
    NTSTATUS status = TransferOffset(*file, request.byteOffset, what, offset);
    if (NT_SUCCESS(status) && what == Access::Read) status = CurrentMachine().Get<FileSystem>().NextRead(file->hostPath);
    if (!NT_SUCCESS(status)) return Complete(request.ioStatusBlock, status, 0);
    const ssize_t moved = what == Access::Read ? ::pread(file->fd, request.buffer, request.length, offset)
                                               : ::pwrite(file->fd, request.buffer, request.length, offset);
    if (moved < 0) return Complete(request.ioStatusBlock, StatusOfErrno(errno), 0);
    if (what == Access::Read && moved == 0 && request.length != 0)
        return Complete(request.ioStatusBlock, STATUS_END_OF_FILE, 0);
    MovePointer(*file, offset + moved);
    return Complete(request.ioStatusBlock, STATUS_SUCCESS, static_cast<ULONG_PTR>(moved));
}

}  // namespace

}  // namespace kernel

NTSTATUS ZwCreateFile(PHANDLE fileHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                      PIO_STATUS_BLOCK ioStatusBlock, PLARGE_INTEGER, ULONG, ULONG, ULONG createDisposition,
                      ULONG createOptions, PVOID eaBuffer, ULONG) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, __func__);
    using namespace kernel;
    if (fileHandle == nullptr || objectAttributes == nullptr || ioStatusBlock == nullptr) return STATUS_ACCESS_VIOLATION;
    if ((createOptions & ~kSupportedCreateOptions) != 0 || eaBuffer != nullptr) return STATUS_NOT_IMPLEMENTED;
    if (objectAttributes->RootDirectory != nullptr) return STATUS_NOT_IMPLEMENTED;
    const DispositionRow* row = nullptr;
    for (const DispositionRow& candidate : kDispositions)
        if (candidate.disposition == createDisposition) row = &candidate;
    if (row == nullptr) return Complete(ioStatusBlock, STATUS_INVALID_PARAMETER, 0);

    const PUNICODE_STRING name = objectAttributes->ObjectName;
    const std::u16string_view kernelPath =
        name != nullptr && name->Buffer != nullptr ? std::u16string_view(name->Buffer, name->Length / sizeof(WCHAR))
                                                   : std::u16string_view();
    std::filesystem::path hostPath;
    if (NTSTATUS status = CurrentMachine().Get<FileSystem>().MapPath(kernelPath, hostPath); !NT_SUCCESS(status))
        return Complete(ioStatusBlock, status, 0);

    std::error_code error;
    const bool exists = std::filesystem::exists(hostPath, error);
    if (exists && std::filesystem::is_directory(hostPath, error)) return Complete(ioStatusBlock, STATUS_FILE_IS_A_DIRECTORY, 0);
    if (exists && row->existing == OnExisting::Fail) return Complete(ioStatusBlock, STATUS_OBJECT_NAME_COLLISION, 0);
    if (!exists && row->missing == OnMissing::Fail) return Complete(ioStatusBlock, STATUS_OBJECT_NAME_NOT_FOUND, 0);

    const unsigned access = AccessOf(desiredAccess);
    int flags = O_CLOEXEC | ((access & static_cast<unsigned>(Access::Write)) != 0 ? O_RDWR : O_RDONLY);
    if (!exists) flags |= O_CREAT | O_EXCL;
    if (exists && row->existing == OnExisting::Truncate) flags |= O_TRUNC | O_RDWR;
    const int fd = ::open(hostPath.c_str(), flags, 0644);
    if (fd < 0) return Complete(ioStatusBlock, StatusOfErrno(errno), 0);
    *fileHandle = CurrentMachine().Handles().Insert(std::make_shared<FileObject>(fd, access, hostPath));
    CurrentMachine().Get<OwnedObjectLedger>().Note(*fileHandle, OwnedKind::FileHandle);
    return Complete(ioStatusBlock, STATUS_SUCCESS, exists ? row->existingInformation : FILE_CREATED);
}

NTSTATUS ZwReadFile(HANDLE fileHandle, HANDLE event, PIO_APC_ROUTINE apcRoutine, PVOID, PIO_STATUS_BLOCK ioStatusBlock,
                    PVOID buffer, ULONG length, PLARGE_INTEGER byteOffset, PULONG) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, __func__);
    return kernel::RunTransfer({fileHandle, event, apcRoutine, ioStatusBlock, buffer, length, byteOffset},
                               kernel::Access::Read);
}

NTSTATUS ZwWriteFile(HANDLE fileHandle, HANDLE event, PIO_APC_ROUTINE apcRoutine, PVOID, PIO_STATUS_BLOCK ioStatusBlock,
                     PVOID buffer, ULONG length, PLARGE_INTEGER byteOffset, PULONG) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, __func__);
    return kernel::RunTransfer({fileHandle, event, apcRoutine, ioStatusBlock, buffer, length, byteOffset},
                               kernel::Access::Write);
}

NTSTATUS ZwQueryInformationFile(HANDLE fileHandle, PIO_STATUS_BLOCK ioStatusBlock, PVOID fileInformation, ULONG length,
                                FILE_INFORMATION_CLASS fileInformationClass) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, __func__);
    using namespace kernel;
    if (ioStatusBlock == nullptr || fileInformation == nullptr) return STATUS_ACCESS_VIOLATION;
    std::shared_ptr<FileObject> file;
    if (NTSTATUS status = FileOf(fileHandle, file); !NT_SUCCESS(status)) return status;
    if (fileInformationClass != FileStandardInformation) return STATUS_NOT_IMPLEMENTED;
    if (length < sizeof(FILE_STANDARD_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
    struct stat info {};
    if (::fstat(file->fd, &info) != 0) return Complete(ioStatusBlock, StatusOfErrno(errno), 0);
    // Space is given in whole 4 KiB clusters, as a fresh NTFS volume would.
    constexpr LONGLONG kCluster = 4096;
    auto* standard = static_cast<FILE_STANDARD_INFORMATION*>(fileInformation);
    standard->AllocationSize.QuadPart = (info.st_size + kCluster - 1) / kCluster * kCluster;
    standard->EndOfFile.QuadPart = info.st_size;
    standard->NumberOfLinks = static_cast<ULONG>(info.st_nlink);
    standard->DeletePending = FALSE;
    standard->Directory = FALSE;
    return Complete(ioStatusBlock, STATUS_SUCCESS, sizeof(FILE_STANDARD_INFORMATION));
}
