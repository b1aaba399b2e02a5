#pragma once
// The language dictionary: every text the panel shows is looked up by a key
// such as "ml_Main_Title". It is filled from the "*.xaml" files of one locale
// folder under the program folder's "lang\", after the "common.xaml" of every
// locale, so the chosen locale's texts win and each locale's name keeps its
// description.
#include <map>
#include <optional>
#include <string>

#include "panel/markup/profile_parser_listener.h"
#include "platform/base/windows_types.h"

class CUserSettings;

// The 18 locale folders, in the order their "common.xaml" files are read and
// a missing locale is replaced.
extern const char16_t* const kLanguageLocales[18];

// The locale folder for a Windows locale id: its primary language decides;
// Chinese only for Taiwan (traditional) and the PRC (simplified); "en-US" for
// every language without a folder.
std::u16string GetDefaultLanguage(DWORD localeId);

class CLanguageDictionary final : public IProfileParserListener {
public:
    // `programFolder` ends with a backslash. A fallback to another locale is
    // written into the settings' "MultiLanguage" field.
    CLanguageDictionary(std::u16string programFolder, CUserSettings& settings);

    // Rebuilds the dictionary from `locale`'s folder, or from the first
    // locale of the table that has language files when it has none; true when
    // the dictionary holds an entry afterwards.
    bool LoadLanguage(const std::u16string& locale);

    // The text, empty when the key is missing or nothing was loaded.
    std::u16string GetLanguageString(const std::u16string& key) const;
    // A text beginning with "ml_" becomes its dictionary text (the key itself
    // when there is none); any other text stays as it is.
    std::u16string TranslateText(const std::u16string& text) const;
    // The first key, in key order, whose text is exactly `text`; empty when
    // none. The message box's own entries ("Message_Text", "Message_Title",
    // "Message_Type") are never answered: they hold the last box's texts,
    // not language texts, and a relabelled control would show them.
    std::u16string FindLanguageKey(const std::u16string& text) const;
    // Replaces the key's text or inserts the pair; nothing before the first load.
    void SetLanguageString(const std::u16string& key, const std::u16string& text);

    bool HasDictionary() const { return dictionary_.has_value(); }
    size_t Size() const { return dictionary_ ? dictionary_->size() : 0; }
    // The text of the last "LanguageName" entry read.
    const std::u16string& CurrentLanguageName() const { return currentLanguageName_; }

    // IProfileParserListener: language files are read into CProfileObject nodes.
    IXmlObject* CreateNode(LPCWSTR elementName) override;
    void OnDocumentLoaded(IXmlObject* root) override;
    void OnParseError(LPCWSTR message) override;

private:
    std::u16string FolderOf(const char16_t* locale) const;
    // The folder whose "*.xaml" files are read, empty when no locale has any.
    std::u16string ChooseFolder(const std::u16string& locale);
    void LoadFolderFiles(class IProfileParser& parser, const std::u16string& folder);
    void OnLanguageFileLoaded(IXmlObject* root);

    std::u16string programFolder_;
    CUserSettings& settings_;
    std::optional<std::map<std::u16string, std::u16string>> dictionary_;
    std::u16string currentLanguageName_;
};
