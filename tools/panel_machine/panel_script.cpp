#include "tools/panel_machine/panel_script.h"

#include <charconv>
#include <sstream>
#include <string_view>

namespace panel_machine {
namespace {

enum class Argument { None, Optional, Required, Number, NameAndNumber };

struct StepRow {
    std::string_view word;
    StepKind kind;
    Argument argument;
};

constexpr StepRow kSteps[] = {
    {"page", StepKind::Page, Argument::Required},       {"second", StepKind::Second, Argument::Optional},
    {"snapshot", StepKind::Snapshot, Argument::Required}, {"wait", StepKind::Wait, Argument::Number},
    {"await", StepKind::Await, Argument::Required},      {"exit", StepKind::Exit, Argument::None},
    {"click", StepKind::Click, Argument::Required},      {"slide", StepKind::Slide, Argument::NameAndNumber},
    {"type", StepKind::Type, Argument::Required},
};

// Far beyond any slider's range: a position past it is a typing error.
constexpr int kLargestPosition = 1000000;

// A wait longer than this is a typing error, not a plan.
constexpr int kLongestWait = 600000;
// Page names, switches and file names are short; a longer line is not a step.
constexpr size_t kLongestLine = 1024;

// The line without its comment: a '#' that begins the line or follows a
// blank starts one. A '#' inside a word ("shot#2.png") is the word's; no
// step needs " #" in what it names (page and control names have no blanks,
// switches start with '/'), so a file name or text holding one cannot be
// written in a script.
std::string_view WithoutComment(std::string_view line) {
    for (size_t at = line.find('#'); at != std::string_view::npos; at = line.find('#', at + 1))
        if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') return line.substr(0, at);
    return line;
}

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The whole text as a number within [low, high].
bool ParseWhole(std::string_view text, int low, int high, int& value) {
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && problem == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

}  // namespace

bool ParsePanelScript(const std::string& script, std::vector<PanelStep>& steps, std::string& error,
                      const std::function<bool(std::string_view)>& isPage) {
    std::vector<PanelStep> parsed;
    std::istringstream lines(script);
    std::string raw;
    for (int number = 1; std::getline(lines, raw); ++number) {
        const auto fail = [&](const std::string& reason) {
            error = "line " + std::to_string(number) + ": " + reason;
            return false;
        };
        if (raw.size() > kLongestLine) return fail("longer than " + std::to_string(kLongestLine) + " characters");
        const std::string_view line = Trim(WithoutComment(raw));
        if (line.empty()) continue;
        const size_t space = line.find_first_of(" \t");
        const std::string_view word = line.substr(0, space);
        const std::string_view rest = space == std::string_view::npos ? std::string_view() : Trim(line.substr(space));
        const StepRow* row = nullptr;
        for (const StepRow& each : kSteps)
            if (each.word == word) row = &each;
        if (row == nullptr) return fail("unknown step '" + std::string(word) + "'");
        PanelStep step{row->kind, std::string(rest)};
        switch (row->argument) {
            case Argument::None:
                if (!rest.empty()) return fail(std::string(word) + " takes nothing after it");
                break;
            case Argument::Required:
                if (rest.empty()) return fail(std::string(word) + " needs a name");
                if (row->kind == StepKind::Page && isPage && !isPage(rest))
                    return fail("no page '" + std::string(rest) + "' in the skin");
                break;
            case Argument::Optional: break;
            case Argument::Number: {
                if (!ParseWhole(rest, 0, kLongestWait, step.milliseconds))
                    return fail("wait takes milliseconds from 0 to " + std::to_string(kLongestWait));
                step.text.clear();
                break;
            }
            case Argument::NameAndNumber: {
                // The name is one word (control names have no blanks); the
                // position follows it.
                const size_t gap = rest.find_first_of(" \t");
                const std::string_view control = rest.substr(0, gap);
                const std::string_view positionText = gap == std::string_view::npos ? std::string_view() : Trim(rest.substr(gap));
                if (control.empty() || !ParseWhole(positionText, -kLargestPosition, kLargestPosition, step.position))
                    return fail(std::string(word) + " takes a slider's name and a whole position from " +
                                std::to_string(-kLargestPosition) + " to " + std::to_string(kLargestPosition));
                step.text = std::string(control);
                break;
            }
        }
        parsed.push_back(std::move(step));
    }
    steps = std::move(parsed);
    return true;
}

}  // namespace panel_machine
