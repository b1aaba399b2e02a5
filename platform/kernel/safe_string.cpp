/*
 * Bounds string output by checking the destination first, then formatting or copying into what
 * remains of it. The public routines turn byte counts into character counts and hand over to
 * templates that serve both wide and narrow text. Concatenation measures the existing text and
 * then reuses the copy loop on the rest of the buffer.
 */
#include "platform/kernel/safe_string.h"

#include <cstdarg>

#include "platform/base/format.h"

namespace {

NTSTATUS ValidateDestination(const void* destination, size_t characters) {
    if (destination == nullptr || characters == 0 || characters > NTSTRSAFE_MAX_CCH) return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

// Characters before the terminator; STATUS_INVALID_PARAMETER when none lies
// within `maxCharacters`.
template <typename Char>
NTSTATUS MeasureWithin(const Char* text, size_t maxCharacters, size_t& length) {
    length = 0;
    while (length < maxCharacters && text[length] != Char{}) ++length;
    // Reaching the limit means no terminator was seen, and `length` is then left at the limit.
    // With a limit of 4, "abc" gives 3 and succeeds, while "abcd" fails.
    return length < maxCharacters ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

template <typename Char>
NTSTATUS PrintfInto(Char* destination, size_t characters, const Char* format, va_list args) {
    if (NTSTATUS status = ValidateDestination(destination, characters); !NT_SUCCESS(status)) return status;
    if (format == nullptr) return STATUS_INVALID_PARAMETER;
    const base::FormatResult result = base::FormatBoundedV(destination, characters, format, args);
    // Any formatter status other than Ok is reported as an overflow.
    return result.status == base::FormatStatus::Ok ? STATUS_SUCCESS : STATUS_BUFFER_OVERFLOW;
}

// Copies into `destination` of `characters` (already validated), cutting and
// terminating when the source is longer.
template <typename Char>
NTSTATUS CopyInto(Char* destination, size_t characters, const Char* source) {
    // `characters` must be at least 1, or the room test below would not match before writing. The
    // source's end is tested before the room, so an exact fit succeeds: in 4 characters "abc" is
    // copied whole, while "abcdef" becomes "abc" with STATUS_BUFFER_OVERFLOW.
    size_t copied = 0;
    while (source[copied] != Char{}) {
        if (copied + 1 == characters) {
            destination[copied] = Char{};
            return STATUS_BUFFER_OVERFLOW;
        }
        destination[copied] = source[copied];
        ++copied;
    }
    destination[copied] = Char{};
    return STATUS_SUCCESS;
}

template <typename Char>
NTSTATUS CatInto(Char* destination, size_t characters, const Char* source) {
    if (NTSTATUS status = ValidateDestination(destination, characters); !NT_SUCCESS(status)) return status;
    size_t used = 0;
    // Success guarantees `used` < `characters`, so CopyInto gets at least one character of room.
    // Appending "xyz" to "abcde" in 8 characters leaves 3: "xy" and the terminator go in, and the
    // call reports overflow.
    if (NTSTATUS status = MeasureWithin(destination, characters, used); !NT_SUCCESS(status)) return status;
    if (source == nullptr) return STATUS_INVALID_PARAMETER;
    return CopyInto(destination + used, characters - used, source);
}

}  // namespace

NTSTATUS RtlStringCbPrintfW(PWSTR destination, size_t cbDestination, PCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    // The status is held so that va_end runs before returning, as each va_start requires in the
    // same function.
    const NTSTATUS status = PrintfInto(destination, cbDestination / sizeof(WCHAR), format, args);
    va_end(args);
    return status;
}

NTSTATUS RtlStringCchPrintfW(PWSTR destination, size_t cchDestination, PCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    const NTSTATUS status = PrintfInto(destination, cchDestination, format, args);
    va_end(args);
    return status;
}

NTSTATUS RtlStringCbPrintfA(PSTR destination, size_t cbDestination, PCSTR format, ...) {
    va_list args;
    va_start(args, format);
    const NTSTATUS status = PrintfInto(destination, cbDestination, format, args);
    va_end(args);
    return status;
}

NTSTATUS RtlStringCbCopyW(PWSTR destination, size_t cbDestination, PCWSTR source) {
    // Division rounds down, so a 1-byte buffer counts as zero characters and is rejected.
    const size_t characters = cbDestination / sizeof(WCHAR);
    // CopyInto does no checks of its own, so both pointers and the size are settled here.
    if (NTSTATUS status = ValidateDestination(destination, characters); !NT_SUCCESS(status)) return status;
    if (source == nullptr) return STATUS_INVALID_PARAMETER;
    return CopyInto(destination, characters, source);
}

NTSTATUS RtlStringCbCatW(PWSTR destination, size_t cbDestination, PCWSTR source) {
    return CatInto(destination, cbDestination / sizeof(WCHAR), source);
}

NTSTATUS RtlStringCbCatA(PSTR destination, size_t cbDestination, PCSTR source) {
    return CatInto(destination, cbDestination, source);
}

// `cbMax` must cover the terminator too: "abc" needs at least 8 bytes and yields 6. A `cbMax`
// below 2 fails, as no character can be examined.
NTSTATUS RtlStringCbLengthW(PCWSTR text, size_t cbMax, size_t* cbLength) {
    const size_t maxCharacters = cbMax / sizeof(WCHAR);
    size_t length = 0;
    NTSTATUS status = STATUS_INVALID_PARAMETER;
    if (text != nullptr && maxCharacters <= NTSTRSAFE_MAX_CCH) status = MeasureWithin(text, maxCharacters, length);
    // `length` may hold the limit after a failed measurement, so the status decides what is
    // stored. A null `cbLength` is accepted from callers that want only the check.
    if (cbLength != nullptr) *cbLength = NT_SUCCESS(status) ? length * sizeof(WCHAR) : 0;
    return status;
}
