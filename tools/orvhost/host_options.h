#pragma once
// The host's command line: global flags, one command and its arguments.
// Flags may stand before or after the command; "--flag value" and
// "--flag=value" are the same; "--" ends the flags.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "second_start_request.h"

namespace orvhost {

enum class Command { Demo, Models, List, Play, Record, Get, Set, Panel };

struct HostOptions {
    Command command = Command::Demo;
    bool help = false;  // for the command, or the whole program
    std::string model;  // empty: the default
    std::optional<std::string> stateFolder;
    bool realTime = false;
    bool headless = false;  // the panel without a window, whatever $DISPLAY names
    std::optional<uint64_t> raceSeed;  // race-hunting time with this seed
    bool json = false;
    std::optional<std::string> endpoint;
    std::optional<std::string> out;
    std::optional<double> seconds;
    std::optional<std::string> source;
    std::optional<double> unplugAfter;
    std::optional<std::string> script;    // panel: the step script's file
    std::optional<std::string> snapshot;  // panel: the main window's picture, then the end
    std::vector<std::string> arguments;  // the command's positional ones
    // Not from the command line: the run is the host program's own, so a
    // panel whose threads do not end in time after its end may end the
    // process (a caller that runs a command in a process of its own keeps
    // its process).
    bool ownsProcess = false;
};

// False with a one-line reason for a command line the host cannot take.
bool ParseCommandLine(const std::vector<std::string>& args, HostOptions& options, std::string& error);

// --help text: the whole program's, or one command's.
std::string HelpText(Command command, bool whole);

// Prints "orvhost: <message>" on stderr as one line and returns `code`, the
// run's exit status.
int Complain(int code, std::string message);

// `text` as one line of printable ASCII, whatever it quotes: every other
// byte (a binary file's, a NUL, a line feed) shows as '?'.
std::string PrintableLine(std::string text);

}  // namespace orvhost
