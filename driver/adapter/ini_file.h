#pragma once
// CIniFile: the reader of the vendor INI file that seeds the driver's
// settings. At each start the USB device object reads the file's version and,
// when it is newer than the stored `IniVersion`, imports the profile the
// vendor section assigns to this device's hardware id into the registry.
//
// The file is read a block at a time (one ZwReadFile per block, not per
// byte: a kernel read costs a trip through the I/O manager each). CR ends a
// line and the byte after it is skipped unread (the LF of CR LF); a lone LF is
// an ordinary byte, so a file with LF-only line ends is one long line. Reading never rewinds: a
// section is looked for from the current position on, so a profile written
// before the vendor section is not imported.
//
// Everything in the file is outside input: a line over 4096 bytes is one bad
// line (never split), and names, keys, subkeys and tokens over their limits
// are refused, never cut. PASSIVE_LEVEL; made and freed within one start.
#include "driver/adapter/ini_value_line.h"
#include "driver/adapter/pool_object.h"
#include "platform/kernel/device_object_fwd.h"
#include "platform/kernel/io_status_block.h"

class CIniFile : public CPoolObject {
public:
    static constexpr ULONG kLineBufferBytes = ini::kMaxLineBytes + 2;  // the line, then CR LF
    static constexpr ULONG kHardwareIdScratchBytes = 1000;
    static constexpr ULONG kMaxHardwareIdCharacters = 99;
    static constexpr ULONG kPathCharacters = 49;
    static constexpr ULONG kMaxProfileCharacters = 49;
    static constexpr ULONG kMaxSubkeyCharacters = 80;
    static constexpr ULONG kModuleNameBytes = 100;
    static constexpr ULONG kMaxSectionPatternCharacters = 79;
    static constexpr ULONG kMaxOffset = 0x7FFFFFFF;
    static constexpr ULONG kReadBlockBytes = 512;

    // What ReadLine answers besides a length.
    static constexpr LONG kEndOfFile = -1;  // also a failed read
    static constexpr LONG kOverlongLine = -2;

    explicit CIniFile(PDEVICE_OBJECT functionalDeviceObject);
    ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // Closes the file (the handle is kept when ZwClose fails) and frees the
    // line buffer.
    void Close();
    // Allocates the buffers, reads the hardware id and forms the path from
    // `ModuleName` (default "ORVANTARGB71.INI"). Any failure leaves the
    // reader unusable; a `ModuleName` with `\`, `/`, `:` or "..", an empty
    // one or one whose path would not fit is refused.
    NTSTATUS BuildPath();
    NTSTATUS Open();
    // The next line's length without its end, kEndOfFile, or kOverlongLine
    // (the whole line consumed, nothing of it usable). The line is left at
    // the start of the line buffer followed by CR LF.
    LONG ReadLine();

    // The first number of the first value line of [VERSION], or 0. Opens and
    // closes the file.
    ULONG ReadVersion();
    // Opens the file and finds this device's line in the vendor section; on
    // success the file stays open after that line.
    NTSTATUS PrepareImport();
    // Imports every section of the profile that follows. Registry write
    // failures do not stop it; the first one is returned, so the caller can
    // keep the version unstored and try again at the next start.
    NTSTATUS ImportAll();
    // One [profile] or [profile:subkey] section. `lineLength` in: a line
    // already in the buffer to examine first (> 0), out: the header line that
    // ended the section.
    NTSTATUS ImportSection(LONG* lineLength);

    const char* Line() const { return line_; }
    const char* HardwareId() const { return hardwareId_; }
    const char* Profile() const { return profile_; }
    PCWSTR Path() const { return path_; }

private:
    void CloseFile();
    // The byte at `offset_`: from the block read last, or from a new block
    // read there; STATUS_END_OF_FILE past the end.
    NTSTATUS NextByte(UCHAR* byte);
    NTSTATUS ReadHardwareId();
    NTSTATUS FormPath();
    bool LineStartsWith(LONG length, const char* pattern, ULONG patternLength) const;
    bool IsHeader(LONG length) const { return length > 0 && line_[0] == '['; }
    NTSTATUS FindSection(const char* name);
    NTSTATUS FindVendorKey();
    bool TakeProfileName(LONG length, ULONG keyLength);
    NTSTATUS FindProfileSection(LONG* lineLength);
    bool MatchProfileHeader(LONG length);
    void ImportValueLine(LONG length);

    PDEVICE_OBJECT functionalDeviceObject_;
    HANDLE file_;
    IO_STATUS_BLOCK ioStatus_;
    ULONG offset_;
    // The bytes of the file from blockStart_ on, blockBytes_ of them.
    UCHAR block_[kReadBlockBytes];
    ULONG blockStart_;
    ULONG blockBytes_;
    char* line_;  // kLineBufferBytes, paged
    char hardwareId_[kMaxHardwareIdCharacters + 1];
    WCHAR path_[kPathCharacters + 1];
    char profile_[kMaxProfileCharacters + 1];
    WCHAR subkey_[kMaxSubkeyCharacters + 1];  // empty: values go directly under `Settings`
    NTSTATUS firstWriteFailure_;
    ini::ValueLine value_;
};

// The whole import of one start: version, vendor line, profile, and
// `IniVersion` stored once every write succeeded. Only a reader that cannot
// be allocated fails (STATUS_INSUFFICIENT_RESOURCES); every other outcome
// leaves a debug message and answers success.
NTSTATUS ImportIniFile(PDEVICE_OBJECT functionalDeviceObject);
