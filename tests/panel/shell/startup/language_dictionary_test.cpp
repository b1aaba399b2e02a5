#include "panel/shell/language_dictionary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "panel/shell/user_settings.h"
#include "platform/ui/version_api.h"
#include "tests/platform/ui/library/machine_root.h"

namespace {

constexpr const char16_t* kProgramFolder = u"C:\\Program Files\\Orvanta\\";

// A language file whose root holds the given children.
std::string LanguageFile(const std::string& children) {
    return "<ResourceDictionary xmlns:x=\"urn:x\" xmlns:sys=\"urn:sys\">\n" + children + "</ResourceDictionary>\n";
}
std::string Entry(const std::string& key, const std::string& text) {
    return "  <sys:String x:Key=\"" + key + "\">" + text + "</sys:String>\n";
}

class LanguageTest : public testing::Test {
protected:
    LanguageTest() : settings_(u"C:\\ProgramData\\setting.ini", u"en-US"), dictionary_(kProgramFolder, settings_) {}

    void Write(const std::string& locale, const std::string& name, const std::string& bytes) {
        root_.WriteFile("Program Files/Orvanta/lang/" + locale + "/" + name, bytes);
    }
    // A locale's "common.xaml" with its name and description and one more entry.
    void WriteCommon(const std::string& locale, const std::string& extra = "") {
        Write(locale, "common.xaml",
              LanguageFile(Entry("LanguageName", locale + " name") + Entry("LanguageDescription", locale + " text") +
                           Entry("ml_Common", locale) + extra));
    }
    std::u16string Text(const std::u16string& key) const { return dictionary_.GetLanguageString(key); }

