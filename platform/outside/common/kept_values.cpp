#include "platform/outside/common/kept_values.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>

#include "platform/outside/common/headset_model.h"

namespace outside {

namespace {

constexpr std::string_view kHeader = "orvanta-kept-values 1 ";

std::string Path(const std::string& folder) { return folder + "/" + kKeptValuesFileName; }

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

std::string KeptValuesText(uint64_t fingerprint, const KeptValues& values) {
    std::string text = std::string(kHeader) + Hex16(fingerprint) + "\n";
    for (const auto& [key, value] : values) text += key + "\t" + Escaped(value) + "\n";
    return text;
}

KeptValues ParseKeptValues(std::string_view text, uint64_t fingerprint, CallLog& log) {
    KeptValues values;
    size_t at = 0;
    // The next line without its break; false past the end.
    const auto nextLine = [&text, &at](std::string_view& line) {
        if (at >= text.size()) return false;
        const size_t end = std::min(text.find('\n', at), text.size());
        line = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || line != std::string(kHeader) + Hex16(fingerprint)) {
        log.Add("kept values: kept for another model, none kept");
        return values;
    }
    for (size_t number = 2; nextLine(line); ++number) {
        const size_t tab = line.find('\t');
        std::string value;
        // A key is the library's: no tab (the first one ends it) and no break.
        if (tab == std::string_view::npos || tab == 0 || line.size() > kMaxLineBytes ||
            line.substr(0, tab).find('\r') != std::string_view::npos || !Unescaped(line.substr(tab + 1), value)) {
            log.Add("kept values: line " + std::to_string(number) + " skipped");
            continue;
        }
        if (values.size() >= kMaxKeptValues) {
            log.Add("kept values: more than " + std::to_string(kMaxKeptValues) + " values, the rest skipped");
            break;
        }
        values[std::string(line.substr(0, tab))] = std::move(value);
    }
    return values;
}

KeptValues ReadKeptValues(const std::string& folder, uint64_t fingerprint, CallLog& log) {
    std::ifstream file(Path(folder), std::ios::binary);
    if (!file) return {};
    std::string text;
    char chunk[4096];
    while (file.read(chunk, sizeof(chunk)) || file.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(file.gcount()));
        if (text.size() > kMaxModelBytes) {
            log.Add("kept values: larger than 1 MiB, none kept");
            return {};
        }
    }
    return ParseKeptValues(text, fingerprint, log);
}

bool WriteKeptValues(const std::string& folder, uint64_t fingerprint, const KeptValues& values, CallLog& log) {
    const std::string text = KeptValuesText(fingerprint, values);
    const std::string path = Path(folder);
    const std::string partial = path + ".partial-" + std::to_string(::getpid());
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << text;
        file.flush();
        if (!file) {
            std::remove(partial.c_str());
            log.Add("kept values: cannot write " + path);
            return false;
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        log.Add("kept values: cannot write " + path);
        return false;
    }
    return true;
}

void ForgetKeptValues(const std::string& folder) { std::remove(Path(folder).c_str()); }

}  // namespace outside
