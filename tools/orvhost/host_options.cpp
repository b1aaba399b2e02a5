/*
 * Turns the program's arguments into a HostOptions, or into a one-line reason for refusing them,
 * and writes the help text. ParseCommandLine walks the arguments once, storing flag values and
 * noting in a bit mask which command-bound flags were given. Only after the walk, when the command
 * is known, does it check that mask and the argument count against the command's row, which is why
 * flags may stand on either side of the command. HelpText and the usage errors draw on the same
 * table, so a new command needs its row there as well as its Command value.
 */
#include "host_options.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "model_table.h"

namespace orvhost {
namespace {

// One command as the parser and the help see it. The views point at string literals, so a row owns
// no text.
struct CommandRow {
    std::string_view name;
    Command command;
    // Compared for equality, so a command has no optional arguments: `get` with two names is
    // refused with its usage line.
    size_t arguments;      // positional arguments it takes (kProgramSwitches: the panel's switches)
    unsigned flags;        // the command flags it accepts (Flag bits)
    std::string_view usage;
    std::string_view help;
};

// A command's positional arguments are the panel program's switches, as
// many as IsProgramSwitch allows.
constexpr size_t kProgramSwitches = SIZE_MAX;

// One bit for each flag that belongs to particular commands. The global ones (--model, --state,
// --realtime, --headless, --race-seed) have no bit, so they pass with any command or none. Each
// value must stay a separate power of two, since rows combine them: play's mask is 2 | 4 | 32 =
// 38.
enum Flag : unsigned {
    kJson = 1, kEndpoint = 2, kOut = 4, kSeconds = 8, kSource = 16, kUnplugAfter = 32, kScript = 64, kSnapshot = 128
};

// Command::Demo has no row, since it is what remains when no command is named; a lookup by Command
// must expect that. The order here is also the order of the command list in the help.
const CommandRow kCommands[] = {
    {"models", Command::Models, 0, 0, "models", "List the simulated headsets --model can plug in."},
    {"list", Command::List, 0, kJson, "list [--json]",
     "List the driver's filters with their pins and the formats each offers, their nodes, and every\n"
     "control with its values and range (the effects too: surround, surround-room, surround-angle,\n"
     "room-model, where the headset has them); then the values the headset itself holds.\n\n"
     "  --json        print one JSON object instead, for scripts"},
    {"play", Command::Play, 1, kEndpoint | kOut | kUnplugAfter,
     "play IN.wav [--endpoint E] [--out RECEIVED.wav] [--unplug-after SECONDS]",
     "Play an audio file (WAV, FLAC, ...: integer PCM) through a render endpoint, to its last frame.\n"
     "The endpoint must offer the file's format exactly: this host sends what the endpoint offers and\n"
     "converts nothing (a mono file on a stereo endpoint, or 2 channels on one that takes only 8, is\n"
     "refused with the formats it offers; convert the file first).\n\n"
     "  --endpoint E           the wave filter to play through (default: the first render one)\n"
     "  --out RECEIVED.wav     write what the headset received\n"
     "  --unplug-after SECONDS pull the headset out after that much audio"},
    {"record", Command::Record, 1, kEndpoint | kSeconds | kSource | kUnplugAfter,
     "record OUT.wav --seconds N [--endpoint E] [--source sine|ramp|FILE.wav] [--unplug-after SECONDS]",
     "Record N seconds from a capture endpoint into an audio file.\n\n"
     "  --seconds N            how long to record (required)\n"
     "  --endpoint E           the wave filter to record from (default: the first capture one)\n"
     "  --source S             what the headset's microphone sends: sine (default), ramp, or a file\n"
     "  --unplug-after SECONDS pull the headset out after that much audio"},
    {"get", Command::Get, 1, 0, "get CONTROL", "Print a control's value on every channel (see list for the names)."},
    {"set", Command::Set, 2, 0, "set CONTROL VALUE",
     "Set a control on every channel it reports: a level in dB (-6.5), a switch on or off, an input by\n"
     "number, a choice by its name. With --state the value is there in the next run.\n\n"
     "The effects of a headset that has them (hvb1):\n"
     "  surround on|off        the headphone virtualiser: 7.1 rendered to the two ears\n"
     "  surround-room 0|1|2    its room: 0 the largest, 2 the smallest\n"
     "  surround-angle 39|40   its response set: 39 a room symmetric about the listener, 40 one off\n"
     "                         its centre line\n"
     "  room-model on|off      the room model"},
    {"panel", Command::Panel, kProgramSwitches, kScript | kSnapshot,
     "panel [--script FILE] [--snapshot OUT.png] [/SWITCH ...]",
     "Install the control panel on an emulated machine beside the stand-in libraries, which describe the\n"
     "simulated headset, and start it: in an X11 window when $DISPLAY opens, else (or with --headless)\n"
     "headless. Without a display it ends after its script (or at once); with one it runs until the\n"
     "program ends: its tray menu's Exit (with the tray on, the default, the close button and Escape\n"
     "only hide the window to the tray; with SystemTray=0 they end it), a second start with /q, Ctrl-C\n"
     "or SIGTERM.\n\n"
     "The switches go to the program as its command line (/d, /h, /u, /q, /i). With --state DIR while\n"
     "a panel runs on DIR, the program is started a second time inside that running machine instead,\n"
     "with those switches, as a second start there does: its single instance brings the first window\n"
     "forward (/q closes it, /i restores the factory settings); one line says so and the status is 0.\n"
     "--script, --snapshot or another --model than the running panel's are refused then (status 2);\n"
     "a folder held by any other run is refused as before (status 1). The running panel listens at\n"
     "DIR/.orvhost.panel; anything but a socket a crashed run left there is left as it is, and the\n"
     "panel runs without second starts from the host, saying so in one line.\n\n"
     "  --script FILE      steps once the main window stands, one a line: page NAME, second [SWITCHES],\n"
     "                     snapshot FILE.png, wait MILLISECONDS, await FILE, click NAME (a control, as\n"
     "                     a person clicks it), slide NAME POSITION (a slider dragged there), type TEXT\n"
     "                     (typed into the text box clicked before), exit. A '#' at a line's start or\n"
     "                     after a blank starts a comment to the line's end; one inside a word\n"
     "                     (shot#2.png) is the word's, so a name holding \" #\" cannot be written.\n"
     "                     The first step comes once the panel has opened what its start opens: the\n"
     "                     welcome message, at every start while WelcomeMsg=1 in setting.ini (in\n"
     "                     DIR/panel-machine/C/ProgramData/Orvanta RGB 7.1/, UTF-16: grep misses it),\n"
     "                     until its BtnDisableWelcomeMsg box is ticked; its BtnExit closes it. A\n"
     "                     script's snapshot is the main window's own picture, without the dialogs\n"
     "                     standing over it; --snapshot pictures the screen there, dialogs included\n"
     "                     (and so do the script's snapshots in its run). A dialog that opens during\n"
     "                     a step or right after it is told\n"
     "                     (\"a dialog opened; it stands for the next steps\") and takes the next steps\n"
     "                     until one closes it; each step after the panel has ended (exit, second /q)\n"
     "                     is told \"not run: the panel has ended\". tools/orvhost/effect_pages.script\n"
     "                     shows the effects\n"
     "  --snapshot OUT.png after the script, save the picture of the screen where the main window\n"
     "                     stands, the dialogs over it included, and end\n\n"
     "At its end the panel writes its settings (setting.ini); the stand-in libraries keep the headset's\n"
     "values (Headset.values beside each) as they change. With --state DIR both stay in DIR/panel-machine\n"
     "for the next run; the panel writes no registry. A Headset.values that does not read whole is\n"
     "copied aside (Headset.values.broken) and named in one line on stderr as the panel starts."},
};

// Compares the whole name, case included: `Play` and `pla` find nothing. The pointer leads into
// the static table and needs no release.
const CommandRow* FindCommand(std::string_view name) {
    for (const CommandRow& row : kCommands)
        if (row.name == name) return &row;
    return nullptr;
}

// Null for Command::Demo, which makes HelpText fall back to the whole program's text.
const CommandRow* RowOf(Command command) {
    for (const CommandRow& row : kCommands)
        if (row.command == command) return &row;
    return nullptr;
}

// Takes what strtod reads, provided it uses up the text: 2.5 and 1e3 pass, while 5s stops at the
// `s` and is refused. `out` is written only on success.
bool ParseSeconds(const std::string& flag, const std::string& text, std::optional<double>& out, std::string& error) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Empty text needs its own test, because strtod then converts nothing and its end pointer
    // equals the end of the text. The finite test is needed for nan, which strtod reads as a
    // number and for which both comparisons are false.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0 || value > 3600) {
        error = flag + " takes a number of seconds above 0 and at most 3600, not '" + text + "'";
        return false;
    }
    out = value;
    return true;
}

