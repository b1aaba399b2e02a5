// The registry's text file. One key per section, its values one per line:
//
//   orv-registry 1
//
//   [\Registry\Machine\System\CurrentControlSet\Services\Example\Settings]
//   "IniVersion" = REG_BINARY hex: 04 00 00 00
//   "FriendlyName" = REG_SZ text: "Example headset"
//   "Count" = REG_DWORD dword: 0x0000002A
//   "Inputs" = REG_MULTI_SZ multi: "Mic" "Line"
//   "Odd" = 0x0000000B hex: 01 02
//
// The file is UTF-8. Names and texts are written as they are, except that
// '%', '"', control characters and surrogate halves become %XXXX (one UTF-16
// code unit in hexadecimal), so every name and every byte survives and each
// record stays on one line. "text" is the characters before a final
// terminator, "unterminated-text" characters without one, "multi" the
// strings of a list (each terminated, then the list); any other data is
// written as hex. Keys are
// written parent first, subkeys and values in their order of creation, so a
// file that this writer made loads and saves back byte for byte.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/base/text_conversion.h"
#include "platform/kernel/registry_key.h"
#include "platform/kernel/registry_tree.h"

namespace kernel {

namespace {

// Turns a registry tree into its text form and back. Saving walks the keys recursively through
// AppendKey, which picks for each value the most readable form that still gives back the same
// bytes. Loading feeds the text line by line to FileLoader, which builds a separate tree with the
// help of a LineParser for each line and stops at the first fault. LoadText swaps that tree in
// under the tree's lock only when the whole text was accepted, so a bad file leaves the current
// registry as it was. LoadFile and SaveFile add only the disk access.
constexpr std::string_view kFileHeader = "orv-registry 1";

struct TypeName {
    ULONG type;
    std::string_view name;
};
// Both directions read this table: AppendType from number to name, LoadType from name to number. A
// type without a row is written as 0x and eight digits.
constexpr TypeName kTypeNames[] = {
    {REG_NONE, "REG_NONE"},     {REG_SZ, "REG_SZ"},     {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},
};

// '%' is escaped because it starts an escape, '"' because Quoted ends a text at the first one it
// meets. Surrogates are escaped even in valid pairs: U+1F600 becomes %D83D%DE00.
bool NeedsEscape(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == u'%' || unit == u'"' ||
           (unit >= 0xD800 && unit <= 0xDFFF);
}

void AppendEscaped(std::string& out, std::u16string_view text) {
    // Collects a run of plain units so that they are converted together; the run must be flushed
    // before each escape to keep the order.
    std::u16string literal;
    for (char16_t unit : text) {
        if (!NeedsEscape(unit)) {
            literal.push_back(unit);
            continue;
        }
        out += base::Utf16ToUtf8(literal);
        literal.clear();
        // Room for '%', four digits and the terminator; a 16-bit unit never needs more than four
        // digits.
        char escape[6];
        std::snprintf(escape, sizeof(escape), "%%%04X", static_cast<unsigned>(unit));
        out += escape;
    }
    out += base::Utf16ToUtf8(literal);
}

void AppendQuoted(std::string& out, std::u16string_view text) {
    out += '"';
    AppendEscaped(out, text);
    out += '"';
}

// Views the bytes as UTF-16 units without a copy, so the view lives only as long as `data`. The
// division drops an odd last byte; callers check for an even size before they rely on the result.
std::u16string_view Units(const std::vector<std::uint8_t>& data) {
    return {reinterpret_cast<const char16_t*>(data.data()), data.size() / 2};
}

// Empty data has no terminator, so an empty REG_SZ is written as unterminated-text: "" while the
// two bytes 00 00 become text: "". The two stay distinct when loaded again.
bool EndsWithTerminator(const std::vector<std::uint8_t>& data) {
    return data.size() >= 2 && data.size() % 2 == 0 && data[data.size() - 1] == 0 && data[data.size() - 2] == 0;
}

// Strings each followed by a terminator, then the list's own terminator (a
// list of no strings is that terminator alone).
bool IsMultiString(const std::vector<std::uint8_t>& data) {
    const std::u16string_view units = Units(data);
    if (data.size() % 2 != 0 || units.empty() || units.back() != u'\0') return false;
    // Past the single-terminator case, the last two units must both be zero: the end of the last
    // string and the end of the list.
    return units.size() == 1 || units[units.size() - 2] == u'\0';
}

// The form depends on the bytes as well as the type: a REG_DWORD that is not four bytes long, or a
// REG_SZ of odd length, falls through to hex, since the typed forms could not give those bytes
// back.
void AppendData(std::string& out, const RegistryValue& value) {
    const auto& data = value.data;
    const bool text = value.type == REG_SZ || value.type == REG_EXPAND_SZ;
    char number[16];
    if (value.type == REG_DWORD && data.size() == 4) {
        // The first byte is the lowest: 2A 00 00 00 gives 0x0000002A. The top byte is widened to
        // an unsigned type before the shift, so that a value of 0x80 or more does not run into the
        // sign bit of an int.
        std::snprintf(number, sizeof(number), "0x%08X",
                      static_cast<unsigned>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<ULONG>(data[3]) << 24));
        out.append("dword: ").append(number);
    } else if (text && EndsWithTerminator(data)) {
        out += "text: ";
        AppendQuoted(out, Units(data).substr(0, data.size() / 2 - 1));
    } else if (text && data.size() % 2 == 0) {
        out += "unterminated-text: ";
        AppendQuoted(out, Units(data));
    } else if (value.type == REG_MULTI_SZ && IsMultiString(data)) {
        out += "multi:";
        const std::u16string_view units = Units(data);
        if (units.size() == 1) return;  // no strings, only the list's terminator
        // Drops the last string's terminator and the list's. "Mic", 0, "Line", 0, 0 is 10 units;
        // the 8 left hold "Mic", 0, "Line", so a zero is now only a separator.
        std::u16string_view rest = units.substr(0, units.size() - 2);
        for (;;) {
            // find gives npos when no separator is left, and min turns that into the end of the
            // rest, which marks the last string.
            const size_t end = std::min(rest.find(u'\0'), rest.size());
            out += ' ';
            AppendQuoted(out, rest.substr(0, end));
            // Tested after the append, so that an empty last string is written too: two zero units
            // alone give one pair of quotes.
            if (end == rest.size()) break;
            rest.remove_prefix(end + 1);
        }
    } else {
        out += "hex:";
        for (std::uint8_t byte : data) {
            std::snprintf(number, sizeof(number), " %02X", byte);
            out += number;
        }
    }
}

void AppendType(std::string& out, ULONG type) {
    for (const TypeName& row : kTypeNames)
        if (row.type == type) {
            out += row.name;
            return;
        }
    char number[16];
    std::snprintf(number, sizeof(number), "0x%08X", static_cast<unsigned>(type));
    out += number;
}

// `path` is one buffer shared by the whole recursion: each call appends its own name and cuts it
// off again before it returns, so the caller finds its path unchanged. Names are escaped but a
// backslash is not, because a key name never holds one when it comes from a path or from the
// loader.
void AppendKey(std::string& out, const RegistryKey& key, std::string& path) {
    const size_t pathLength = path.size();
    path += '\\';
    AppendEscaped(path, key.name);
    // \Registry itself is written only when it holds values.
    if (key.parent.lock() != nullptr || !key.values.empty()) {
        out.append("\n[").append(path).append("]\n");
        for (const RegistryValue& value : key.values) {
            AppendQuoted(out, value.name);
            out += " = ";
            AppendType(out, value.type);
            out += ' ';
            AppendData(out, value);
            out += '\n';
        }
    }
    for (const RegistryKeyRef& subkey : key.subkeys) AppendKey(out, *subkey, path);
    path.resize(pathLength);
}

// Accepts lower-case digits as well, for files edited by hand; the writer makes upper-case ones.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads one line; every method returns false after recording the first fault.
class LineParser {
public:
    // Keeps a view of the line and a reference to the caller's error text; both must outlive the
    // parser. `position_` never passes the end of the line, which keeps each substr call within
    // range.
    LineParser(std::string_view line, std::string& error) : line_(line), error_(error) {}

