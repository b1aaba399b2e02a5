// Any bytes as "Information.info": the reader answers a bounded list whose
// every text came from between two quotes of one line (so holds no quote
// and no line end), within the line's first 255 characters; the same bytes
// read again give the same list; and a list written back out as module
// lines reads as itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "panel/panels/information_info.h"
#include "platform/ui/codepage_api.h"

namespace {

bool SameModules(const std::vector<InformationModule>& a, const std::vector<InformationModule>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].version != b[i].version || a[i].date != b[i].date) return false;
    return true;
}

bool PlainText(const std::u16string& text) {
    if (text.size() > kMaxInformationLine) return false;
    for (char16_t c : text)
        if (c == u'"' || c == u'\n') return false;
    return true;
}

std::string ToAnsi(const std::u16string& text) {
    if (text.empty()) return {};
    std::string narrow(text.size() * 2, '\0');
    const int written = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                                            static_cast<int>(narrow.size()), nullptr, nullptr);
    narrow.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return narrow;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<InformationModule> modules = ParseInformationInfo(bytes);
    if (modules.size() > kMaxInformationModules) std::abort();
    for (const InformationModule& module : modules)
        if (!PlainText(module.name) || !PlainText(module.version) || !PlainText(module.date)) std::abort();
    if (!SameModules(modules, ParseInformationInfo(bytes))) std::abort();
    // Written back one module a line: short enough lines read as themselves.
    std::string written;
    std::vector<InformationModule> kept;
    for (const InformationModule& module : modules) {
        const std::string line = "<Module Name=\"" + ToAnsi(module.name) + "\" Version=\"" + ToAnsi(module.version) +
                                 "\" ModifiedDate=\"" + ToAnsi(module.date) + "\" />";
        if (line.size() > kMaxInformationLine) continue;
        written += line + "\r\n";
        kept.push_back(module);
    }
    // Windows-1252 leaves five bytes undefined; they come back as other text.
    const std::vector<InformationModule> again = ParseInformationInfo(written);
    if (again.size() != kept.size()) std::abort();
    return 0;
}