// A seed: decimal digits only, at most 20 of them, within 64 bits.
bool ParseSeed(const std::string& flag, const std::string& text, std::optional<uint64_t>& out, std::string& error) {
    // The digit test matters because strtoull alone skips leading blanks and accepts a sign,
    // turning -1 into 18446744073709551615 without an error.
    const bool digits = !text.empty() && text.size() <= 20 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    // strtoull sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // refuse a good seed. The length limit does not replace this test: 18446744073709551616 has 20
    // digits as well.
    errno = 0;
    const unsigned long long value = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
    if (!digits || errno == ERANGE) {
        error = flag + " takes a whole number from 0 to 18446744073709551615, not '" + text + "'";
        return false;
    }
    out = value;
    return true;
}

// Stores one flag's value; false for an unknown flag.
bool StoreFlag(const std::string& name, const std::string& value, HostOptions& options, unsigned& seen,
               std::string& error) {
    // A repeated flag overwrites the earlier value, so the last one wins. A new command-bound flag
    // must set its bit in `seen` here, or every command would accept it without complaint.
    if (name == "--model") options.model = value;
    else if (name == "--state") options.stateFolder = value;
    else if (name == "--endpoint") options.endpoint = value, seen |= kEndpoint;
    else if (name == "--out") options.out = value, seen |= kOut;
    else if (name == "--source") options.source = value, seen |= kSource;
    else if (name == "--script") options.script = value, seen |= kScript;
    else if (name == "--snapshot") options.snapshot = value, seen |= kSnapshot;
    else if (name == "--race-seed") return ParseSeed(name, value, options.raceSeed, error);
    else if (name == "--seconds") return seen |= kSeconds, ParseSeconds(name, value, options.seconds, error);
    else if (name == "--unplug-after")
        return seen |= kUnplugAfter, ParseSeconds(name, value, options.unplugAfter, error);
    else return error = "unknown option '" + name + "'", false;
    return true;
}