    bool AtEnd() const { return position_ == line_.size(); }
    bool Fail(std::string message) {
        error_ = std::move(message);
        return false;
    }
    // Moves on only when the literal matches, so a caller can try one form and then another from
    // the same place, as LoadType does with "0x".
    bool Take(std::string_view literal) {
        if (line_.substr(position_, literal.size()) != literal) return false;
        position_ += literal.size();
        return true;
    }
    bool Expect(std::string_view literal) {
        return Take(literal) || Fail("expected \"" + std::string(literal) + "\"");
    }
    // Reads exactly `digits` digits, the highest first: "2A" gives 2, then 2 * 16 + 10 = 42. More
    // than eight digits would push the first ones out of a 32-bit ULONG.
    bool HexNumber(size_t digits, ULONG& value) {
        value = 0;
        for (size_t i = 0; i < digits; ++i) {
            const int digit = position_ < line_.size() ? HexDigit(line_[position_]) : -1;
            if (digit < 0) return Fail("expected " + std::to_string(digits) + " hexadecimal digits");
            value = value << 4 | static_cast<ULONG>(digit);
            ++position_;
        }
        return true;
    }
    // A word up to the next blank.
    std::string_view Word() {
        const size_t end = std::min(line_.find(' ', position_), line_.size());
        std::string_view word = line_.substr(position_, end - position_);
        position_ = end;
        return word;
    }
    // The first '"' after the opening one ends the text, without a look at what precedes it,
    // because a quote inside a text is always spelled %0022.
    bool Quoted(std::u16string& text) {
        if (!Expect("\"")) return false;
        const size_t end = line_.find('"', position_);
        if (end == std::string_view::npos) return Fail("a quoted text has no closing quote");
        const std::string_view raw = line_.substr(position_, end - position_);
        position_ = end + 1;
        return Decode(raw, text);
    }
    // Turns %XXXX escapes and UTF-8 into UTF-16 units.
    bool Decode(std::string_view raw, std::u16string& text) {
        text.clear();
        size_t start = 0;
        while (start < raw.size()) {
            const size_t escape = std::min(raw.find('%', start), raw.size());
            text += base::Utf8ToUtf16(raw.substr(start, escape - start));
            if (escape == raw.size()) break;
            ULONG unit = 0;
            // A second parser over just the four digits; it shares `error_`, and its message is
            // replaced by the clearer one below.
            LineParser digits(raw.substr(escape + 1, 4), error_);
            if (raw.size() - escape < 5 || !digits.HexNumber(4, unit))
                return Fail("'%' must be followed by four hexadecimal digits");
            text.push_back(static_cast<char16_t>(unit));
            // Past '%' and its four digits.
            start = escape + 5;
        }
        return true;
    }

private:
    std::string_view line_;
    std::string& error_;
    size_t position_ = 0;
};

// Low byte first, the order in which Units reads them on a little-endian host.
void AppendUnits(std::vector<std::uint8_t>& data, std::u16string_view units) {
    for (char16_t unit : units) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
}

// Appends to `data`, which the caller passes in empty. The form word alone decides how the rest is
// read; the value's type is not compared with it, so hex can carry data of any type.
bool ParseData(LineParser& in, std::vector<std::uint8_t>& data) {
    const std::string_view form = in.Word();
    std::u16string text;
    ULONG number = 0;
    if (form == "hex:") {
        // No digits at all is valid and gives a value with empty data, which is how AppendData
        // writes one.
        while (!in.AtEnd()) {
            if (!in.Expect(" ") || !in.HexNumber(2, number)) return false;
            data.push_back(static_cast<std::uint8_t>(number));
        }
        return true;
    }
    if (form == "dword:") {
        if (!in.Expect(" 0x") || !in.HexNumber(8, number)) return false;
        for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<std::uint8_t>(number >> shift));
        return true;
    }
    if (form == "text:" || form == "unterminated-text:") {
        if (!in.Expect(" ") || !in.Quoted(text)) return false;
        AppendUnits(data, text);
        if (form == "text:") AppendUnits(data, std::u16string(1, u'\0'));
        return true;
    }
    if (form == "multi:") {
        // Each string brings its own terminator and the list's follows the loop: "Mic" "Line"
        // gives 4 + 5 + 1 = 10 units. With no strings only the list's terminator is stored.
        while (!in.AtEnd()) {
            if (!in.Expect(" ") || !in.Quoted(text)) return false;
            AppendUnits(data, text);
            AppendUnits(data, std::u16string(1, u'\0'));
        }
        AppendUnits(data, std::u16string(1, u'\0'));
        return true;
    }
    return in.Fail("unknown data form \"" + std::string(form) + "\"");
}

