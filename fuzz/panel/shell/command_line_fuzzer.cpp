// Any UTF-16 text (to its first NUL) as the program's command line. The
// split gives the program name and the arguments in one terminated block;
// the arguments, quoted again by Windows' rules, split back to the same
// texts; and the application's switches are exactly the bits of the
// arguments after the program name that equal a switch. No clock is
// involved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/panel/device/fuzz_machine.h"
#include "panel/shell/lumivane_app.h"
#include "platform/ui/process.h"
#include "platform/ui/system_info_command_line.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

struct SwitchBit {
    std::u16string_view text;
    int flag;
};
constexpr SwitchBit kSwitchBits[] = {
    {u"/d", kFlagStartedBySystem}, {u"/h", kFlagHidden}, {u"/u", kFlagDeleteAppData},
    {u"/q", kFlagQuit},            {u"/i", kFlagFactoryDefaults},
};

std::vector<std::u16string> Split(const std::u16string& line) {
    int count = 0;
    LPWSTR* block = CommandLineToArgvW(line.c_str(), &count);
    Check(block != nullptr && count >= 1 && block[count] == nullptr);
    std::vector<std::u16string> arguments(block, block + count);
    LocalFree(block);
    return arguments;
}

// An argument as a program quotes it so that the split gives it back:
// bare when it has no blank or quote, else in quotes, with the backslashes
// before a quote (and before the closing one) doubled and each quote escaped.
std::u16string Quoted(const std::u16string& argument) {
    if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string::npos) return argument;
    std::u16string out = u"\"";
    size_t slashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++slashes;
            continue;
        }
        out.append(c == u'"' ? 2 * slashes + 1 : slashes, u'\\');
        slashes = 0;
        out.push_back(c);
    }
    out.append(2 * slashes, u'\\');
    return out + u"\"";
}

// The program name is read without escapes: quoted unless it holds a quote,
// which only a bare name (no blank) can.
std::u16string QuotedProgram(const std::u16string& name) {
    return name.find(u'"') == std::u16string::npos ? u"\"" + name + u"\"" : name;
}

struct CommandLineHost {
    fuzz::FuzzMachine machine;
    CLumivaneApp* app = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CommandLineHost* host = [] {
        auto* made = new CommandLineHost();
        kernel::MachineScope scope(made->machine.machine);
        made->app = new CLumivaneApp();
        return made;
    }();
    kernel::MachineScope scope(host->machine.machine);
    std::u16string line;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0) break;
        line.push_back(unit);
    }

    const std::vector<std::u16string> arguments = Split(line);
    std::u16string again = QuotedProgram(arguments[0]);
    for (size_t i = 1; i < arguments.size(); ++i) again += u" " + Quoted(arguments[i]);
    Check(Split(again) == arguments);

    ui::DefaultProcess(host->machine.machine).SetCommandLine(line);
    host->app->ParseCommandLine();
    int flags = 0;
    for (size_t i = 1; i < arguments.size(); ++i)
        for (const SwitchBit& row : kSwitchBits)
            if (arguments[i] == row.text) flags |= row.flag;
    Check(host->app->CommandLineFlags() == flags);
    return 0;
}
