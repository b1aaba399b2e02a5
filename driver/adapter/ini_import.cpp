// The import half of CIniFile: the version, the vendor section's line for
// this device, the profile's sections and the whole import of one start.
#include <cstring>

#include "driver/adapter/ini_file.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/registry_settings.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/registry_types.h"
#include "platform/kernel/zw_close.h"

namespace {

constexpr char kVersionSection[] = "VERSION";
constexpr char kVendorSection[] = "KOVALT";

using ini::AsciiUpper;
using ini::IsBlank;

}  // namespace

ULONG CIniFile::ReadVersion() {
    PAGED_CODE();
    ULONG version = 0;
    if (NT_SUCCESS(Open()) && NT_SUCCESS(FindSection(kVersionSection))) {
        for (;;) {
            const LONG length = ReadLine();
            if (length == kEndOfFile || IsHeader(length)) break;
            if (length == kOverlongLine) continue;
            if (ini::ParseValueLine(line_, static_cast<ULONG>(length), ini::kMaxVersionTokenCharacters, &value_) ==
                ini::LineKind::Value) {
                version = value_.firstNumber;
                break;
            }
        }
    }
    CloseFile();
    return version;
}

NTSTATUS CIniFile::PrepareImport() {
    PAGED_CODE();
    NTSTATUS status = Open();
    if (NT_SUCCESS(status)) status = FindSection(kVendorSection);
    if (NT_SUCCESS(status)) status = FindVendorKey();
    if (!NT_SUCCESS(status)) CloseFile();
    return status;
}

// The vendor section's lines up to the next header: the first whose key is
// this device's hardware id (without case) gives the profile. The key must
// end there, so the id of one device never selects the line of a longer one.
NTSTATUS CIniFile::FindVendorKey() {
    const ULONG keyLength = static_cast<ULONG>(std::strlen(hardwareId_));
    if (keyLength == 0) return STATUS_UNSUCCESSFUL;
    for (;;) {
        const LONG length = ReadLine();
        if (length == kEndOfFile || IsHeader(length)) return STATUS_UNSUCCESSFUL;
        if (length < 0 || static_cast<ULONG>(length) < keyLength) continue;
        bool same = true;
        for (ULONG i = 0; i < keyLength && same; ++i) same = AsciiUpper(line_[i]) == hardwareId_[i];
        const char after = line_[keyLength];  // CR at the line's end
        if (!same || !(IsBlank(after) || after == '=')) continue;
        return TakeProfileName(length, keyLength) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    }
}

// After the key: the first non-blank character is the separator, then
// blanks, then the name up to a blank, TAB, CR or `;`.
bool CIniFile::TakeProfileName(LONG length, ULONG keyLength) {
    const ULONG end = static_cast<ULONG>(length);
    ULONG at = keyLength;
    while (at < end && IsBlank(line_[at])) ++at;
    if (at < end) ++at;
    while (at < end && IsBlank(line_[at])) ++at;
    ULONG count = 0;
    while (at + count < end && !IsBlank(line_[at + count]) && line_[at + count] != ';' && line_[at + count] != '\0')
        ++count;
    if (count == 0 || count > kMaxProfileCharacters) {
        DbgPrint("CIniFile: the vendor line for %s names no profile, or one over %u characters\n", hardwareId_,
                 kMaxProfileCharacters);
        return false;
    }
    std::memcpy(profile_, line_ + at, count);
    profile_[count] = 0;
    return true;
}

// "[profile]" or "[profile:subkey]"; a subkey that is empty, unterminated or
// over 80 characters is refused with its section (never cut: a cut name
// would put the values in another key).
bool CIniFile::MatchProfileHeader(LONG length) {
    if (!IsHeader(length)) return false;
    const ULONG profileLength = static_cast<ULONG>(std::strlen(profile_));
    if (static_cast<ULONG>(length) < profileLength + 2 || std::memcmp(line_ + 1, profile_, profileLength) != 0)
        return false;
    const char after = line_[1 + profileLength];
    if (after == ']') {
        subkey_[0] = 0;
        return true;
    }
    if (after != ':') return false;
    const ULONG start = profileLength + 2;
    ULONG count = 0;
    while (start + count < static_cast<ULONG>(length) && line_[start + count] != ']') ++count;
    if (start + count == static_cast<ULONG>(length) || count == 0 || count > kMaxSubkeyCharacters) {
        DbgPrint("CIniFile: a section of profile %s has an empty, unterminated or overlong subkey; skipped\n",
                 profile_);
        return false;
    }
    for (ULONG i = 0; i < count; ++i) {
        if (line_[start + i] == '\0') return false;
        subkey_[i] = static_cast<UCHAR>(line_[start + i]);
    }
    subkey_[count] = 0;
    return true;
}