// Builds a tree of its own, starting from a fresh root with its standard keys, and remembers the
// key whose section is being read. It takes no lock, since nobody else can reach the tree until
// TakeRoot hands it over.
class FileLoader {
public:
    FileLoader() : root_(MakeRegistryRoot()) {}

    RegistryLoadResult Load(std::string_view text) {
        size_t lineNumber = 0;
        size_t start = 0;
        while (start < text.size()) {
            // The last line may lack its newline: `end` is then the text's size and `start` passes
            // it, which ends the loop.
            const size_t end = std::min(text.find('\n', start), text.size());
            ++lineNumber;
            if (!LoadLine(text.substr(start, end - start), lineNumber)) return {lineNumber, error_};
            start = end + 1;
        }
        if (lineNumber == 0) return {1, "the file is empty"};
        return {};
    }

    // Leaves the loader without a root, so it is called once, after a Load that succeeded.
    RegistryKeyRef TakeRoot() { return std::move(root_); }

private:
    bool LoadLine(std::string_view line, size_t lineNumber) {
        LineParser in(line, error_);
        // The header is compared exactly, so a carriage return at its end is already refused here.
        if (lineNumber == 1) return line == kFileHeader || in.Fail("the first line must be \"orv-registry 1\"");
        // Converting to UTF-16 and back must give the same bytes; a malformed sequence that the
        // conversion replaced would otherwise change a name or a text without notice.
        if (base::Utf16ToUtf8(base::Utf8ToUtf16(line)) != line) return in.Fail("the line is not valid UTF-8");
        if (line.empty() || line[0] == '#') return true;
        if (line[0] == '[') return LoadKey(line, in);
        if (line[0] == '"') return LoadValue(in);
        return in.Fail("expected a [key], a \"value\" or a # comment");
    }

