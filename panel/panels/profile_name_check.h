#pragma once
// The name a user types for a new profile becomes two file names in the
// profile folder of the default playback endpoint ("<name>.profile" and
// "<name>.kvl"), so it is checked as the file system would take it before
// any path is formed from it: a name that would leave the folder, name a
// device, lose its trailing dot, carry control characters or make a path
// longer than Windows accepts is refused. Pure functions, any thread.
#include <string>
#include <string_view>

enum class ProfileNameVerdict {
    Accepted,
    Empty,               // nothing left after trimming
    ForbiddenCharacter,  // one of / \ : * ? " < > |
    ControlCharacter,    // U+0000 to U+001F
    BrokenText,          // a surrogate without its pair: no file name
    ReservedName,        // CON, PRN, AUX, NUL, COM1-9, LPT1-9 and the like
    TrailingDot,         // the file system would drop it (also "." and "..")
    TooLong,             // a path of the pair, or a temporary beside it, reaches MAX_PATH
};

// Removes U+0020 only, from both ends; other white space stays.
std::u16string TrimProfileName(std::u16string_view raw);

// The verdict on an already trimmed name whose files go into `folder` (the
// profile folder, ending with a backslash).
ProfileNameVerdict CheckProfileName(std::u16string_view name, std::u16string_view folder);

// "<folder><name><extension>": the one way the dialogs form a profile's paths.
std::u16string ProfileFilePath(std::u16string_view folder, std::u16string_view name, std::u16string_view extension);

// Whether two profile names name one file: compared as the machine's file
// system compares names (without case over Latin-1, so "Été" and "été" are
// one name), not by ASCII letters alone.
bool SameProfileFileName(std::u16string_view a, std::u16string_view b);
