/*
 * Picks a locale folder, parses its files into one map of keys to texts and answers lookups from
 * it. LoadLanguage empties the map, lets ChooseFolder settle on a folder and hands this object to
 * the parser as its listener; a parsed document comes back through OnDocumentLoaded, and its
 * entries go in through SetLanguageString. That call overwrites, so the reading order decides
 * which text wins. GetDefaultLanguage stands apart: it only turns a Windows locale id into a
 * folder name. Until the first load there is no map and GetLanguageString answers an empty text.
 */
#include "panel/shell/language_dictionary.h"

#include <string_view>
#include <utility>

#include "panel/framework/lookup_misses.h"
#include "panel/framework/wide_format.h"
#include "panel/markup/profile_object.h"
#include "panel/markup/profile_parser.h"
#include "panel/shell/user_settings.h"
#include "platform/base/wide_string.h"
#include "platform/ui/find_file_api.h"

// The order is behaviour, not just a listing: ChooseFolder takes the first entry with files, and
// English gets no preference there. With "fr-FR" missing and both "de-DE" and "en-US" present,
// German is chosen.
const char16_t* const kLanguageLocales[18] = {
    u"da-DK", u"de-DE", u"en-US", u"es-ES", u"fr-FR", u"id-ID", u"it-IT", u"ja-JP", u"ko-KR",
    u"nl-NL", u"pt-PT", u"ru-RU", u"sv-SE", u"th-TH", u"tr-TR", u"zh-CN", u"zh-TW", u"ar-AE",
};

namespace {

constexpr std::u16string_view kFallbackLocale = u"en-US";

struct LocaleRow {
    WORD primaryLanguage;
    WORD subLanguage;  // kAnySub: every sub-language
    const char16_t* folder;
};
constexpr WORD kAnySub = 0xFFFF;
constexpr WORD kLangChinese = 0x04;

// Chinese has folders only for two of its sub-languages; its others, and
// every language not listed, read English.
constexpr LocaleRow kLocaleRows[] = {
    {0x01, kAnySub, u"ar-AE"},       {kLangChinese, 0x01, u"zh-TW"}, {kLangChinese, 0x02, u"zh-CN"},
    {0x06, kAnySub, u"da-DK"},       {0x07, kAnySub, u"de-DE"},      {0x0A, kAnySub, u"es-ES"},
    {0x0C, kAnySub, u"fr-FR"},       {0x10, kAnySub, u"it-IT"},      {0x11, kAnySub, u"ja-JP"},
    {0x12, kAnySub, u"ko-KR"},       {0x13, kAnySub, u"nl-NL"},      {0x16, kAnySub, u"pt-PT"},
    {0x19, kAnySub, u"ru-RU"},       {0x1D, kAnySub, u"sv-SE"},      {0x1E, kAnySub, u"th-TH"},
    {0x1F, kAnySub, u"tr-TR"},       {0x21, kAnySub, u"id-ID"},
};

// Entries of the message box, rewritten by every box it shows.
constexpr std::u16string_view kMessageBoxKeys[] = {u"Message_Text", u"Message_Title", u"Message_Type"};

constexpr std::u16string_view kLanguageNameKey = u"LanguageName";
constexpr std::u16string_view kLanguageDescriptionKey = u"LanguageDescription";
constexpr std::u16string_view kEntryElement = u"sys:String";
constexpr std::u16string_view kKeyAttribute = u"x:Key";
constexpr std::u16string_view kLanguageFileEnd = u".xaml";

// The name must be longer than the ending, so ".xaml" alone fails and front() never meets an empty
// name. "Main.XAML" passes, because the ending is compared without regard to case.
bool IsLanguageFileName(std::u16string_view name) {
    return name.size() > kLanguageFileEnd.size() && name.front() != u'.' &&
           base::EqualsNoCase(name.substr(name.size() - kLanguageFileEnd.size()), kLanguageFileEnd,
                              base::CaseFold::Ascii);
}

// Closes the search handle on every way out.
class FileSearchHandle {
public:
    // The search starts here and fills `data` with the first match at once, so a caller reads
    // `data` before its first FindNextFileW.
    FileSearchHandle(const std::u16string& pattern, WIN32_FIND_DATAW& data)
        : handle_(FindFirstFileW(pattern.c_str(), &data)) {}
    ~FileSearchHandle() {
        if (Found()) FindClose(handle_);
    }
    // A copy would close the same search handle a second time.
    FileSearchHandle(const FileSearchHandle&) = delete;
    FileSearchHandle& operator=(const FileSearchHandle&) = delete;
    bool Found() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

bool FolderHasLanguageFile(const std::u16string& folder) {
    WIN32_FIND_DATAW data{};
    FileSearchHandle search(folder + u"*.xaml", data);
    return search.Found();
}

}  // namespace

// The low 10 bits of the language id are the primary language, the bits above them the
// sub-language. 0x0407 gives primary 7 and reads "de-DE" whatever its sub-language; 0x0804 gives
// primary 4, sub 2 and reads "zh-CN"; 0x0C04 gives sub 3, matches no Chinese row and falls through
// to English.
std::u16string GetDefaultLanguage(DWORD localeId) {
    const WORD language = static_cast<WORD>(localeId & 0xFFFF);
    const WORD primary = language & 0x3FF;
    const WORD sub = language >> 10;
    for (const LocaleRow& row : kLocaleRows)
        if (row.primaryLanguage == primary && (row.subLanguage == kAnySub || row.subLanguage == sub)) return row.folder;
    return std::u16string(kFallbackLocale);
}

// The settings are held by reference and must outlive the dictionary.
CLanguageDictionary::CLanguageDictionary(std::u16string programFolder, CUserSettings& settings)
    : programFolder_(std::move(programFolder)), settings_(settings) {}

std::u16string CLanguageDictionary::FolderOf(const char16_t* locale) const {
    return FormatWideString(u"%slang\\%s\\", programFolder_.c_str(), locale);
}

// The wanted locale is tried first, then the table in order; an empty answer makes LoadLanguage
// fail.
std::u16string CLanguageDictionary::ChooseFolder(const std::u16string& locale) {
    const std::u16string chosen = FolderOf(locale.c_str());
    if (FolderHasLanguageFile(chosen)) return chosen;
    for (const char16_t* candidate : kLanguageLocales) {
        const std::u16string folder = FolderOf(candidate);
        if (!FolderHasLanguageFile(folder)) continue;
        // Only a fallback changes the setting, so that it names the language really shown.
        settings_.multiLanguage = candidate;
        return folder;
    }
    return {};
}

bool CLanguageDictionary::LoadLanguage(const std::u16string& locale) {
    // The map is emptied, not dropped: after a failed load HasDictionary stays true and lookups
    // find nothing.
    if (dictionary_) dictionary_->clear();
    else dictionary_.emplace();
    const std::u16string folder = ChooseFolder(locale);
    if (folder.empty()) return false;
    IProfileParser* parser = CProfileParser::CreateInstance(this);
    if (parser == nullptr) return false;
    for (const char16_t* common : kLanguageLocales)
        parser->Load((FolderOf(common) + u"common.xaml").c_str());  // a missing one is skipped
    // This must come after the common files. The folder's own "common.xaml" matches the search too
    // and is read a second time here, which puts its texts back over those of locales later in the
    // table.
    LoadFolderFiles(*parser, folder);
    parser->Release();
    return !dictionary_->empty();
}

void CLanguageDictionary::LoadFolderFiles(IProfileParser& parser, const std::u16string& folder) {
    WIN32_FIND_DATAW data{};
    FileSearchHandle search(folder + u"*.xaml", data);
    if (!search.Found()) return;
    // Files are read in the order the system lists them; a key found in two of them keeps the
    // later text.
    do {
        const std::u16string_view name(data.cFileName);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsLanguageFileName(name))
            parser.Load((folder + std::u16string(name)).c_str());
    } while (FindNextFileW(search.Get(), &data));
}

