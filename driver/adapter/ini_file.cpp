/*
 * Turns a file in the Windows folder into a sequence of lines for the import methods. BuildPath
 * has to succeed first, since Open needs both the line buffer and the path it makes. Control then
 * runs from FindSection through ReadLine to NextByte, which share the position in offset_. A new
 * line overwrites the one before it in line_, so a caller must take what it needs before reading
 * on. Open sets the position back to 0, so one reader can go through the file again once CloseFile
 * has released the handle.
 */
#include "driver/adapter/ini_file.h"

#include <cstring>

#include "driver/adapter/pool_array.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/registry_settings.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/safe_string.h"
#include "platform/kernel/zw_file.h"
#include "platform/portcls/portcls.h"

namespace {

constexpr WCHAR kDefaultModuleName[] = u"ORVANTARGB71.INI";

// A name that stays a file in the Windows folder: no folder separators, no
// drive, no way up.
bool IsPlainFileName(const WCHAR* name, ULONG characters) {
    if (characters == 0) return false;
    for (ULONG i = 0; i < characters; ++i) {
        const WCHAR c = name[i];
        if (c == u'\\' || c == u'/' || c == u':') return false;
        // Looks one character ahead, so "a..ini" is refused while "a.b.ini" passes.
        if (c == u'.' && i + 1 < characters && name[i + 1] == u'.') return false;
    }
    return true;
}

}  // namespace

CIniFile::CIniFile(PDEVICE_OBJECT functionalDeviceObject) : functionalDeviceObject_(functionalDeviceObject) {}

CIniFile::~CIniFile() { Close(); }

// Keeps the line buffer, the hardware id and the path, so Open can follow without another
// BuildPath. When ZwClose fails, file_ stays set and Open then refuses, rather than overwriting a
// handle that is still held.
void CIniFile::CloseFile() {
    if (file_ != nullptr && NT_SUCCESS(ZwClose(file_))) file_ = nullptr;
    blockBytes_ = 0;
}

void CIniFile::Close() {
    CloseFile();
    if (line_ != nullptr) ExFreePoolWithTag(line_, pool_tags::kIniBuffers);
    line_ = nullptr;
}

