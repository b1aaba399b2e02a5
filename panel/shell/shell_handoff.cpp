#include "panel/shell/shell_handoff.h"

#include <string_view>

#include "panel/shell/app_services.h"
#include "panel/shell/wide_format.h"
#include "platform/base/wide_string.h"
#include "platform/ui/shell_api.h"

namespace {

struct ProgramRow {
    ShellProgram program;
    const char16_t* file;  // a format of the program folder for the bundled one
    bool inProgramFolder;
};

constexpr ProgramRow kPrograms[] = {
    {ShellProgram::MediaPlayer, u"wmplayer.exe", false},
    {ShellProgram::MediaPlayerOld, u"mplayer2.exe", false},
    {ShellProgram::VolumeControl, u"sndvol.exe", false},
    {ShellProgram::VolumeControlOld, u"sndvol32.exe", false},
    {ShellProgram::ControlPanel, u"control.exe", false},
    {ShellProgram::SoundRecorder, u"SoundRecorder.exe", false},
    {ShellProgram::SoundRecorderOld, u"sndrec32.exe", false},
    {ShellProgram::BundledSoundRecorder, u"%s/SoundRecorder/Recorder.exe", true},
};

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
        if (!row.inProgramFolder) return Execute(row.file, parameters);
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
