/*
 * Expands printf-style formats for narrow and wide output through one set of templates. FormatInto
 * walks the format: plain characters go straight to a Sink, while a % goes to ParseSpec, whose
 * Spec selects an Emit function that pulls its argument through Args and writes padded text to the
 * Sink. Arguments must be read in format order, since each read moves the shared va_list on.
 * Measure makes this walk with a sink that stores nothing, Bounded makes it with the caller's
 * buffer, and Build does both to size a string exactly.
 */
#include "platform/base/format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/base/text_conversion.h"
#include "platform/base/wide_string.h"

namespace base {

namespace {

// Counts every character and stores those that fit, leaving room for the
// terminator.
template <typename Out>
class Sink {
public:
    // A null buffer with capacity 0 is valid: Put and PutRun then store nothing and the sink only
    // counts, which is how Measure uses it.
    Sink(Out* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
    void Put(Out c) {
        // With capacity 5, indexes 0 to 3 take characters and a fifth is counted but not stored.
        // The test adds to count_ because capacity_ - 1 would wrap around at capacity 0.
        if (count_ + 1 < capacity_) buffer_[count_] = c;
        ++count_;
    }
    void Repeat(Out c, size_t times) {
        for (size_t i = 0; i < times; ++i) Put(c);
    }
    // The same as Put for each, in one copy.
    void PutRun(const Out* text, size_t length) {
        // This test also keeps the subtraction below from wrapping. With capacity 8 and 5
        // characters already counted, room is 2; a longer run is cut there but still counted in
        // full.
        if (count_ + 1 < capacity_) {
            const size_t room = capacity_ - 1 - count_;
            std::memcpy(buffer_ + count_, text, (length < room ? length : room) * sizeof(Out));
        }
        count_ += length;
    }
    void PutAscii(const char* text, size_t length) {
        // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended
        // when Out is wide.
        for (size_t i = 0; i < length; ++i) Put(static_cast<Out>(static_cast<unsigned char>(text[i])));
    }
    size_t Count() const { return count_; }
    // Terminates the buffer and reports the length without the terminator. With capacity 5, a
    // count of 4 is Ok with 4 written; a count of 7 is Truncated, also with 4 written.
    FormatResult Finish() {
        if (capacity_ == 0) return {FormatStatus::InvalidCapacity, 0};
        const size_t written = count_ < capacity_ ? count_ : capacity_ - 1;
        buffer_[written] = Out{};
        return {written == count_ ? FormatStatus::Ok : FormatStatus::Truncated, written};
    }

private:
    Out* buffer_;
    // In elements of Out, not bytes, with the terminator's place included.
    size_t capacity_;
    // Characters produced so far, stored or not. It may pass capacity_, and that is how Finish
    // detects truncation.
    size_t count_ = 0;
};

// The argument's size as the length modifier gives it, whatever the host's own types are. The
// integer conversions read Long32 as an int, so a 64-bit value needs ll, j, I64 or a pointer-sized
// modifier.
enum class ArgSize { Default, Char, Short, Long32, Long64, PointerSized, Narrow, Wide, LongDouble };

struct Spec {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    // Never negative once ParseSpec is done. Pad and EmitInteger cast it to size_t, where a
    // negative width would turn into an enormous one.
    int width = 0;
    int precision = -1;  // -1: none given
    ArgSize size = ArgSize::Default;
    char conversion = 0;
};

// va_list is an array type on x86-64, so it travels by pointer.
class Args {
public:
    explicit Args(va_list* list) : list_(list) {}
    // Variadic arguments narrower than int arrive promoted to int, and a float arrives as a
    // double, so no smaller readers are needed; the Emit functions narrow the value afterwards.
    int Int() { return va_arg(*list_, int); }
    long long LongLong() { return va_arg(*list_, long long); }
    double Double() { return va_arg(*list_, double); }
    const void* Pointer() { return va_arg(*list_, const void*); }

private:
    va_list* list_;
};

// Reads flags, width, precision, size and conversion letter, in that order. On success p is left
// on the conversion letter and the caller steps over it. Values for * are taken from args here,
// before the argument that is to be converted.
template <typename In>
bool ParseSpec(const In*& p, Spec& spec, Args& args) {
    // Inside the switch, continue goes on to the next flag, and any other character reaches the
    // break that ends the loop. Flags may come in any order or repeat. In "%05d" the 0 is taken
    // here as a flag, so the width read next is 5.
    for (;; ++p) {
        switch (*p) {
            case '-': spec.left = true; continue;
            case '+': spec.plus = true; continue;
            case ' ': spec.space = true; continue;
            case '#': spec.alternate = true; continue;
            case '0': spec.zero = true; continue;
            default: break;
        }
        break;
    }
    // Yields 0 when there are no digits. Capping at the int maximum after each digit keeps a long
    // row of digits from overflowing value.
    auto readNumber = [&p]() {
        long long value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
            ++p;
        }
        return static_cast<int>(value);
    };
    if (*p == '*') {
        ++p;
        spec.width = args.Int();
        if (spec.width < 0) {  // a negative width means left-justified
            spec.left = true;
            // The smallest int has no positive counterpart, so negating it would overflow; it
            // becomes the largest width instead.
            spec.width = spec.width == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max()
                                                                       : -spec.width;
        }
    } else {
        spec.width = readNumber();
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            ++p;
            spec.precision = args.Int();
            // A negative precision from * counts as none given, so the conversion's default
            // applies.
            if (spec.precision < 0) spec.precision = -1;
        } else {
            // A lone '.' gives precision 0, which differs from none: "%.d" prints nothing for the
            // value 0.
            spec.precision = readNumber();
        }
    }
    switch (*p) {
        case 'h':
            ++p;
            spec.size = ArgSize::Short;
            if (*p == 'h') {
                ++p;
                spec.size = ArgSize::Char;
            }
            break;
        case 'l':
            ++p;
            spec.size = ArgSize::Long32;
            if (*p == 'l') {
                ++p;
                spec.size = ArgSize::Long64;
            }
            break;
        case 'w': ++p; spec.size = ArgSize::Wide; break;
        case 'L': ++p; spec.size = ArgSize::LongDouble; break;
        case 'z': case 't': ++p; spec.size = ArgSize::PointerSized; break;
        case 'j': ++p; spec.size = ArgSize::Long64; break;
        case 'I':
            ++p;
            if (p[0] == '6' && p[1] == '4') {
                p += 2;
                spec.size = ArgSize::Long64;
            } else if (p[0] == '3' && p[1] == '2') {
                p += 2;
                spec.size = ArgSize::Long32;
            } else {
                spec.size = ArgSize::PointerSized;
            }
            break;
        default: break;
    }
    // When the format ends inside a specification, p stays on the terminator, so the caller's loop
    // ends there.
    if (*p == 0 || *p > 0x7F) return false;
    spec.conversion = static_cast<char>(*p);
    return true;
}

// Called both before and after the body with the same bodyLength; spec.left lets exactly one of
// the two calls write spaces. A body as wide as the field or wider is left whole.
template <typename Out>
void Pad(Sink<Out>& sink, const Spec& spec, size_t bodyLength, bool before) {
    const size_t width = static_cast<size_t>(spec.width);
    if (bodyLength >= width || spec.left == before) return;
    sink.Repeat(Out(' '), width - bodyLength);
}

// Integers: sign or prefix, zeros from precision or the 0 flag, digits.
template <typename Out>
void EmitInteger(Sink<Out>& sink, const Spec& spec, unsigned long long magnitude, bool negative) {
    // The caller passes the sign apart from the magnitude; negative has an effect only for d and
    // i.
    const char c = spec.conversion;
    const unsigned base = (c == 'o') ? 8 : (c == 'x' || c == 'X' || c == 'p') ? 16 : 10;
    const char* digitSet = (c == 'x') ? "0123456789abcdef" : "0123456789ABCDEF";
    // Digits are produced lowest first and written out in reverse below. The longest case, 64 bits
    // in octal, takes 22. A magnitude of 0 produces none, and its "0" comes from minimumDigits.
    char digits[32];
    size_t count = 0;
    for (unsigned long long v = magnitude; v != 0; v /= base) digits[count++] = digitSet[v % base];

    // Two places are enough: a sign needs base 10 and 0x needs base 16, so they never meet.
    char prefix[2];
    size_t prefixLength = 0;
    const bool isSigned = (c == 'd' || c == 'i');
    if (isSigned && negative) prefix[prefixLength++] = '-';
    else if (isSigned && spec.plus) prefix[prefixLength++] = '+';
    else if (isSigned && spec.space) prefix[prefixLength++] = ' ';
    if (spec.alternate && magnitude != 0 && base == 16 && c != 'p') {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = c;
    }

    size_t minimumDigits = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : 1;
    // A pointer is shown at full width, two hex digits for each byte, and without a 0x prefix.
    if (c == 'p') minimumDigits = sizeof(void*) * 2;
    // For octal, # means a leading zero, added only if precision does not already supply one: 8
    // has the digits "10", so minimumDigits becomes 3 and "010" is printed.
    if (spec.alternate && base == 8 && count >= minimumDigits) minimumDigits = count + 1;
    size_t zeros = minimumDigits > count ? minimumDigits - count : 0;
    // Zero fill goes between prefix and digits, and gives way to left alignment or an explicit
    // precision. "%06d" of -42 uses 3 places, adds 3 zeros and prints "-00042"; "%08.3d" of 5
    // prints five spaces and "005".
    if (spec.zero && !spec.left && spec.precision < 0) {
        const size_t used = prefixLength + count + zeros;
        if (used < static_cast<size_t>(spec.width)) zeros += static_cast<size_t>(spec.width) - used;
    }
    const size_t bodyLength = prefixLength + zeros + count;
    Pad(sink, spec, bodyLength, true);
    sink.PutAscii(prefix, prefixLength);
    sink.Repeat(Out('0'), zeros);
    while (count > 0) sink.Put(static_cast<Out>(digits[--count]));
    Pad(sink, spec, bodyLength, false);
}

// The cast for each size drops the bits above it and restores the sign: "%hhd" of 300 prints 44.
template <typename Out>
void EmitSigned(Sink<Out>& sink, const Spec& spec, Args& args) {
    long long value;
    switch (spec.size) {
        case ArgSize::Char: value = static_cast<signed char>(args.Int()); break;
        case ArgSize::Short: value = static_cast<short>(args.Int()); break;
        case ArgSize::Long64: value = args.LongLong(); break;
        case ArgSize::PointerSized: value = static_cast<intptr_t>(args.LongLong()); break;
        default: value = args.Int(); break;
    }
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive value
    // does not fit the signed type.
    const unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    EmitInteger(sink, spec, magnitude, value < 0);
}

template <typename Out>
void EmitUnsigned(Sink<Out>& sink, const Spec& spec, Args& args) {
    unsigned long long value;
    switch (spec.size) {
        case ArgSize::Char: value = static_cast<unsigned char>(args.Int()); break;
        case ArgSize::Short: value = static_cast<unsigned short>(args.Int()); break;
        case ArgSize::Long64: value = static_cast<unsigned long long>(args.LongLong()); break;
        case ArgSize::PointerSized: value = static_cast<uintptr_t>(args.LongLong()); break;
        // Going through unsigned first keeps the sign from spreading into the upper 32 bits: "%u"
        // of -1 prints 4294967295.
        default: value = static_cast<unsigned>(args.Int()); break;
    }
    EmitInteger(sink, spec, value, false);
}

// Rebuilds the specification as a narrow format and leaves the digits, sign and padding to
// snprintf, so Pad is not used here. Width and precision travel as * arguments, which keeps the
// rebuilt format at 11 characters or fewer with its terminator.
template <typename Out>
void EmitFloat(Sink<Out>& sink, const Spec& spec, Args& args) {
    const double value = args.Double();
    char format[32];
    size_t f = 0;
    format[f++] = '%';
    if (spec.left) format[f++] = '-';
    if (spec.plus) format[f++] = '+';
    if (spec.space) format[f++] = ' ';
    if (spec.alternate) format[f++] = '#';
    if (spec.zero) format[f++] = '0';
    format[f++] = '*';
    format[f++] = '.';
    format[f++] = '*';
    format[f++] = spec.conversion;
    format[f] = 0;
    const int precision = spec.precision < 0 ? 6 : spec.precision;
    char small[128];
    // The argument was read once into value, so the second snprintf call can repeat the
    // conversion. The returned length excludes the terminator: 127 still fits small, 128 needs the
    // vector.
    const int needed = std::snprintf(small, sizeof(small), format, spec.width, precision, value);
    if (needed < 0) return;
    if (static_cast<size_t>(needed) < sizeof(small)) {
        sink.PutAscii(small, static_cast<size_t>(needed));
        return;
    }
    std::vector<char> large(static_cast<size_t>(needed) + 1);
    std::snprintf(large.data(), large.size(), format, spec.width, precision, value);
    sink.PutAscii(large.data(), static_cast<size_t>(needed));
}

// Puts the characters of a narrow (ANSI) or wide argument into the output
// width, converting through the ANSI code page where widths differ; stops
// after `limit` output characters. Returns how many it produced.
template <typename Out, typename Emit>
size_t WalkText(const char* narrow, const WCHAR* wide, size_t length, size_t limit, Emit emit) {
    size_t produced = 0;
    if (narrow != nullptr) {
        for (size_t i = 0; i < length && produced < limit; ++i, ++produced) {
            if constexpr (sizeof(Out) == 1) emit(static_cast<Out>(narrow[i]));
            else emit(static_cast<Out>(AnsiCharToWide(narrow[i])));
        }
        return produced;
    }
    std::u16string_view view(wide, length);
    // NextCodePoint moves i on itself, so the loop header steps only produced. The limit therefore
    // counts output characters, not input units.
    for (size_t i = 0; i < length && produced < limit; ++produced) {
        if constexpr (sizeof(Out) == 1) {
            emit(static_cast<Out>(WideCharToAnsi(NextCodePoint(view, i))));
        } else {
            emit(static_cast<Out>(wide[i++]));
        }
    }
    return produced;
}

// The argument when it has the output's width, else null.
template <typename Out>
const Out* SameWidth(const char* narrow, const WCHAR* wide) {
    if constexpr (sizeof(Out) == 1) return narrow;
    else return wide;
}

// Takes exactly one non-null pointer, narrow or wide, and length in that pointer's own units.
// Precision caps the characters put out, and width is padded around what remains.
template <typename Out>
void EmitText(Sink<Out>& sink, const Spec& spec, const char* narrow, const WCHAR* wide, size_t length) {
    const size_t limit = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
    // Text of the output's width needs no conversion: one run, where a name
    // or path argument would cost two walks a character at a time.
    if (const Out* same = SameWidth<Out>(narrow, wide)) {
        const size_t bodyLength = length < limit ? length : limit;
        Pad(sink, spec, bodyLength, true);
        sink.PutRun(same, bodyLength);
        Pad(sink, spec, bodyLength, false);
        return;
    }
    // The converted length can differ from the input length, so a first walk with an empty emit
    // measures it for the padding and a second, identical walk writes.
    const size_t bodyLength = WalkText<Out>(narrow, wide, length, limit, [](Out) {});
    Pad(sink, spec, bodyLength, true);
    WalkText<Out>(narrow, wide, length, limit, [&sink](Out c) { sink.Put(c); });
    Pad(sink, spec, bodyLength, false);
}

// Which width a %s, %c or %Z argument has: the format's own for the lower-case
// letter, the other for the upper-case one, unless h or w/l say.
template <typename In>
bool ArgumentIsWide(const Spec& spec) {
    if (spec.size == ArgSize::Short) return false;
    if (spec.size == ArgSize::Wide || spec.size == ArgSize::Long32) return true;
    // In a narrow format, %S gives lower = false and a size test of false; the two are equal, so
    // the argument is wide. In a wide format the same letter means narrow.
    const bool lower = spec.conversion == 's' || spec.conversion == 'c';
    return lower == (sizeof(In) == 2);
}

template <typename Out>
void EmitString(Sink<Out>& sink, const Spec& spec, Args& args) {
    static const char kNull[] = "(null)";
    const void* pointer = args.Pointer();
    const bool wide = ArgumentIsWide<Out>(spec);
    // The text is narrow for both output widths; wide output converts it in EmitText. Precision
    // applies here too, so "%.3s" of a null pointer prints "(nu".
    if (pointer == nullptr) return EmitText(sink, spec, kNull, nullptr, sizeof(kNull) - 1);
    if (wide) {
        const auto* text = static_cast<const WCHAR*>(pointer);
        const size_t limit = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
        return EmitText(sink, spec, nullptr, text, WideLength(text, limit));
    }
    const auto* text = static_cast<const char*>(pointer);
    size_t length = 0;
    // The limit is tested before the character is read, so "%.*s" can print a buffer that has no
    // terminator, provided it holds at least that many characters.
    const size_t limit = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
    while (length < limit && text[length] != 0) ++length;
    EmitText(sink, spec, text, nullptr, length);
}

// Prints a counted string by its stored length, so no terminator is looked for and embedded NULs
// are kept. ArgumentIsWide is not consulted: only the w modifier selects UNICODE_STRING, and
// anything else is read as ANSI_STRING.
template <typename Out>
void EmitCountedString(Sink<Out>& sink, const Spec& spec, Args& args) {
    static const char kNull[] = "(null)";
    const void* pointer = args.Pointer();
    if (spec.size == ArgSize::Wide) {
        const auto* counted = static_cast<const UNICODE_STRING*>(pointer);
        if (counted == nullptr || counted->Buffer == nullptr)
            return EmitText(sink, spec, kNull, nullptr, sizeof(kNull) - 1);
        // Length is in bytes, so a Length of 10 is 5 characters.
        return EmitText(sink, spec, nullptr, counted->Buffer, counted->Length / sizeof(WCHAR));
    }
    const auto* counted = static_cast<const ANSI_STRING*>(pointer);
    if (counted == nullptr || counted->Buffer == nullptr)
        return EmitText(sink, spec, kNull, nullptr, sizeof(kNull) - 1);
    EmitText(sink, spec, counted->Buffer, nullptr, counted->Length);
}

// Passes the character on as a run of length 1, so a NUL character is written like any other
// instead of ending the text.
template <typename Out>
void EmitChar(Sink<Out>& sink, const Spec& spec, Args& args) {
    const int value = args.Int();
    if (ArgumentIsWide<Out>(spec)) {
        const WCHAR c = static_cast<WCHAR>(value);
        return EmitText(sink, spec, nullptr, &c, 1);
    }
    const char c = static_cast<char>(value);
    EmitText(sink, spec, &c, nullptr, 1);
}

// Advances the va_list it is given, so callers pass a copy. It writes no terminator; Bounded adds
// that through Finish.
template <typename Out>
void FormatInto(Sink<Out>& sink, const Out* format, va_list* list) {
    Args args(list);
    const Out* p = format;
    while (*p != 0) {
        if (*p != '%') {
            sink.Put(*p++);
            continue;
        }
        // Remembers the % so that a specification that cannot be carried out can be printed just
        // as it was written.
        const Out* start = p++;
        if (*p == '%') {
            sink.Put(*p++);
            continue;
        }
        Spec spec;
        if (!ParseSpec(p, spec, args)) {  // cut short: the rest is text
            while (start != p) sink.Put(*start++);
            continue;
        }
        ++p;
        switch (spec.conversion) {
            case 'd': case 'i': EmitSigned(sink, spec, args); break;
            case 'u': case 'o': case 'x': case 'X': EmitUnsigned(sink, spec, args); break;
            case 'p': {
                Spec pointerSpec = spec;
                // Precision is dropped for pointers, since a given one would switch off the zero
                // flag's fill in EmitInteger.
                pointerSpec.precision = -1;
                EmitInteger(sink, pointerSpec, reinterpret_cast<uintptr_t>(args.Pointer()), false);
                break;
            }
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
                EmitFloat(sink, spec, args);
                break;
            case 's': case 'S': EmitString(sink, spec, args); break;
            case 'c': case 'C': EmitChar(sink, spec, args); break;
            case 'Z': EmitCountedString(sink, spec, args); break;
            // p is already past the letter, so the whole specification is copied. No argument is
            // taken for the conversion itself, though values for * have been used up.
            default:  // %n and unknown conversions are printed, not performed
                while (start != p) sink.Put(*start++);
                break;
        }
    }
}

// Returns the full length without the terminator.
template <typename Out>
size_t Measure(const Out* format, va_list args) {
    Sink<Out> sink(nullptr, 0);
    va_list copy;
    // Copying leaves the caller's args unread, so Build can walk them again. It also gives a real
    // va_list object to point at: where va_list is an array type, the parameter args has decayed
    // to a pointer and &args would have the wrong type.
    va_copy(copy, args);
    FormatInto(sink, format, &copy);
    va_end(copy);
    return sink.Count();
}

// Capacity 0 is refused before any argument is read or the buffer touched. Otherwise the buffer
// ends up terminated, even when the text was cut.
template <typename Out>
FormatResult Bounded(Out* buffer, size_t capacity, const Out* format, va_list args) {
    if (capacity == 0) return {FormatStatus::InvalidCapacity, 0};
    Sink<Out> sink(buffer, capacity);
    va_list copy;
    va_copy(copy, args);
    FormatInto(sink, format, &copy);
    va_end(copy);
    return sink.Finish();
}

// "%d items" with 12 measures 8, so the string has 8 characters and the second pass gets capacity
// 9; its terminator lands on the string's own. Both passes must see the same arguments, or the
// text would not match the measured size.
template <typename Out>
std::basic_string<Out> Build(const Out* format, va_list args) {
    std::basic_string<Out> out(Measure(format, args), Out{});
    Bounded(out.data(), out.size() + 1, format, args);
    return out;
}

}  // namespace

