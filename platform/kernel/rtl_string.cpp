/*
 * Implements counted strings by turning each wide input into a bounded view, then comparing,
 * copying, upcasing or converting that view. The Init routines only point a descriptor at the
 * caller's text, while upcasing and ANSI conversion can allocate a pool buffer that the matching
 * Free routine must release. No state is kept between calls; everything lives in the descriptors
 * passed in.
 */
#include "platform/kernel/rtl_string.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/text_conversion.h"
#include "platform/base/wide_string.h"
#include "platform/kernel/pool.h"

namespace {

constexpr auto kFold = base::CaseFold::Latin1;

// A null descriptor or null Buffer reads as an empty string, so the comparisons below treat null
// and empty as equal. The division drops an odd last byte: Length 7 gives 3 characters.
std::u16string_view View(PCUNICODE_STRING text) {
    if (text == nullptr || text->Buffer == nullptr) return {};
    return {text->Buffer, text->Length / sizeof(WCHAR)};
}

// Strings the runtime allocates come from paged pool, so making and freeing
// them is allowed up to APC_LEVEL.
void* AllocateStringBuffer(size_t bytes) { return ExAllocatePoolWithTag(PagedPool, bytes, kernel::kRtlStringPoolTag); }
void FreeStringBuffer(void* buffer) {
    if (buffer != nullptr) ExFreePool(buffer);
}

}  // namespace

// Copies nothing: Buffer aliases `source`, which must outlive the descriptor and must not be
// handed to RtlFreeUnicodeString.
VOID RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
    destination->Buffer = const_cast<PWSTR>(source);
    if (source == nullptr) {
        destination->Length = destination->MaximumLength = 0;
        return;
    }
    // The limit is 65534 / 2 - 1 = 32766 characters, which makes Length at most 65532 and
    // MaximumLength at most 65534, so both fit a USHORT with the terminator counted.
    const size_t characters = base::WideLength(source, UNICODE_STRING_MAX_BYTES / sizeof(WCHAR) - 1);
    destination->Length = static_cast<USHORT>(characters * sizeof(WCHAR));
    destination->MaximumLength = static_cast<USHORT>(destination->Length + sizeof(WCHAR));
}

VOID RtlInitAnsiString(PANSI_STRING destination, PCSTR source) {
    destination->Buffer = const_cast<PCHAR>(source);
    if (source == nullptr) {
        destination->Length = destination->MaximumLength = 0;
        return;
    }
    // Stopping at 0xFFFE leaves room for the + 1 below: MaximumLength reaches 0xFFFF at most and
    // does not wrap to 0.
    const size_t length = strnlen(source, 0xFFFE);
    destination->Length = static_cast<USHORT>(length);
    destination->MaximumLength = static_cast<USHORT>(length + 1);
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive) {
    return caseInsensitive ? base::EqualsNoCase(View(a), View(b), kFold) : View(a) == View(b);
}

LONG RtlCompareUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive) {
    return caseInsensitive ? base::CompareNoCase(View(a), View(b), kFold) : base::Compare(View(a), View(b));
}

VOID RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source) {
    if (source == nullptr || source->Buffer == nullptr) {
        destination->Length = 0;
        return;
    }
    // Clearing the low bit keeps whole characters. With 10 source bytes and a MaximumLength of 7,
    // 6 bytes (3 characters) are copied, and no terminator follows because 6 + 2 exceeds 7.
    const USHORT bytes = std::min<USHORT>(source->Length, destination->MaximumLength) & ~USHORT{1};
    // memmove, since the two buffers may overlap.
    std::memmove(destination->Buffer, source->Buffer, bytes);
    destination->Length = bytes;
    if (bytes + sizeof(WCHAR) <= destination->MaximumLength) destination->Buffer[bytes / sizeof(WCHAR)] = u'\0';
}

NTSTATUS RtlUpcaseUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source, BOOLEAN allocateDestination) {
    // Taken before destination->Buffer is replaced, so the source text is still reachable when
    // both arguments are the same descriptor.
    const std::u16string_view text = View(source);
    const USHORT bytes = static_cast<USHORT>(text.size() * sizeof(WCHAR));
    if (allocateDestination) {
        // An empty string still asks for one character, so the pool is not asked for zero bytes.
        // MaximumLength stays 0 in that case, and the result is not terminated.
        auto* buffer = static_cast<PWSTR>(AllocateStringBuffer(std::max<size_t>(bytes, sizeof(WCHAR))));
        if (buffer == nullptr) return STATUS_NO_MEMORY;
        destination->Buffer = buffer;
        destination->MaximumLength = bytes;
    } else if (bytes > destination->MaximumLength) {
        return STATUS_BUFFER_OVERFLOW;
    }
    // Source and destination may be the same string.
    for (size_t i = 0; i < text.size(); ++i) destination->Buffer[i] = base::ToUpper(text[i], kFold);
    destination->Length = bytes;
    return STATUS_SUCCESS;
}

NTSTATUS RtlUnicodeStringToAnsiString(PANSI_STRING destination, PCUNICODE_STRING source,
                                      BOOLEAN allocateDestination) {
    const std::string converted = base::WideToAnsi(View(source));
    // Guards the USHORT casts below: text plus terminator must not exceed 0xFFFF bytes.
    if (converted.size() + 1 > 0xFFFF) return STATUS_INVALID_PARAMETER_2;
    size_t kept = converted.size();
    NTSTATUS status = STATUS_SUCCESS;
    if (allocateDestination) {
        auto* buffer = static_cast<PCHAR>(AllocateStringBuffer(converted.size() + 1));
        if (buffer == nullptr) return STATUS_NO_MEMORY;
        destination->Buffer = buffer;
        destination->MaximumLength = static_cast<USHORT>(converted.size() + 1);
    } else if (converted.size() >= destination->MaximumLength) {
        // With no room even for a terminator, return before the subtraction below would wrap.
        if (destination->MaximumLength == 0) return STATUS_BUFFER_OVERFLOW;
        kept = destination->MaximumLength - 1u;
        status = STATUS_BUFFER_OVERFLOW;
    }
    std::memcpy(destination->Buffer, converted.data(), kept);
    destination->Buffer[kept] = '\0';
    destination->Length = static_cast<USHORT>(kept);
    return status;
}

// Buffer must be null or come from the pool. Clearing the descriptor means a second call finds
// null and frees nothing.
VOID RtlFreeUnicodeString(PUNICODE_STRING text) {
    FreeStringBuffer(text->Buffer);
    text->Buffer = nullptr;
    text->Length = text->MaximumLength = 0;
}

VOID RtlFreeAnsiString(PANSI_STRING text) {
    FreeStringBuffer(text->Buffer);
    text->Buffer = nullptr;
    text->Length = text->MaximumLength = 0;
}