    bool LoadKey(std::string_view line, LineParser& in) {
        // Also refuses a lone '[', whose last character is not ']', so the line has at least two
        // characters when the brackets are cut off.
        if (line.back() != ']') return in.Fail("a key line must end with ']'");
        std::string_view path = line.substr(1, line.size() - 2);
        std::string rootPrefix(1, '\\');  // built in two steps: GCC 12 misreads operator+ here
        rootPrefix += base::Utf16ToUtf8(kRegistryRootName);
        // The prefix must be followed by a backslash or the end of the path; otherwise
        // \RegistryOther would pass. Its case does not matter.
        if (path.size() < rootPrefix.size() ||
            !RegistryNamesEqual(base::Utf8ToUtf16(path.substr(0, rootPrefix.size())), base::Utf8ToUtf16(rootPrefix)) ||
            (path.size() > rootPrefix.size() && path[rootPrefix.size()] != '\\'))
            return in.Fail("a key path must start with \\Registry");
        const bool atRoot = path.size() == rootPrefix.size();
        path.remove_prefix(atRoot ? path.size() : rootPrefix.size() + 1);
        RegistryKeyRef key = root_;
        std::u16string name;
        // Walks the path below the root and makes the keys that are missing, so a section may name
        // a key whose parents have no section. Depth counts from 1 for a key directly below the
        // root, the same count that CreateKey limits.
        for (size_t start = 0, depth = 1; !atRoot; ++depth) {
            const size_t end = std::min(path.find('\\', start), path.size());
            // The path is split before its parts are decoded, so an escaped backslash (%005C) ends
            // up inside a name and is refused below instead of acting as a separator.
            if (!in.Decode(path.substr(start, end - start), name)) return false;
            if (name.empty() || name.size() > kRegistryMaxKeyNameLength)
                return in.Fail("a key name must have 1 to 255 characters");
            if (name.find(u'\\') != std::u16string::npos) return in.Fail("a key name cannot hold a backslash");
            if (depth > kRegistryMaxDepth) return in.Fail("keys are nested too deeply");
            RegistryKeyRef next = key->FindSubkey(name);
            key = next != nullptr ? next : key->AddSubkey(name);
            if (end == path.size()) break;
            start = end + 1;
        }
        // Only a key's own section line marks it as declared. A key made as a parent, or one the
        // fresh root already has, can still be listed once later. The set compares objects, so two
        // spellings that differ in case count as the same key.
        if (!declared_.insert(key.get()).second) return in.Fail("the key is listed twice");
        current_ = key;
        return true;
    }

