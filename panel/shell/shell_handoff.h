#pragma once
// Everything the panel hands to the shell goes through here, so nothing read
// from skin, language, profile or user files is ever run: programs come from
// the panel's own fixed list, links must be http or https URLs.
#include <string>

#include "platform/base/windows_types.h"

enum class ShellProgram {
    MediaPlayer,
    MediaPlayerOld,
    VolumeControl,
    VolumeControlOld,
    ControlPanel,
    SoundRecorder,
    SoundRecorderOld,
    BundledSoundRecorder,  // beside the panel, in its program folder
    EffectLauncher,        // the outside effect program's launcher, when installed
};

// Starts the program (a path of environment variables expanded, at most 260
// characters) with no verb, no folder and the normal show state, and
// answers the shell's result (above 32 on success). The bundled recorder
// needs the application's program folder; without one nothing is started
// and the answer is SE_ERR_FNF.
INT_PTR ShellRunProgram(ShellProgram program, LPCWSTR parameters = nullptr);

// An "http://" or "https://" URL (scheme without case) with a host, at most
// 2048 code units, no blanks or control characters.
bool IsWebLink(const std::u16string& text);
// Opens the link when IsWebLink; false, with nothing handed over, otherwise.
bool ShellOpenWebLink(const std::u16string& url);