    ui::testing::MachineRoot root_;
    CUserSettings settings_;
    CLanguageDictionary dictionary_;
};

TEST(DefaultLanguageTest, LocaleRows) {
    struct Row {
        DWORD lcid;
        const char16_t* folder;
    };
    const Row rows[] = {
        {0x0409, u"en-US"}, {0x0809, u"en-US"}, {0x0C04, u"en-US"},  // Chinese (Hong Kong)
        {0x1004, u"en-US"}, {0x0404, u"zh-TW"}, {0x0804, u"zh-CN"},  {0x0416, u"pt-PT"},  // Portuguese (Brazil)
        {0x0816, u"pt-PT"}, {0x080A, u"es-ES"},                      // Spanish (Mexico)
        {0x0C0A, u"es-ES"}, {0x0401, u"ar-AE"}, {0x3801, u"ar-AE"},  {0x0406, u"da-DK"},
        {0x0C07, u"de-DE"}, {0x040C, u"fr-FR"}, {0x0410, u"it-IT"},  {0x0411, u"ja-JP"},
        {0x0412, u"ko-KR"}, {0x0813, u"nl-NL"}, {0x0419, u"ru-RU"},  {0x041D, u"sv-SE"},
        {0x041E, u"th-TH"}, {0x041F, u"tr-TR"}, {0x0421, u"id-ID"},  {0x0415, u"en-US"},  // Polish
        {0x0000, u"en-US"}, {0xFFFFFFFF, u"en-US"},
    };
    for (const Row& row : rows) EXPECT_EQ(GetDefaultLanguage(row.lcid), row.folder) << std::hex << row.lcid;
}

TEST(DefaultLanguageTest, FollowsTheMachinesLocale) {
    ui::testing::MachineRoot root;
    ui::MachineSystemVersion(root.Machine()).locale = MakeLcid(0x07, 0x01);
    EXPECT_EQ(GetDefaultLanguage(GetSystemDefaultLCID()), u"de-DE");
}

TEST_F(LanguageTest, ChosenLocaleWinsOverEveryCommonFile) {
    for (const char* locale : {"da-DK", "de-DE", "en-US", "ar-AE"}) WriteCommon(locale);
    Write("de-DE", "common.xaml",
          LanguageFile(Entry("LanguageName", "Deutsch") + Entry("LanguageDescription", "German") +
                       Entry("ml_Shared", "de") + Entry("ml_OnlyGerman", "nur")));
    Write("en-US", "Main.xaml", LanguageFile(Entry("ml_Shared", "en main") + Entry("ml_Common", "main wins")));
    Write("en-US", "about.xaml", LanguageFile(Entry("ml_Shared", "en about")));
    ASSERT_TRUE(dictionary_.LoadLanguage(u"en-US"));
    EXPECT_EQ(settings_.GetMultiLanguage(), u"en-US");
    // Listing order without case: about, common, Main.
    EXPECT_EQ(Text(u"ml_Shared"), u"en main");
    EXPECT_EQ(Text(u"ml_Common"), u"main wins");
    EXPECT_EQ(Text(u"ml_OnlyGerman"), u"nur");
    EXPECT_EQ(dictionary_.CurrentLanguageName(), u"en-US name");
    EXPECT_EQ(Text(u"LanguageName"), u"en-US name");
    EXPECT_EQ(Text(u"Deutsch"), u"German");  // every locale's name keeps its description
    EXPECT_EQ(Text(u"ar-AE name"), u"ar-AE text");
    EXPECT_EQ(Text(u"da-DK name"), u"da-DK text");

    ASSERT_TRUE(dictionary_.LoadLanguage(u"de-DE"));
    EXPECT_EQ(Text(u"ml_Shared"), u"de");
    EXPECT_EQ(Text(u"ml_Common"), u"ar-AE");  // a key the chosen locale lacks: the last common file of the table
    EXPECT_EQ(dictionary_.CurrentLanguageName(), u"Deutsch");
}

TEST_F(LanguageTest, AMissingLocaleFallsBackAndRewritesTheSetting) {
    WriteCommon("sv-SE");
    WriteCommon("fr-FR");
    std::filesystem::create_directories(root_.HostPath("Program Files/Orvanta/lang/en-US"));  // empty folder
    ASSERT_TRUE(dictionary_.LoadLanguage(u"en-US"));
    EXPECT_EQ(settings_.GetMultiLanguage(), u"fr-FR");  // the first of the table with files
    EXPECT_EQ(dictionary_.CurrentLanguageName(), u"fr-FR name");
    EXPECT_EQ(Text(u"ml_Common"), u"fr-FR");
}

TEST_F(LanguageTest, NoLanguageFilesAnywhere) {
    Write("en-US", "readme.txt", LanguageFile(Entry("ml_X", "x")));
    EXPECT_FALSE(dictionary_.LoadLanguage(u"en-US"));
    EXPECT_TRUE(dictionary_.HasDictionary());
    EXPECT_EQ(dictionary_.Size(), 0u);
    EXPECT_EQ(settings_.GetMultiLanguage(), u"en-US");
}

TEST_F(LanguageTest, OnlyLanguageFilesOfTheChosenFolderAreRead) {
    WriteCommon("en-US");
    Write("en-US", "notes.txt", LanguageFile(Entry("ml_Txt", "txt")));
    Write("en-US", "page.xaml.bak", LanguageFile(Entry("ml_Bak", "bak")));
    Write("en-US", ".hidden.xaml", LanguageFile(Entry("ml_Hidden", "hidden")));
    Write("en-US", "dir.xaml/inner.xaml", LanguageFile(Entry("ml_Inner", "inner")));
    Write("en-US", "broken.xaml", "<Root><sys:String x:Key=\"ml_Broken\">b</sys:String>");  // never closed
    Write("en-US", "PAGE.XAML", LanguageFile(Entry("ml_Page", "page")));
    Write("de-DE", "other.xaml", LanguageFile(Entry("ml_Other", "other")));  // not a common file
    ASSERT_TRUE(dictionary_.LoadLanguage(u"en-US"));
    EXPECT_EQ(Text(u"ml_Page"), u"page");
    for (const char16_t* key : {u"ml_Txt", u"ml_Bak", u"ml_Hidden", u"ml_Inner", u"ml_Broken", u"ml_Other"})
        EXPECT_EQ(Text(key), u"") << std::string(key, key + 8);
}

TEST_F(LanguageTest, EntryRows) {
    struct Row {
        const char* name;
        std::string element;
        const char16_t* key;
        const char16_t* text;  // empty: no entry
    };
    const Row rows[] = {
        {"plain entry", Entry("ml_A", "a"), u"ml_A", u"a"},
        {"key as second attribute", "<sys:String Kind=\"t\" x:Key=\"ml_B\">b</sys:String>\n", u"ml_B", u""},
        {"no attributes", "<sys:String>c</sys:String>\n", u"", u""},
        {"empty element, no attributes", "<sys:String/>\n", u"", u""},
        {"text of TAB, LF and CR only", Entry("ml_D", "\t\r\n\t"), u"ml_D", u""},
        {"text of blanks counts", Entry("ml_E", " "), u"ml_E", u" "},
        {"empty key", Entry("", "e"), u"", u""},
        {"nested entry", "<Group>" + Entry("ml_F", "f") + "</Group>\n", u"ml_F", u""},
        {"element name with other case", "<sys:string x:Key=\"ml_G\">g</sys:string>\n", u"ml_G", u""},
        {"attribute name with other case", "<sys:String x:key=\"ml_H\">h</sys:String>\n", u"ml_H", u""},
        {"other element", "<String x:Key=\"ml_I\">i</String>\n", u"ml_I", u""},
        {"entities decoded", Entry("ml_J", "a &amp; &lt;b&gt; &quot;c&quot; &apos;"), u"ml_J", u"a & <b> \"c\" '"},
        {"second attribute ignored", "<sys:String x:Key=\"ml_K\" Extra=\"1\">k</sys:String>\n", u"ml_K", u"k"},
        {"description before any name", Entry("LanguageDescription", "lost"), u"", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        root_.WriteFile("Program Files/Orvanta/lang/en-US/common.xaml",
                        LanguageFile(row.element + Entry("ml_Anchor", "anchor")));
        ASSERT_TRUE(dictionary_.LoadLanguage(u"en-US"));
        EXPECT_EQ(Text(u"ml_Anchor"), u"anchor");  // the entries after it are still read
        EXPECT_EQ(dictionary_.Size(), std::u16string(row.text).empty() ? 1u : 2u);
        if (*row.text != 0) {
            EXPECT_EQ(Text(row.key), row.text);
        }
    }
}

TEST_F(LanguageTest, TranslateAndLookUp) {
    EXPECT_EQ(Text(u"ml_A"), u"");  // nothing loaded yet
    dictionary_.SetLanguageString(u"ml_A", u"a");
    EXPECT_FALSE(dictionary_.HasDictionary());
    Write("en-US", "common.xaml",
          LanguageFile(Entry("ml_Main_Title", "Orvanta") + Entry("ml_Z", "Shared") + Entry("ml_B", "Shared")));
    ASSERT_TRUE(dictionary_.LoadLanguage(u"en-US"));
    struct Row {
        const char16_t* text;
        const char16_t* translated;
    };
    const Row rows[] = {
        {u"ml_Main_Title", u"Orvanta"}, {u"ml_Missing", u"ml_Missing"}, {u"ML_Main_Title", u"ML_Main_Title"},
        {u"ml", u"ml"},                 {u"", u""},                     {u"Main_Title", u"Main_Title"},
    };
    for (const Row& row : rows) EXPECT_EQ(dictionary_.TranslateText(row.text), row.translated);

    EXPECT_EQ(dictionary_.FindLanguageKey(u"Shared"), u"ml_B");  // the key that sorts first
    EXPECT_EQ(dictionary_.FindLanguageKey(u"nothing"), u"");
    // A message box keeps its texts as entries; a language switch must not
    // turn a shown title into "Message_Title", which sorts before "ml_".
    dictionary_.SetLanguageString(u"Message_Title", u"Orvanta");
    dictionary_.SetLanguageString(u"Message_Text", u"Plug the headset in");
    dictionary_.SetLanguageString(u"Message_Type", u"48");
    EXPECT_EQ(dictionary_.FindLanguageKey(u"Orvanta"), u"ml_Main_Title");
    EXPECT_EQ(dictionary_.FindLanguageKey(u"Plug the headset in"), u"");
    EXPECT_EQ(dictionary_.FindLanguageKey(u"48"), u"");
    EXPECT_EQ(Text(u"Message_Type"), u"48");  // still there for the message box

    dictionary_.SetLanguageString(u"ml_Added", u"added");
    ASSERT_TRUE(dictionary_.LoadLanguage(u"en-US"));
    EXPECT_EQ(Text(u"ml_Added"), u"");  // a load starts afresh
    EXPECT_EQ(Text(u"Message_Title"), u"");
}

}  // namespace
