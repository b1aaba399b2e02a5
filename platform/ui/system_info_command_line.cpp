#include "platform/ui/system_info_command_line.h"

#include "platform/ui/process.h"

#include <cstring>
#include <vector>

namespace {

bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t'; }

// The program name: up to the first blank, or a quoted run, without escapes.
size_t ReadProgramName(std::u16string_view line, std::u16string& out) {
    size_t at = 0;
    if (!line.empty() && line[0] == u'"') {
        const size_t end = line.find(u'"', 1);
        out = line.substr(1, end == std::u16string_view::npos ? std::u16string_view::npos : end - 1);
        at = end == std::u16string_view::npos ? line.size() : end + 1;
    } else {
        while (at < line.size() && !IsBlank(line[at])) ++at;
        out = line.substr(0, at);
    }
    return at;
}

// One argument from `at`: 2n backslashes and a quote give n backslashes and
// toggle quoting, 2n+1 give n and a literal quote; inside quotes "" is one quote.
size_t ReadArgument(std::u16string_view line, size_t at, std::u16string& out) {
    bool quoted = false;
    while (at < line.size() && (quoted || !IsBlank(line[at]))) {
        size_t slashes = 0;
        while (at < line.size() && line[at] == u'\\') {
            ++slashes;
            ++at;
        }
        if (at < line.size() && line[at] == u'"') {
            out.append(slashes / 2, u'\\');
            if (slashes % 2 == 1) {
                out.push_back(u'"');
            } else if (quoted && at + 1 < line.size() && line[at + 1] == u'"') {
                out.push_back(u'"');
                ++at;
            } else {
                quoted = !quoted;
            }
            ++at;
            continue;
        }
        out.append(slashes, u'\\');
        if (at < line.size() && (quoted || !IsBlank(line[at]))) out.push_back(line[at++]);
    }
    return at;
}

}  // namespace

LPWSTR GetCommandLineW() { return ui::CurrentProcess().CommandLine(); }

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count) {
    if (commandLine == nullptr || count == nullptr) return nullptr;
    const std::u16string_view line(commandLine);
    std::vector<std::u16string> arguments(1);
    size_t at = ReadProgramName(line, arguments[0]);
    for (;;) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        if (at >= line.size()) break;
        arguments.emplace_back();
        at = ReadArgument(line, at, arguments.back());
    }
    // One block: the pointer array, then the terminated texts.
    size_t bytes = (arguments.size() + 1) * sizeof(LPWSTR);
    for (const auto& argument : arguments) bytes += (argument.size() + 1) * sizeof(WCHAR);
    auto* block = static_cast<LPWSTR*>(::operator new(bytes));
    auto* text = reinterpret_cast<WCHAR*>(block + arguments.size() + 1);
    for (size_t i = 0; i < arguments.size(); ++i) {
        block[i] = text;
        std::memcpy(text, arguments[i].c_str(), (arguments[i].size() + 1) * sizeof(WCHAR));
        text += arguments[i].size() + 1;
    }
    block[arguments.size()] = nullptr;
    *count = static_cast<int>(arguments.size());
    return block;
}

HANDLE LocalFree(HANDLE memory) {
    ::operator delete(memory);
    return nullptr;
}

namespace ui {

void SetCommandLine(kernel::Machine& machine, std::u16string commandLine) {
    DefaultProcess(machine).SetCommandLine(std::move(commandLine));
}

}  // namespace ui