// Decides whether a flag may consume the next argument. The list has to name the same flags as
// StoreFlag: one missing here is refused as unknown even if StoreFlag handles it.
bool TakesValue(const std::string& name) {
    for (std::string_view flag :
         {"--model", "--state", "--race-seed", "--endpoint", "--out", "--source", "--seconds", "--unplug-after",
          "--script", "--snapshot"})
        if (name == flag) return true;
    return false;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, HostOptions& options, std::string& error) {
    unsigned seen = 0;
    bool flagsEnded = false;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A negative number ("set volume -10") is a value, not a flag.
        const bool number = arg.size() >= 2 && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
        // A lone `-` is too short to be a flag and counts as an argument. After `--` everything is
        // positional, so `play -- --take.wav` plays a file of that name.
        if (flagsEnded || arg.size() < 2 || arg[0] != '-' || number) {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            flagsEnded = true;
            continue;
        }
        // Only recorded, so the walk goes on and a bad flag further along still fails the command
        // line.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        // Flags without a value are compared as whole arguments, so --json=1 falls through to the
        // value flags below and is refused as unknown.
        if (arg == "--realtime") {
            options.realTime = true;
            continue;
        }
        if (arg == "--headless") {
            options.headless = true;
            continue;
        }
        if (arg == "--json") {
            options.json = true;
            seen |= kJson;
            continue;
        }
        // Splits at the first `=` only: --out=a=b.wav stores a=b.wav. Without one, find gives npos
        // and substr returns the whole argument.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (!TakesValue(name)) return error = "unknown option '" + name + "'", false;
        std::string value;
        // `--out=` gives an empty value, whereas `--out` as the last argument is an error. The
        // separate form takes the next argument whatever it looks like: `--out --json` stores
        // --json as the file name, and the increment keeps the loop from reading it again.
        if (equals != std::string::npos) value = arg.substr(equals + 1);
        else if (i + 1 < args.size()) value = args[++i];
        else return error = "option '" + name + "' needs a value", false;
        if (!StoreFlag(name, value, options, seen, error)) return false;
    }
    if (options.realTime && options.raceSeed)
        return error = "--realtime and --race-seed do not go together (race-hunting time is virtual)", false;
    // An empty name means the default model and is not looked up, so `--model=` is the same as
    // leaving the flag out.
    if (!options.model.empty() && FindModel(options.model) == nullptr)
        return error = "unknown model '" + options.model + "' (see 'orvhost models')", false;
    if (positional.empty()) {
        // Without a command there is no row to check the mask against, so a single bit is enough
        // to refuse the line. Global flags alone pass and leave the command as it was.
        if (seen != 0 && !options.help) return error = "these options belong to a command (see orvhost --help)", false;
        return true;
    }
    const CommandRow* row = FindCommand(positional[0]);
    if (row == nullptr) return error = "unknown command '" + positional[0] + "' (see orvhost --help)", false;
    options.command = row->command;
    options.arguments.assign(positional.begin() + 1, positional.end());
    // Help for a command skips the checks below, so `record --help` works without a file name or
    // --seconds.
    if (options.help) return true;
    // Keeps the bits that were given but are absent from the row. `get volume --json` has seen = 1
    // and flags = 0, which leaves 1 and is refused; `list --json` leaves 0.
    if ((seen & ~row->flags) != 0)
        return error = "an option given does not belong to '" + std::string(row->name) + "' (see orvhost " +
                       std::string(row->name) + " --help)", false;
    // The panel's count is an upper limit and each argument is tested as a switch; all_of is true
    // for an empty list, so a bare `panel` fits. The other commands need their exact number.
    const bool argumentsFit =
        row->arguments == kProgramSwitches
            ? options.arguments.size() <= kMostProgramSwitches &&
                  std::all_of(options.arguments.begin(), options.arguments.end(), IsProgramSwitch)
            : options.arguments.size() == row->arguments;
    if (!argumentsFit) return error = "usage: orvhost " + std::string(row->usage), false;
    // The row's mask says which flags are allowed, not which are required, so this one needs a
    // test of its own.
    if (row->command == Command::Record && !options.seconds)
        return error = "record needs --seconds N", false;
    return true;
}

