#include "platform/outside/common/kept_values.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

namespace outside {

namespace {

constexpr std::string_view kHeader = "orvanta-kept-values 1 ";

std::string Path(const std::string& folder) { return folder + "/" + kKeptValuesFileName; }

// The limits as both the reader and the writer apply them.
bool KeyReads(std::string_view key) { return !key.empty() && key.find_first_of("\t\r\n") == std::string_view::npos; }
bool LineFits(size_t bytes) { return bytes <= kMaxKeptLineBytes; }
bool FileFits(size_t bytes) { return bytes <= kMaxKeptFileBytes; }
bool CountFits(size_t values) { return values <= kMaxKeptValues; }

std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '%': out += "%25"; break;
        case '\t': out += "%09"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        default: out += c;
        }
    }
    return out;
}

// The text of an escaped one, or false for a '%' that is no escape.
bool Unescaped(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        if (i + 3 > text.size()) return false;
        const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (ec != std::errc() || end != text.data() + i + 3) return false;
        out += static_cast<char>(value);
        i += 2;
    }
    return true;
}

std::string Hex16(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

uint64_t ModelFingerprint(std::string_view modelText) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : modelText) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

KeptWrite KeptValuesText(uint64_t fingerprint, const KeptValues& values, std::string& text) {
    text.clear();
    if (!CountFits(values.size())) return KeptWrite::TooManyValues;
    std::string out = std::string(kHeader) + Hex16(fingerprint) + "\n";
    for (const auto& [key, value] : values) {
        if (!KeyReads(key)) return KeptWrite::BadKey;
        const size_t start = out.size();
        out += key + "\t" + Escaped(value);
        if (!LineFits(out.size() - start)) return KeptWrite::LineTooLong;
        out += '\n';
        if (!FileFits(out.size())) return KeptWrite::FileTooLarge;
    }
    text = std::move(out);
    return KeptWrite::Written;
}

namespace {

// What a kept file's text reads as, whichever model it was kept for.
struct KeptReading {
    std::optional<uint64_t> model;  // the model its first line names; none when that is no kept file's
    KeptValues values;
    std::vector<size_t> skippedLines;
    bool pastCount = false;  // values past kMaxKeptValues left unread
    // The writer ends every line with its break, the last one too: a last
    // line without one was cut short (inside a value, a key or the first
    // line) and is not taken. Its number; 0 when the file ends whole.
    size_t cutLine = 0;
};

KeptReading ReadKeptText(std::string_view text) {
    KeptReading reading;
    size_t at = 0;
    // The next line without its break; false past the end, and for a last
    // line that has no break (told in `cut`).
    bool cut = false;
    const auto nextLine = [&text, &at, &cut](std::string_view& line) {
        if (at >= text.size()) return false;
        const size_t end = text.find('\n', at);
        cut = end == std::string_view::npos;
        if (cut) return false;
        line = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string_view line;
    if (!nextLine(line)) {
        // A first line without its break: a kept file's, cut short, or none.
        if (!cut || !text.starts_with(kHeader)) return reading;
        line = text;
    }
    if (!line.starts_with(kHeader)) return reading;
    const std::string_view hex = line.substr(kHeader.size());
    uint64_t model = 0;
    const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), model, 16);
    if (ec != std::errc() || end != hex.data() + hex.size() || hex != Hex16(model)) return reading;
    reading.model = model;
    if (cut) {
        reading.cutLine = 1;
        return reading;
    }
    size_t number = 2;
    for (; nextLine(line); ++number) {
        const size_t tab = line.find('\t');
        std::string value;
        // A key is the library's: no tab (the first one ends it) and no break.
        if (tab == std::string_view::npos || !KeyReads(line.substr(0, tab)) || !LineFits(line.size()) ||
            !Unescaped(line.substr(tab + 1), value)) {
            reading.skippedLines.push_back(number);
            continue;
        }
        if (!CountFits(reading.values.size() + 1)) {
            reading.pastCount = true;
            break;
        }
        reading.values[std::string(line.substr(0, tab))] = std::move(value);
    }
    if (cut && !reading.pastCount) reading.cutLine = number;
    return reading;
}

}  // namespace

KeptValues ParseKeptValues(std::string_view text, uint64_t fingerprint, CallLog& log) {
    KeptReading reading = ReadKeptText(text);
    if (reading.model != fingerprint) {
        log.Add(reading.model ? "kept values: kept for another model, none kept"
                              : "kept values: no kept values' first line, none kept");
        return {};
    }
    for (const size_t number : reading.skippedLines) log.Add("kept values: line " + std::to_string(number) + " skipped");
    if (reading.cutLine != 0)
        log.Add("kept values: line " + std::to_string(reading.cutLine) + " cut short (no line break), skipped");
    if (reading.pastCount)
        log.Add("kept values: more than " + std::to_string(kMaxKeptValues) + " values, the rest skipped");
    return std::move(reading.values);
}

namespace {

constexpr std::string_view kPartialMark = ".partial-";

bool SameFile(int descriptor, const std::string& path) {
    struct stat held {}, named {};
    return ::fstat(descriptor, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Removes the partial files beside the kept one that no writer holds: a
// writer holds its own under the lock until it is renamed, whichever
// process or library (of this process too) it belongs to.
void RemoveEndedPartials(const std::string& folder, CallLog& log) {
    const std::string prefix = std::string(kKeptValuesFileName) + std::string(kPartialMark);
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator at(folder, error), end; !error && at != end; at.increment(error)) {
        std::string name = at->path().filename().string();
        if (name.starts_with(prefix)) names.push_back(std::move(name));
    }
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (descriptor < 0) continue;
        // Held by a writer: the lock is refused. Taken: the name must still
        // be the file locked (a writer may have renamed it meanwhile).
        struct stat held {};
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && ::fstat(descriptor, &held) == 0 && S_ISREG(held.st_mode) &&
            SameFile(descriptor, path) && ::unlink(path.c_str()) == 0)
            log.Add("kept values: " + name + " left by a write that ended, removed");
        ::close(descriptor);
    }
}

