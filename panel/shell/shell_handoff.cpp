#include "panel/shell/shell_handoff.h"

#include <string_view>

#include "panel/framework/app_services.h"
#include "panel/framework/wide_format.h"
#include "platform/base/wide_string.h"
#include "platform/ui/process.h"
#include "platform/ui/shell_api.h"

namespace {

enum class Where { System, ProgramFolder, Environment };

struct ProgramRow {
    ShellProgram program;
    // ProgramFolder: a format of the program folder; Environment: expanded.
    const char16_t* file;
    Where where;
};

constexpr ProgramRow kPrograms[] = {
    {ShellProgram::MediaPlayer, u"wmplayer.exe", Where::System},
    {ShellProgram::MediaPlayerOld, u"mplayer2.exe", Where::System},
    {ShellProgram::VolumeControl, u"sndvol.exe", Where::System},
    {ShellProgram::VolumeControlOld, u"sndvol32.exe", Where::System},
    {ShellProgram::ControlPanel, u"control.exe", Where::System},
    {ShellProgram::SoundRecorder, u"SoundRecorder.exe", Where::System},
    {ShellProgram::SoundRecorderOld, u"sndrec32.exe", Where::System},
    {ShellProgram::BundledSoundRecorder, u"%s/SoundRecorder/Recorder.exe", Where::ProgramFolder},
    {ShellProgram::EffectLauncher, u"%ProgramFiles%\\Nahimic\\Nahimic2\\UserInterface\\Nahimic2UILauncher.exe",
     Where::Environment},
};

constexpr DWORD kMaxPath = 260;

constexpr size_t kMaxLinkLength = 2048;

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() &&
           base::EqualsNoCase(text.substr(0, prefix.size()), prefix, base::CaseFold::Ascii);
}

INT_PTR Execute(LPCWSTR file, LPCWSTR parameters) {
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, file, parameters, nullptr, SW_SHOWNORMAL));
}

}  // namespace

INT_PTR ShellRunProgram(ShellProgram program, LPCWSTR parameters) {
    for (const ProgramRow& row : kPrograms) {
        if (row.program != program) continue;
        if (row.where == Where::System) return Execute(row.file, parameters);
        if (row.where == Where::Environment) {
            WCHAR path[kMaxPath] = {};
            const DWORD length = ExpandEnvironmentStringsW(row.file, path, kMaxPath);
            if (length == 0 || length > kMaxPath) return SE_ERR_FNF;
            return Execute(path, parameters);
        }
        IAppServices* app = GetAppServices();
        if (app == nullptr) return SE_ERR_FNF;
        const std::u16string folder = app->ProgramFolder();
        return Execute(FormatWideString(row.file, folder.c_str()).c_str(), parameters);
    }
    return SE_ERR_FNF;
}

bool IsWebLink(const std::u16string& text) {
    if (text.size() > kMaxLinkLength) return false;
    size_t hostStart = 0;
    if (StartsWithNoCase(text, u"http://")) hostStart = 7;
    else if (StartsWithNoCase(text, u"https://")) hostStart = 8;
    else return false;
    if (hostStart >= text.size() || text[hostStart] == u'/') return false;
    for (char16_t c : text)
        if (c <= u' ' || c == 0x7F) return false;
    return true;
}

bool ShellOpenWebLink(const std::u16string& url) {
    if (!IsWebLink(url)) return false;
    return Execute(url.c_str(), nullptr) > 32;
}
