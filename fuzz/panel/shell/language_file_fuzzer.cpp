// Any bytes as the chosen locale's only language file: the load answers
// whether the dictionary has entries, keeps no entry with an empty key or
// text (the empty key has none), never falls back to another locale (the
// folder has a file), and a language name read is the current one.
#include <cstdlib>
#include <string>

#include "fuzz/panel/device/fuzz_machine.h"
#include "panel/shell/language_dictionary.h"
#include "panel/shell/user_settings.h"
#include "platform/kernel/debug_print.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzMachine* host = [] {
        auto* made = new fuzz::FuzzMachine();
        std::filesystem::create_directories(made->root / "C/Program Files/Orvanta RGB 7.1/lang/en-US");
        return made;
    }();
    kernel::MachineScope scope(host->machine);
    host->Write("Program Files/Orvanta RGB 7.1/lang/en-US/common.xaml", data, size);
    CUserSettings settings(u"C:\\ProgramData\\Orvanta RGB 7.1\\setting.ini", u"en-US");
    CLanguageDictionary dictionary(fuzz::kProgramFolder, settings);
    const bool loaded = dictionary.LoadLanguage(u"en-US");
    Check(loaded == (dictionary.Size() > 0));
    Check(settings.GetMultiLanguage() == u"en-US");
    Check(dictionary.GetLanguageString(u"").empty());
    const std::u16string name = dictionary.GetLanguageString(u"LanguageName");
    Check(name.empty() || name == dictionary.CurrentLanguageName());
    host->machine.Get<kernel::DebugOutput>().Clear();
    return 0;
}