std::string HelpText(Command command, bool whole) {
    // A command without a row goes on to the general text, as if `whole` had been set.
    if (!whole) {
        if (const CommandRow* row = RowOf(command))
            return "Usage: orvhost [OPTIONS] " + std::string(row->usage) + "\n\n" + std::string(row->help) + "\n";
    }
    std::string text =
        "Usage: orvhost [OPTIONS] [COMMAND [ARGS]]\n\n"
        "Plugs a simulated headset into an emulated machine, loads the ORVANTARGB71 driver for it through\n"
        "the machine's PnP manager and talks to the driver as an audio program does, through kernel\n"
        "streaming. Without a command: lists the driver's filters, plays a built-in 10 s signal, records\n"
        "5 s, writes both as WAV files and tells whether they match what was sent; then shows the control\n"
        "panel: its window on $DISPLAY, else a picture of its main window beside the WAV files.\n\n"
        "Options:\n"
        "  --model NAME   the headset to plug in (default: " + std::string(DefaultModel().name) + "; see 'models')\n"
        "  --state DIR    keep the machine's registry and disk in DIR, so settings survive between runs (a\n"
        "                 panel run keeps its settings and the headset's values there, no registry)\n"
        "  --realtime     stream at the headset's real pace (default: as fast as possible)\n"
        "  --headless     show the control panel headless even where $DISPLAY is set: its pictures and a\n"
        "                 script's run end as without a display (from a desktop's terminal, in tests)\n"
        "  --race-seed N  as fast as possible, in race-hunting time: DPCs on several processors at once,\n"
        "                 late timers; the seed replays a failure\n"
        "  -h, --help     this text; 'orvhost COMMAND --help' for a command's\n\n"
        "Commands:\n";
    for (const CommandRow& row : kCommands) text += "  " + std::string(row.usage) + "\n";
    text +=
        "\nExit status:\n"
        "  0    success\n"
        "  1    the device or the driver failed, a picture could not be written, or the --state folder is\n"
        "       read-only or another run holds it (folder in use; checked before anything starts; 'panel'\n"
        "       on a folder a panel runs on is a second start there instead, see 'panel --help')\n"
        "  2    bad input: one line on stderr, nothing written\n"
        "  130  interrupted: Ctrl-C (SIGINT), or SIGTERM while a command streams\n"
        "  143  the panel ended by SIGTERM (its settings written)\n";
    return text;
}

std::string PrintableLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return text;
}

// Hands the code back so that a caller can report and leave in one statement: `return
// Complain(kExitBadInput, error);`. The message is an argument of %s, so a percent sign in it
// prints as itself.
int Complain(int code, std::string message) {
    std::fprintf(stderr, "orvhost: %s\n", PrintableLine(std::move(message)).c_str());
    return code;
}

}  // namespace orvhost