    // The value is built on the side and added only after the whole line has parsed. The checks
    // for a free name matter because AddValue relies on them.
    bool LoadValue(LineParser& in) {
        if (current_ == nullptr) return in.Fail("a value comes before any [key]");
        RegistryValue value;
        if (!in.Quoted(value.name)) return false;
        if (value.name.size() > kRegistryMaxValueNameLength) return in.Fail("a value name is too long");
        if (current_->FindValue(value.name) != nullptr) return in.Fail("the value is listed twice in its key");
        if (!in.Expect(" = ") || !LoadType(in, value.type) || !in.Expect(" ") || !ParseData(in, value.data))
            return false;
        if (!in.AtEnd()) return in.Fail("unexpected text after the value");
        current_->AddValue(std::move(value));
        return true;
    }

    bool LoadType(LineParser& in, ULONG& type) {
        // A number is accepted for a type that has a name too; the next save writes the name.
        if (in.Take("0x")) return in.HexNumber(8, type);
        const std::string_view word = in.Word();
        for (const TypeName& row : kTypeNames)
            if (row.name == word) {
                type = row.type;
                return true;
            }
        return in.Fail("unknown value type \"" + std::string(word) + "\"");
    }

    RegistryKeyRef root_;
    RegistryKeyRef current_;
    // Plain pointers suffice: the keys stay alive through `root_` while the file loads, and
    // loading removes none.
    std::set<const RegistryKey*> declared_;
    std::string error_;
};

}  // namespace

// Parses before taking the lock, so other users of the tree wait only for the swap. Loaded keys
// keep a last write time of 0, and injected write failures are not consulted.
RegistryLoadResult RegistryTree::LoadText(std::string_view text) {
    FileLoader loader;
    RegistryLoadResult result = loader.Load(text);
    if (!result.Ok()) return result;
    std::lock_guard guard(lock_);
    // The undo keeps the whole old tree alive, so RollBack can put it back in one step.
    if (marked_) undo_.push_back({.kind = Undo::Kind::Root, .key = root_});
    root_ = loader.TakeRoot();
    // Keys found before the swap no longer belong to the tree, which a changed generation makes
    // visible.
    ++generation_;
    return result;
}

std::string RegistryTree::SaveText() const {
    std::lock_guard guard(lock_);
    std::string out(kFileHeader);
    out += '\n';
    std::string path;
    AppendKey(out, *root_, path);
    return out;
}

RegistryLoadResult RegistryTree::LoadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (!file || !(text << file.rdbuf())) return {0, "cannot read " + path.string()};
    RegistryLoadResult result = LoadText(text.str());
    if (!result.Ok()) result.message = path.string() + ":" + std::to_string(result.line) + ": " + result.message;
    return result;
}

// Writes a neighbouring file and then renames it over the target, so a write that fails midway
// leaves the old file whole. The text is a copy made under the lock, which is no longer held
// during the disk access.
NTSTATUS RegistryTree::SaveFile(const std::filesystem::path& path) const {
    const std::string text = SaveText();
    std::filesystem::path temporary = path;
    temporary += ".saving";
    {
        // The stream's scope ends before the rename, so the file is closed by then; some systems
        // refuse to rename an open file.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file || !file.write(text.data(), static_cast<std::streamsize>(text.size())) || !file.flush())
            return STATUS_UNSUCCESSFUL;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return error ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

}  // namespace kernel