NTSTATUS CIniFile::FindProfileSection(LONG* lineLength) {
    LONG length = *lineLength > 0 ? *lineLength : ReadLine();
    for (;;) {
        if (length == kEndOfFile) return STATUS_UNSUCCESSFUL;
        if (MatchProfileHeader(length)) return STATUS_SUCCESS;
        length = ReadLine();
    }
}

void CIniFile::ImportValueLine(LONG length) {
    const ini::LineKind kind =
        length < 0 ? ini::LineKind::Refused
                   : ini::ParseValueLine(line_, static_cast<ULONG>(length), ini::kMaxTokenCharacters, &value_);
    if (kind == ini::LineKind::BlankOrComment) return;
    if (kind == ini::LineKind::Refused) {
        DbgPrint("CIniFile: a line of profile %s is not a value line within the limits; skipped\n", profile_);
        return;
    }
    const NTSTATUS status = RegistrySettings::ReadWrite(functionalDeviceObject_, kRegistryWrite,
                                                        subkey_[0] != 0 ? subkey_ : nullptr, value_.name,
                                                        value_.type, value_.bytes, value_.byteCount);
    if (!NT_SUCCESS(status) && NT_SUCCESS(firstWriteFailure_)) firstWriteFailure_ = status;
}

NTSTATUS CIniFile::ImportSection(LONG* lineLength) {
    PAGED_CODE();
    const NTSTATUS status = FindProfileSection(lineLength);
    if (!NT_SUCCESS(status)) return status;
    // Blank, comment and bad lines are skipped; the section ends only at the
    // next header or at the end of the file.
    for (;;) {
        const LONG length = ReadLine();
        if (length == kEndOfFile || IsHeader(length)) {
            *lineLength = length;
            return STATUS_SUCCESS;
        }
        ImportValueLine(length);
    }
}

NTSTATUS CIniFile::ImportAll() {
    PAGED_CODE();
    firstWriteFailure_ = STATUS_SUCCESS;
    LONG lineLength = 0;
    while (NT_SUCCESS(ImportSection(&lineLength))) {
    }
    return firstWriteFailure_;
}

NTSTATUS ImportIniFile(PDEVICE_OBJECT functionalDeviceObject) {
    PAGED_CODE();
    auto* reader = new (NonPagedPool, pool_tags::kIniReader) CIniFile(functionalDeviceObject);
    if (reader == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    if (NT_SUCCESS(reader->BuildPath())) {
        const ULONG fileVersion = reader->ReadVersion();
        ULONG storedVersion = 0;
        if (!NT_SUCCESS(RegistrySettings::ReadWriteBinary(functionalDeviceObject, kRegistryRead, &storedVersion,
                                                          sizeof(storedVersion), u"IniVersion")))
            storedVersion = 0;
        if (storedVersion < fileVersion && NT_SUCCESS(reader->PrepareImport())) {
            const NTSTATUS imported = reader->ImportAll();
            // A failed write is tried again at the next start; the values
            // written meanwhile stay.
            ULONG newVersion = fileVersion;
            if (NT_SUCCESS(imported))
                RegistrySettings::ReadWriteBinary(functionalDeviceObject, kRegistryWrite, &newVersion,
                                                  sizeof(newVersion), u"IniVersion");
            else
                DbgPrint("CIniFile: a value could not be written (%08X); IniVersion stays %u\n",
                         static_cast<ULONG>(imported), storedVersion);
        }
    }
    delete reader;
    return STATUS_SUCCESS;
}