NTSTATUS CIniFile::BuildPath() {
    PAGED_CODE();
    if (line_ == nullptr) line_ = static_cast<char*>(ExAllocatePoolWithTag(PagedPool, kLineBufferBytes, pool_tags::kIniBuffers));
    if (line_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = ReadHardwareId();
    if (NT_SUCCESS(status)) status = FormPath();
    // ReadHardwareId can fail with characters already copied and no terminator behind them.
    // Emptying both strings makes Open refuse the path and keeps a partial id from being matched.
    if (!NT_SUCCESS(status)) {
        hardwareId_[0] = 0;
        path_[0] = 0;
    }
    return status;
}

// The first id of the device's list, upper-cased, as 8-bit text. Hardware ids
// are printable ASCII; anything else, or an id of 100 characters or more, is
// refused rather than cut (a cut id could match another device's line).
NTSTATUS CIniFile::ReadHardwareId() {
    PoolArray<WCHAR> scratch;
    if (!scratch.Allocate(PagedPool, pool_tags::kIniBuffers, kHardwareIdScratchBytes / sizeof(WCHAR)))
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG resultLength = 0;
    NTSTATUS status = PcGetDeviceProperty(functionalDeviceObject_, DevicePropertyHardwareID, kHardwareIdScratchBytes,
                                          scratch.Get(), &resultLength);
    if (!NT_SUCCESS(status)) return status;
    // The property's length is in bytes and is capped at the scratch size, so at most 500
    // characters are examined.
    const ULONG characters = (resultLength < kHardwareIdScratchBytes ? resultLength : kHardwareIdScratchBytes) / 2;
    for (ULONG i = 0; i < characters; ++i) {
        const WCHAR c = scratch[i];
        // The property is a list of zero-terminated strings, so the first zero ends the first id.
        // A zero at index 0 means there is no id.
        if (c == 0) {
            hardwareId_[i] = 0;
            return i != 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
        }
        // Tested after the zero: an id of 99 characters passes with its terminator at index 99,
        // while any other character at that index stops the loop before it is stored.
        if (i == kMaxHardwareIdCharacters || c < 0x20 || c > 0x7E) break;
        hardwareId_[i] = ini::AsciiUpper(static_cast<char>(c));
    }
    DbgPrint("CIniFile: the device's hardware id is unterminated, too long or not plain text\n");
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS CIniFile::FormPath() {
    WCHAR moduleName[kModuleNameBytes / sizeof(WCHAR) + 1] = {};
    NTSTATUS status = RegistrySettings::ReadWriteBinary(functionalDeviceObject_, kRegistryRead, moduleName,
                                                        kModuleNameBytes, u"ModuleName");
    PCWSTR name = moduleName;
    if (status == STATUS_OBJECT_NAME_NOT_FOUND) {
        name = kDefaultModuleName;
    } else if (!NT_SUCCESS(status)) {
        DbgPrint("CIniFile: ModuleName cannot be read (%08X); nothing is imported\n", static_cast<ULONG>(status));
        return status;
    } else {
        ULONG characters = 0;
        while (characters < kModuleNameBytes / sizeof(WCHAR) && moduleName[characters] != 0) ++characters;
        // The value may fill all 50 characters without a zero; such a name has no known end and is
        // refused.
        if (characters == kModuleNameBytes / sizeof(WCHAR) || !IsPlainFileName(moduleName, characters)) {
            DbgPrint("CIniFile: ModuleName is not a plain file name; nothing is imported\n");
            return STATUS_OBJECT_NAME_INVALID;
        }
    }
    // The folder prefix takes 12 of the 49 characters, which leaves 37 for the name. The default
    // name has 16 and gives a path of 28.
    status = RtlStringCbPrintfW(path_, sizeof(path_), u"%s%s", u"\\SystemRoot\\", name);
    if (status == STATUS_BUFFER_OVERFLOW) {
        DbgPrint("CIniFile: the INI path is longer than %u characters; nothing is imported\n", kPathCharacters);
        return STATUS_OBJECT_NAME_INVALID;
    }
    return status;
}

NTSTATUS CIniFile::Open() {
    PAGED_CODE();
    if (line_ == nullptr || path_[0] == 0) return STATUS_UNSUCCESSFUL;
    if (file_ != nullptr) return STATUS_UNSUCCESSFUL;
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, path_);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    // Synchronous I/O makes ZwReadFile return only when the read is complete, so NextByte can use
    // ioStatus_ at once.
    const NTSTATUS status = ZwCreateFile(&file_, GENERIC_READ, &attributes, &ioStatus_, nullptr, FILE_ATTRIBUTE_NORMAL,
                                         FILE_SHARE_READ, FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(status)) file_ = nullptr;
    offset_ = 0;
    // Bytes kept from an earlier opening must not answer for this one; a count of 0 forces a read
    // at the first NextByte.
    blockBytes_ = 0;
    return status;
}

// Leaves offset_ where it is; ReadLine advances it after looking at the byte.
NTSTATUS CIniFile::NextByte(UCHAR* byte) {
    if (offset_ >= kMaxOffset) return STATUS_END_OF_FILE;
    // A block starts wherever the position is, not at a multiple of 512. With a block read at 0, a
    // CR at 511 moves offset_ to 513, and the next block starts there.
    if (offset_ < blockStart_ || offset_ - blockStart_ >= blockBytes_) {
        // The read overwrites block_, so its old bytes stop counting first; after a failed read
        // nothing stale can be returned.
        blockBytes_ = 0;
        LARGE_INTEGER at{};
        at.QuadPart = offset_;
        const NTSTATUS status =
            ZwReadFile(file_, nullptr, nullptr, nullptr, &ioStatus_, block_, kReadBlockBytes, &at, nullptr);
        if (!NT_SUCCESS(status) || status == STATUS_END_OF_FILE) return status;
        if (ioStatus_.Information == 0) return STATUS_END_OF_FILE;
        blockStart_ = offset_;
        // A read near the end of the file can be short, and only the bytes delivered count.
        blockBytes_ = static_cast<ULONG>(ioStatus_.Information < kReadBlockBytes ? ioStatus_.Information
                                                                                  : kReadBlockBytes);
    }
    *byte = block_[offset_ - blockStart_];
    return STATUS_SUCCESS;
}

// An empty line gives 0, which is distinct from the negative results, so callers must not take 0
// for the end.
LONG CIniFile::ReadLine() {
    if (file_ == nullptr || line_ == nullptr) return kEndOfFile;
    ULONG length = 0;
    bool overlong = false;
    for (;;) {
        UCHAR byte = 0;
        const NTSTATUS status = NextByte(&byte);
        const bool endOfData = status == STATUS_END_OF_FILE;
        // A read error discards the part of the line gathered so far, unlike the end of the data,
        // which still yields a last line that has no CR.
        if (!endOfData && !NT_SUCCESS(status)) return kEndOfFile;
        if (endOfData) {
            if (overlong) return kOverlongLine;
            if (length == 0) return kEndOfFile;
            break;
        }
        if (byte == '\r') {
            offset_ += 2;  // the CR and the byte after it, unread
            break;
        }
        ++offset_;
        // A longer line is read to its end and given as one bad line: a
        // split would make its tail look like a line of its own.
        if (length == ini::kMaxLineBytes) overlong = true;
        if (!overlong) line_[length++] = static_cast<char>(byte);
    }
    if (overlong) return kOverlongLine;
    // The buffer has two bytes beyond the longest line for this. The CR lets a caller look at the
    // character just after a key that fills the whole line.
    line_[length] = '\r';
    line_[length + 1] = '\n';
    return static_cast<LONG>(length);
}

// The sign is tested before the cast, because -1 or -2 as a ULONG would pass the length test and
// compare bytes left from another line.
bool CIniFile::LineStartsWith(LONG length, const char* pattern, ULONG patternLength) const {
    return length >= 0 && static_cast<ULONG>(length) >= patternLength && std::memcmp(line_, pattern, patternLength) == 0;
}

// Case counts, and text after the closing bracket is ignored. On success the position is after the
// header, so the next ReadLine gives the section's first line.
NTSTATUS CIniFile::FindSection(const char* name) {
    char pattern[kMaxSectionPatternCharacters + 1];
    if (RtlStringCbPrintfA(pattern, sizeof(pattern), "[%s]", name) != STATUS_SUCCESS) return STATUS_INVALID_PARAMETER;
    const ULONG patternLength = static_cast<ULONG>(std::strlen(pattern));
    for (;;) {
        const LONG length = ReadLine();
        if (length == kEndOfFile) return STATUS_UNSUCCESSFUL;
        // An overlong line has a negative length and fails the match, so the search goes on past
        // it.
        if (LineStartsWith(length, pattern, patternLength)) return STATUS_SUCCESS;
    }
}