size_t MeasureFormatV(const char* format, va_list args) { return Measure(format, args); }
size_t MeasureFormatV(const WCHAR* format, va_list args) { return Measure(format, args); }

FormatResult FormatBoundedV(char* buffer, size_t capacity, const char* format, va_list args) {
    return Bounded(buffer, capacity, format, args);
}
FormatResult FormatBoundedV(WCHAR* buffer, size_t capacity, const WCHAR* format, va_list args) {
    return Bounded(buffer, capacity, format, args);
}

std::string FormatStringV(const char* format, va_list args) { return Build(format, args); }
std::u16string FormatStringV(const WCHAR* format, va_list args) { return Build(format, args); }

// Expects the enclosing function's last named parameter to be called format. The call is evaluated
// into result before va_end, because args may not be used after it, and auto lets one macro serve
// lengths, FormatResult and strings.
#define ORV_FORWARD_VARIADIC(call)   \
    va_list args;                    \
    va_start(args, format);          \
    auto result = call;              \
    va_end(args);                    \
    return result

size_t MeasureFormat(const char* format, ...) { ORV_FORWARD_VARIADIC(MeasureFormatV(format, args)); }
size_t MeasureFormat(const WCHAR* format, ...) { ORV_FORWARD_VARIADIC(MeasureFormatV(format, args)); }
FormatResult FormatBounded(char* buffer, size_t capacity, const char* format, ...) {
    ORV_FORWARD_VARIADIC(FormatBoundedV(buffer, capacity, format, args));
}
FormatResult FormatBounded(WCHAR* buffer, size_t capacity, const WCHAR* format, ...) {
    ORV_FORWARD_VARIADIC(FormatBoundedV(buffer, capacity, format, args));
}
std::string FormatString(const char* format, ...) { ORV_FORWARD_VARIADIC(FormatStringV(format, args)); }
std::u16string FormatString(const WCHAR* format, ...) { ORV_FORWARD_VARIADIC(FormatStringV(format, args)); }

}  // namespace base