IXmlObject* CLanguageDictionary::CreateNode(LPCWSTR) { return new CProfileObject(); }

void CLanguageDictionary::OnDocumentLoaded(IXmlObject* root) { OnLanguageFileLoaded(root); }

void CLanguageDictionary::OnParseError(LPCWSTR) {}  // an unreadable file is skipped

// Entries are taken in document order, and a description needs its name before it: "LanguageName"
// with the text "Deutsch", then "LanguageDescription" with "German", stores "German" under the key
// "Deutsch". The current name outlives the document, so a file with only a description uses the
// name read last.
void CLanguageDictionary::OnLanguageFileLoaded(IXmlObject* root) {
    const int count = root->GetChildCount();
    for (int index = 0; index < count; ++index) {
        IXmlObject* child = root->GetChild(index);
        // An entry without attributes has no key: skipped, never read past.
        if (child->GetName() != kEntryElement || child->GetAttributeCount() < 1) continue;
        std::u16string attribute, key;
        // Only the first attribute is looked at, so the key has to stand first in its element.
        child->GetAttribute(0, attribute, key);
        const std::u16string text = child->GetText();
        if (attribute != kKeyAttribute || key.empty() || text.empty()) continue;
        if (key == kLanguageNameKey) {
            currentLanguageName_ = text;
            SetLanguageString(key, text);
        } else if (key == kLanguageDescriptionKey) {
            // A description before any name has no key to go under.
            if (!currentLanguageName_.empty()) SetLanguageString(currentLanguageName_, text);
        } else {
            SetLanguageString(key, text);
        }
    }
    // The listener owns the tree it is given and lets it go once the texts are copied.
    root->Release();
}

std::u16string CLanguageDictionary::GetLanguageString(const std::u16string& key) const {
    if (!dictionary_) return {};
    const auto found = dictionary_->find(key);
    if (found != dictionary_->end()) return found->second;
    NoteLookupMiss(LookupMissKind::Text, key);
    return {};
}

std::u16string CLanguageDictionary::TranslateText(const std::u16string& text) const {
    // A text shorter than three characters simply compares unequal, so an empty one comes back
    // unchanged.
    if (text.compare(0, 3, u"ml_") != 0) return text;
    std::u16string translated = GetLanguageString(text);
    return translated.empty() ? text : translated;
}

std::u16string CLanguageDictionary::FindLanguageKey(const std::u16string& text) const {
    if (!dictionary_) return {};
    for (const auto& [key, value] : *dictionary_) {
        if (value != text) continue;
        bool messageBoxKey = false;
        for (std::u16string_view reserved : kMessageBoxKeys) messageBoxKey = messageBoxKey || key == reserved;
        if (!messageBoxKey) return key;
    }
    return {};
}

void CLanguageDictionary::SetLanguageString(const std::u16string& key, const std::u16string& text) {
    if (dictionary_) (*dictionary_)[key] = text;
}
