#pragma once
// The kernel's file calls over the machine's root folder (see FileSystem).
// I/O completes before the call returns; an event or APC routine is not
// supported. Share modes are accepted and not enforced. All calls run at
// PASSIVE_LEVEL.
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"
#include "platform/kernel/access_rights.h"
#include "platform/kernel/io_status_block.h"
#include "platform/kernel/object_attributes.h"
#include "platform/kernel/zw_close.h"

#define FILE_READ_DATA   0x0001UL
#define FILE_WRITE_DATA  0x0002UL
#define FILE_APPEND_DATA 0x0004UL

#define FILE_SHARE_READ   0x00000001UL
#define FILE_SHARE_WRITE  0x00000002UL
#define FILE_SHARE_DELETE 0x00000004UL

#define FILE_ATTRIBUTE_NORMAL 0x00000080UL

// Create dispositions and what IO_STATUS_BLOCK.Information reports.
#define FILE_SUPERSEDE    0x00000000UL
#define FILE_OPEN         0x00000001UL
#define FILE_CREATE       0x00000002UL
#define FILE_OPEN_IF      0x00000003UL
#define FILE_OVERWRITE    0x00000004UL
#define FILE_OVERWRITE_IF 0x00000005UL

#define FILE_SUPERSEDED  0x00000000UL
#define FILE_OPENED      0x00000001UL
#define FILE_CREATED     0x00000002UL
#define FILE_OVERWRITTEN 0x00000003UL

// Create options.
#define FILE_DIRECTORY_FILE          0x00000001UL
#define FILE_WRITE_THROUGH           0x00000002UL
#define FILE_SEQUENTIAL_ONLY         0x00000004UL
#define FILE_SYNCHRONOUS_IO_ALERT    0x00000010UL
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020UL
#define FILE_NON_DIRECTORY_FILE      0x00000040UL
#define FILE_RANDOM_ACCESS           0x00000800UL

// Byte offsets that mean "where the file pointer is" and "at the end".
#define FILE_USE_FILE_POINTER_POSITION 0xFFFFFFFEUL
#define FILE_WRITE_TO_END_OF_FILE      0xFFFFFFFFUL

enum FILE_INFORMATION_CLASS {
    FileStandardInformation = 5,
};

struct FILE_STANDARD_INFORMATION {
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending;
    BOOLEAN Directory;
};
using PFILE_STANDARD_INFORMATION = FILE_STANDARD_INFORMATION*;
static_assert(sizeof(FILE_STANDARD_INFORMATION) == 24 && offsetof(FILE_STANDARD_INFORMATION, Directory) == 21);

using PIO_APC_ROUTINE = VOID (*)(PVOID apcContext, PIO_STATUS_BLOCK ioStatusBlock, ULONG reserved);

NTSTATUS ZwCreateFile(PHANDLE fileHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                      PIO_STATUS_BLOCK ioStatusBlock, PLARGE_INTEGER allocationSize, ULONG fileAttributes,
                      ULONG shareAccess, ULONG createDisposition, ULONG createOptions, PVOID eaBuffer, ULONG eaLength);
// Reads at `byteOffset` (or the file pointer); at or past the end of the file
// STATUS_END_OF_FILE with nothing read. Information is the bytes read.
NTSTATUS ZwReadFile(HANDLE fileHandle, HANDLE event, PIO_APC_ROUTINE apcRoutine, PVOID apcContext,
                    PIO_STATUS_BLOCK ioStatusBlock, PVOID buffer, ULONG length, PLARGE_INTEGER byteOffset, PULONG key);
NTSTATUS ZwWriteFile(HANDLE fileHandle, HANDLE event, PIO_APC_ROUTINE apcRoutine, PVOID apcContext,
                     PIO_STATUS_BLOCK ioStatusBlock, PVOID buffer, ULONG length, PLARGE_INTEGER byteOffset, PULONG key);
NTSTATUS ZwQueryInformationFile(HANDLE fileHandle, PIO_STATUS_BLOCK ioStatusBlock, PVOID fileInformation, ULONG length,
                                FILE_INFORMATION_CLASS fileInformationClass);
