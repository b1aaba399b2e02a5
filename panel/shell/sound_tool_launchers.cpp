#include "panel/shell/sound_tool_launchers.h"

#include <algorithm>
#include <initializer_list>

#include "panel/shell/shell_handoff.h"
#include "panel/shell/windows_version.h"

namespace {

bool ClassIsOneOf(int versionClass, std::initializer_list<int> classes) {
    return std::find(classes.begin(), classes.end(), versionClass) != classes.end();
}

}  // namespace

void LaunchMediaPlayer() {
    if (ShellRunProgram(ShellProgram::MediaPlayer) <= 32) ShellRunProgram(ShellProgram::MediaPlayerOld);
}

void LaunchVolumeControl() {
    const bool current = ClassIsOneOf(GetWindowsVersionClass(), {kWindowsVista, kWindows7, kWindows8, kWindows81,
                                                                 kWindows10});
    ShellRunProgram(current ? ShellProgram::VolumeControl : ShellProgram::VolumeControlOld);
}

void LaunchSoundControlPanel() { ShellRunProgram(ShellProgram::ControlPanel, u"mmsys.cpl"); }

void LaunchSoundRecorder() {
    const int versionClass = GetWindowsVersionClass();
    if (versionClass == kWindows10) ShellRunProgram(ShellProgram::BundledSoundRecorder);
    else if (ClassIsOneOf(versionClass, {kWindowsVista, kWindows7, kWindows8, kWindows81}))
        ShellRunProgram(ShellProgram::SoundRecorder);
    else ShellRunProgram(ShellProgram::SoundRecorderOld);
}
