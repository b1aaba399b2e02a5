// The names a user may give a profile: only U+0020 is trimmed; the nine
// characters, control characters, device names, a trailing dot, a broken
// surrogate and a path that reaches MAX_PATH are refused; names are one when
// the machine's file system takes them as one.
#include "panel/panels/profile_name_check.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/file_api.h"

namespace {

// Checks the three steps a typed profile name goes through: trimming, the verdict on whether it
// can be a file of the folder, and the comparison with another name. Each test walks a table of
// rows and compares one call per row with the expected value. The verdict depends on the folder as
// well as the name, because the full path has to fit MAX_PATH, so this folder's length sets the
// longest name allowed.
constexpr std::u16string_view kNameCheckFolder = u"C:\\ProgramData\\Orvanta\\Profile\\Speaker\\";

struct TrimCase {
    const char* name;
    std::u16string raw;
    std::u16string trimmed;
};

// Trimming leaves a leading tab in place, so the later check can still see it: the verdict table
// refuses the same "\tNight" as a control character. A name of spaces alone trims to nothing,
// which the check then reports as Empty.
TEST(ProfileNameCheck, OnlyTheSpaceCharacterIsTrimmedAndOnlyAtTheEnds) {
    const TrimCase rows[] = {
        {"spaces around", u"  Quiet room  ", u"Quiet room"},
        {"spaces only", u"    ", u""},
        {"empty", u"", u""},
        {"tab and no-break space stay", u"\tNight\u00A0", u"\tNight\u00A0"},
        {"inner runs stay", u" a   b ", u"a   b"},
    };
    for (const TrimCase& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TrimProfileName(row.raw), row.trimmed);
    }
}

struct VerdictCase {
    const char* name;
    std::u16string profile;
    ProfileNameVerdict verdict;
};

TEST(ProfileNameCheck, NamesThatWouldNotStayAFileOfTheFolderAreRefused) {
    // MAX_PATH (260) counts the closing NUL, the folder takes 39 characters and ".profile" takes
    // 8, which leaves 212 for the name. The full path is then 39 + 212 + 8 = 259 characters; the
    // TooLong row adds one more.
    const std::u16string longest(MAX_PATH - 1 - kNameCheckFolder.size() - 8, u'x');
    const VerdictCase rows[] = {
        {"plain", u"Gaming", ProfileNameVerdict::Accepted},
        {"accents and inner spaces", u"Été au lac", ProfileNameVerdict::Accepted},
        {"inner dots", u"v1.2 mix", ProfileNameVerdict::Accepted},
        {"leading dot", u".hidden", ProfileNameVerdict::Accepted},
        {"a pair of surrogates", u"mix \U0001F3A7", ProfileNameVerdict::Accepted},
        {"device name as a part of a longer name", u"CONSOLE", ProfileNameVerdict::Accepted},
        {"COM10 is no device", u"COM10", ProfileNameVerdict::Accepted},
        {"the longest name that fits", longest, ProfileNameVerdict::Accepted},
        {"empty", u"", ProfileNameVerdict::Empty},
        {"colon", u"a:b", ProfileNameVerdict::ForbiddenCharacter},
        {"backslash leaves the folder", u"..\\..\\Windows\\x", ProfileNameVerdict::ForbiddenCharacter},
        {"slash", u"a/b", ProfileNameVerdict::ForbiddenCharacter},
        {"star", u"*", ProfileNameVerdict::ForbiddenCharacter},
        {"question mark", u"why?", ProfileNameVerdict::ForbiddenCharacter},
        {"double quote", u"\"x\"", ProfileNameVerdict::ForbiddenCharacter},
        {"angle brackets", u"<x>", ProfileNameVerdict::ForbiddenCharacter},
        {"bar", u"a|b", ProfileNameVerdict::ForbiddenCharacter},
        {"NUL inside", std::u16string(u"a\0b", 3), ProfileNameVerdict::ControlCharacter},
        {"tab", u"\tNight", ProfileNameVerdict::ControlCharacter},
        {"line feed", u"a\nb", ProfileNameVerdict::ControlCharacter},
        {"unit separator", u"a\u001Fb", ProfileNameVerdict::ControlCharacter},
        {"lone high surrogate", u"a\xD83C", ProfileNameVerdict::BrokenText},
        {"lone low surrogate", u"\xDFA7z", ProfileNameVerdict::BrokenText},
        {"trailing dot", u"Night.", ProfileNameVerdict::TrailingDot},
        {"dot", u".", ProfileNameVerdict::TrailingDot},
        {"dot dot", u"..", ProfileNameVerdict::TrailingDot},
        {"CON", u"CON", ProfileNameVerdict::ReservedName},
        {"nul in lower case", u"nul", ProfileNameVerdict::ReservedName},
        {"device name with an extension", u"aux.mix", ProfileNameVerdict::ReservedName},
        {"device name, spaces before the dot", u"PRN  .x", ProfileNameVerdict::ReservedName},
        {"COM9", u"com9", ProfileNameVerdict::ReservedName},
        {"LPT superscript one", u"LPT\u00B9", ProfileNameVerdict::ReservedName},
        {"CONIN$", u"conin$", ProfileNameVerdict::ReservedName},
        {"one character too long", longest + u"x", ProfileNameVerdict::TooLong},
    };
    for (const VerdictCase& row : rows) {
        SCOPED_TRACE(row.name);
        // Names go in untrimmed, and each row expects one exact verdict, so rows that break two
        // rules also fix which is reported: "..\..\Windows\x" has dots and backslashes and is a
        // ForbiddenCharacter.
        EXPECT_EQ(CheckProfileName(row.profile, kNameCheckFolder), row.verdict);
    }
}

TEST(ProfileNameCheck, AFolderTooDeepForTheTemporaryFilesRefusesEvenShortNames) {
    // "C:\", the folder's name and its backslash, then "orv" and four hex digits, ".TMP".
    const std::u16string deep = u"C:\\" + std::u16string(MAX_PATH - 3 - 12, u'd') + u"\\";
    // The folder is 3 + 245 + 1 = 249 characters long. "a.profile" would fit with 258, but a
    // temporary name of 11 characters makes 260 and leaves no room for the NUL, so the temporary
    // file sets the limit here.
    EXPECT_EQ(CheckProfileName(u"a", deep), ProfileNameVerdict::TooLong);
    // One character less in the folder gives 248 + 11 = 259, the longest path that still fits with
    // its NUL.
    const std::u16string fits = u"C:\\" + std::u16string(MAX_PATH - 3 - 13, u'd') + u"\\";
    EXPECT_EQ(CheckProfileName(u"a", fits), ProfileNameVerdict::Accepted);
}

struct SameNameCase {
    const char* name;
    std::u16string a, b;
    bool same;
};

// Case is ignored beyond ASCII too, so "Été" and "été" would land on the same file. Accents and
// length still count, and the comparison does no trimming: "Quiet " with its space differs from
// "Quiet".
TEST(ProfileNameCheck, NamesAreOneWhenTheFileSystemTakesThemAsOne) {
    const SameNameCase rows[] = {
        {"ASCII case", u"Quiet", u"QUIET", true},
        {"Latin-1 case", u"Été", u"été", true},
        {"Latin-1 capitals", u"ÇA VA", u"ça va", true},
        {"different letters", u"Quiet", u"Quite", false},
        {"an accent is a letter of its own", u"Ete", u"Été", false},
        {"length", u"Quiet", u"Quiet ", false},
    };
    for (const SameNameCase& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SameProfileFileName(row.a, row.b), row.same);
    }
}

}  // namespace
