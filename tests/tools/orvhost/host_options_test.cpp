// The command line: every command with its flags in either form and place,
// and each kind of mistake refused with one line that says what is wrong.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "host_commands.h"
#include "host_options.h"

namespace orvhost {
namespace {

using Args = std::vector<std::string>;

// Every parse fills a fresh HostOptions, so a value left by an earlier command line cannot satisfy
// a later check.
TEST(HostOptions, CommandsAndFlagsInEitherFormAndPlace) {
    HostOptions options;
    std::string error;
    // Flags stand before the command, after it and after its argument. '--model=uac2' carries its
    // value after the equals sign, while '--seconds' takes the next word, so 'out.flac' is the one
    // word left over as an argument.
    ASSERT_TRUE(ParseCommandLine({"--model=uac2", "record", "out.flac", "--seconds", "2.5", "--source=ramp",
                                  "--state", "st", "--realtime"},
                                 options, error))
        << error;
    EXPECT_EQ(options.command, Command::Record);
    EXPECT_EQ(options.model, "uac2");
    EXPECT_EQ(options.arguments, Args{"out.flac"});
    // Exact comparison holds because 2.5 has an exact binary form.
    EXPECT_EQ(options.seconds, 2.5);
    EXPECT_EQ(options.source, "ramp");
    EXPECT_EQ(options.stateFolder, "st");
    EXPECT_TRUE(options.realTime);

    HostOptions none;
    // An empty command line is no mistake: it selects Demo and leaves the race seed unset.
    ASSERT_TRUE(ParseCommandLine({}, none, error));
    EXPECT_EQ(none.command, Command::Demo);
    EXPECT_FALSE(none.raceSeed);
    HostOptions seeded;
    // This is 2^64 - 1, the largest value 64 unsigned bits hold; the table of mistakes below
    // refuses the number one higher.
    ASSERT_TRUE(ParseCommandLine({"list", "--race-seed=18446744073709551615"}, seeded, error)) << error;
    EXPECT_EQ(seeded.raceSeed, 18446744073709551615u);
    HostOptions dashed;
    // After a bare '--' a word that begins with a dash is an argument, and the '--' itself is not
    // kept.
    ASSERT_TRUE(ParseCommandLine({"play", "--", "-odd.wav"}, dashed, error));
    EXPECT_EQ(dashed.arguments, Args{"-odd.wav"});
    HostOptions panel;
    ASSERT_TRUE(ParseCommandLine({"panel", "--script=steps.txt", "--snapshot", "main.png"}, panel, error)) << error;
    EXPECT_EQ(panel.command, Command::Panel);
    EXPECT_EQ(panel.script, "steps.txt");
    EXPECT_EQ(panel.snapshot, "main.png");
    EXPECT_FALSE(panel.headless);
    HostOptions headless;
    ASSERT_TRUE(ParseCommandLine({"panel", "--headless", "--snapshot", "main.png"}, headless, error)) << error;
    EXPECT_TRUE(headless.headless);
    HostOptions switches;
    // Words that begin with a slash are kept as arguments in their order, even with an option and
    // its value between them.
    ASSERT_TRUE(ParseCommandLine({"panel", "/q", "--state", "st", "/u"}, switches, error)) << error;
    EXPECT_EQ(switches.arguments, (Args{"/q", "/u"}));
    HostOptions help;
    // With '--help', 'set' passes without its control and value, and the command is still recorded
    // so that HelpText can show its usage.
    ASSERT_TRUE(ParseCommandLine({"set", "--help"}, help, error));
    EXPECT_TRUE(help.help);
    EXPECT_NE(HelpText(help.command, false).find("set CONTROL VALUE"), std::string::npos);
}

TEST(HostOptions, MistakesAreRefusedWithTheirReason) {
    struct Case {
        Args args;
        // A fragment that may stand anywhere in the message, so the wording around it can change
        // freely.
        const char* says;
    };
    const Case cases[] = {
        {{"--model", "nope", "list"}, "unknown model 'nope'"},
        {{"dance"}, "unknown command 'dance'"},
        {{"list", "--loud"}, "unknown option '--loud'"},
        {{"list", "--state"}, "'--state' needs a value"},
        {{"play"}, "usage: orvhost play IN.wav"},
        {{"play", "a.wav", "b.wav"}, "usage: orvhost play"},
        {{"record", "a.wav"}, "record needs --seconds"},
        {{"record", "a.wav", "--seconds", "0"}, "--seconds takes a number"},
        {{"record", "a.wav", "--seconds", "5s"}, "--seconds takes a number"},
        {{"get", "volume", "--json"}, "does not belong to 'get'"},
        {{"list", "--snapshot", "x.png"}, "does not belong to 'list'"},
        {{"panel", "extra"}, "usage: orvhost panel"},
        {{"panel", "/"}, "usage: orvhost panel"},
        {{"panel", "/q x"}, "usage: orvhost panel"},
        {{"panel", "/q\"x"}, "usage: orvhost panel"},
        {{"panel", "/q'x"}, "usage: orvhost panel"},
        {{"panel", "/q\n"}, "usage: orvhost panel"},
        {{"panel", "/" + std::string(kLongestProgramSwitch, 'q')}, "usage: orvhost panel"},
        {[] {
             // One switch more than the limit; the count follows the constant, so the row stays
             // just past the limit if that changes.
             Args many(kMostProgramSwitches + 1, "/q");
             many.insert(many.begin(), "panel");
             return many;
         }(),
         "usage: orvhost panel"},
        {{"--json"}, "belong to a command"},
        {{"--race-seed", "x"}, "--race-seed takes a whole number"},
        {{"--race-seed", "-1"}, "--race-seed takes a whole number"},
        {{"--race-seed", "18446744073709551616"}, "--race-seed takes a whole number"},
        {{"--race-seed", ""}, "--race-seed takes a whole number"},
        {{"--realtime", "--race-seed", "3"}, "do not go together"},
    };
    for (const Case& row : cases) {
        HostOptions options;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(row.args, options, error)) << row.says;
        EXPECT_NE(error.find(row.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// The panel's help says how a panel on a display ends (its close button
// hides it to the tray while the tray is on) and what a panel start on a
// folder a panel runs on does.
TEST(HostOptions, ThePanelsHelpSaysHowItEndsAndWhatASecondStartDoes) {
    const std::string help = HelpText(Command::Panel, false);
    // The old promise must stay out, since closing the window may only hide it.
    EXPECT_EQ(help.find("until its window is closed"), std::string::npos) << help;
    for (const char* says : {"tray menu's Exit", "only hide the window", "a second start with /q",
                             "started a second time inside that running machine"})
        EXPECT_NE(help.find(says), std::string::npos) << says << "\n" << help;
}

// Every status a run ends with is in the help, with what it means.
TEST(HostOptions, TheHelpNamesEveryExitStatus) {
    const std::string help = HelpText(Command::Demo, true);
    const size_t statuses = help.find("Exit status:\n");
    // Stops the test here, because substr would throw if given npos.
    ASSERT_NE(statuses, std::string::npos) << help;
    // "  N    what it means", continued on lines indented further.
    std::map<int, std::string> meaning;
    std::istringstream lines(help.substr(statuses));
    std::string line;
    // Keeps the heading, and whatever comes before the first numbered entry, out of the map.
    int status = -1;
    while (std::getline(lines, line)) {
        // Only a digit at indent two opens an entry: '  7    text' gives 7, as stoi stops at the
        // space. Deeper lines and empty ones leave the status as it is and add to its entry.
        const size_t text = line.find_first_not_of(' ');
        if (text == 2 && std::isdigit(static_cast<unsigned char>(line[2]))) status = std::stoi(line.substr(2));
        // The indent of a continued line is kept, so a phrase looked for below must stand on a
        // single line of the help.
        if (status >= 0) meaning[status] += line + " ";
    }
    // A status with several meanings has a row for each.
    const struct {
        int status;
        const char* means;
    } rows[] = {
        {kExitOk, "success"},
        {kExitDevice, "the device or the driver failed"},
        {kExitDevice, "a picture could not be written"},
        {kExitDevice, "folder in use"},
        {kExitBadInput, "bad input"},
        {kExitInterrupted, "Ctrl-C"},
        {128 + SIGTERM, "SIGTERM"},
    };
    // A set, so the rows that share kExitDevice count once when the sizes are compared.
    std::set<int> named;
    for (const auto& row : rows) {
        // Indexing adds an empty entry for a status the help lacks, so a missing one fails here
        // and not in the size comparison, which catches only extra ones.
        EXPECT_NE(meaning[row.status].find(row.means), std::string::npos) << row.status << ": " << meaning[row.status];
        named.insert(row.status);
    }
    // No status the rows do not name.
    EXPECT_EQ(meaning.size(), named.size()) << help;
}

}  // namespace
}  // namespace orvhost