// A new partial file beside `path`, created and locked; -1 when none can be.
int CreatePartial(const std::string& path, std::string& partial) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        partial = path + std::string(kPartialMark) + std::to_string(::getpid()) + "-XXXXXX";
        const int descriptor = ::mkostemp(partial.data(), O_CLOEXEC);
        if (descriptor < 0) return -1;
        // Another library's clean-up may have taken it between its creation
        // and the lock: it is then gone, and another is made.
        if (::flock(descriptor, LOCK_EX) == 0 && SameFile(descriptor, partial)) {
            ::fchmod(descriptor, 0644);
            return descriptor;
        }
        if (SameFile(descriptor, partial)) ::unlink(partial.c_str());
        ::close(descriptor);
    }
    return -1;
}

bool WriteWhole(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

struct RefusalRow {
    KeptWrite result;
    const char* logged;
};
constexpr RefusalRow kRefusals[] = {
    {KeptWrite::BadKey, "a key with no text, a tab or a line break"},
    {KeptWrite::LineTooLong, "a line past 4 KiB"},
    {KeptWrite::FileTooLarge, "a file past 1 MiB"},
    {KeptWrite::TooManyValues, "more than 8192 values"},
};

}  // namespace

namespace {

enum class KeptFile { None, Read, TooLarge, Unreadable };

// The kept file's text, read no further than the reader takes.
KeptFile ReadKeptFile(const std::string& folder, std::string& text) {
    std::error_code failed;
    const std::filesystem::file_status status = std::filesystem::status(Path(folder), failed);
    if (!std::filesystem::exists(status)) return KeptFile::None;
    if (!std::filesystem::is_regular_file(status)) return KeptFile::Unreadable;
    std::ifstream file(Path(folder), std::ios::binary);
    if (!file) return KeptFile::Unreadable;
    char chunk[4096];
    while (file.read(chunk, sizeof(chunk)) || file.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(file.gcount()));
        if (!FileFits(text.size())) return KeptFile::TooLarge;
    }
    return file.bad() ? KeptFile::Unreadable : KeptFile::Read;
}

}  // namespace

KeptValues ReadKeptValues(const std::string& folder, uint64_t fingerprint, CallLog& log) {
    RemoveEndedPartials(folder, log);
    std::string text;
    switch (ReadKeptFile(folder, text)) {
        case KeptFile::None: return {};
        case KeptFile::Unreadable: log.Add("kept values: cannot read " + Path(folder) + ", none kept"); return {};
        case KeptFile::TooLarge: log.Add("kept values: larger than 1 MiB, none kept"); return {};
        case KeptFile::Read: break;
    }
    return ParseKeptValues(text, fingerprint, log);
}

std::string KeptValuesFault(const std::string& folder) {
    std::string text;
    switch (ReadKeptFile(folder, text)) {
        case KeptFile::None: return {};
        case KeptFile::Unreadable: return "cannot be read";
        case KeptFile::TooLarge: return "larger than 1 MiB";
        case KeptFile::Read: break;
    }
    const KeptReading reading = ReadKeptText(text);
    if (!reading.model) return "its first line is not \"" + std::string(kHeader) + "<model>\"";
    std::string fault;
    if (!reading.skippedLines.empty()) {
        fault = "line " + std::to_string(reading.skippedLines.front()) + " does not read";
        if (reading.skippedLines.size() > 1)
            fault += " (and " + std::to_string(reading.skippedLines.size() - 1) + " more)";
    }
    if (reading.pastCount)
        fault += (fault.empty() ? "" : "; ") + std::string("more than ") + std::to_string(kMaxKeptValues) + " values";
    if (reading.cutLine != 0)
        fault = "it ends inside line " + std::to_string(reading.cutLine) + " (cut short: no line break after it)" +
                (fault.empty() ? "" : "; " + fault);
    return fault;
}

KeptWrite WriteKeptValues(const std::string& folder, uint64_t fingerprint, const KeptValues& values, CallLog& log) {
    std::string text;
    const KeptWrite refused = KeptValuesText(fingerprint, values, text);
    for (const RefusalRow& row : kRefusals)
        if (row.result == refused) log.Add(std::string("kept values: not kept, ") + row.logged + " would not read back");
    if (refused != KeptWrite::Written) return refused;
    RemoveEndedPartials(folder, log);
    const std::string path = Path(folder);
    std::string partial;
    const int descriptor = CreatePartial(path, partial);
    const bool written = descriptor >= 0 && WriteWhole(descriptor, text) && std::rename(partial.c_str(), path.c_str()) == 0;
    if (!written && descriptor >= 0) ::unlink(partial.c_str());
    // The lock goes with the descriptor, after the rename.
    if (descriptor >= 0) ::close(descriptor);
    if (written) return KeptWrite::Written;
    log.Add("kept values: cannot write " + path);
    return KeptWrite::NotWritten;
}

void ForgetKeptValues(const std::string& folder) { std::remove(Path(folder).c_str()); }

}  // namespace outside
