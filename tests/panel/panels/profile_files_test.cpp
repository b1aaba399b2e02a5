// Profile file names, entry keys and the file search on the machine's disk.
#include <gtest/gtest.h>

#include "panel/panels/profile_files.h"
#include "tests/panel/panels/profile_test_fixture.h"

namespace profile_test {
namespace {

TEST(ProfileFileNames, KeysAndSiblingsComeFromTheLastSeparatorAndDot) {
    // The last dot ends the stem, so My.mix.kvl gives My.mix. A user key also needs the parent
    // folder's name, which stands between the last two separators: Speaker\Gaming.kvl has only one
    // separator, so its user key is empty, while the built-in key needs just the stem and is
    // Gaming*.
    const struct {
        const char16_t* path;
        const char16_t* stem;
        const char16_t* folder;
        const char16_t* document;
        const char16_t* userKey;
        const char16_t* builtInKey;
    } rows[] = {
        {u"C:\\ProgramData\\Orvanta\\Profile\\HeadPhone\\Night.kvl", u"Night", u"C:\\ProgramData\\Orvanta\\Profile\\HeadPhone\\",
         u"C:\\ProgramData\\Orvanta\\Profile\\HeadPhone\\Night.profile", u"HeadPhone_Night", u"Night*"},
        {u"C:\\p\\Speaker\\My.mix.kvl", u"My.mix", u"C:\\p\\Speaker\\", u"C:\\p\\Speaker\\My.mix.profile",
         u"Speaker_My.mix", u"My.mix*"},
        {u"Speaker\\Gaming.kvl", u"Gaming", u"Speaker\\", u"Speaker\\Gaming.profile", u"", u"Gaming*"},
        {u"C:\\a.b\\noextension", u"", u"C:\\a.b\\", u"C:\\a.profile", u"", u""},
        {u"Gaming.kvl", u"", u"", u"Gaming.profile", u"", u""},
        {u"", u"", u"", u"", u"", u""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(shell_test::Narrow(row.path));
        EXPECT_EQ(FileStemOf(row.path), row.stem);
        EXPECT_EQ(FolderOf(row.path), row.folder);
        EXPECT_EQ(ProfilePathOf(row.path), row.document);
        EXPECT_EQ(EntryKeyOf(row.path, false), row.userKey);
        EXPECT_EQ(EntryKeyOf(row.path, true), row.builtInKey);
    }
    EXPECT_EQ(ProfileNameOf(u"C:\\x\\Gaming.kvl"), u"Gaming.profile");
    EXPECT_EQ(FormatKeyName(u"Speaker", u"Gaming"), u"Speaker_Gaming");
    // The star counts at either end of the key. UserDefine$ has none, so the user-defined entry is
    // not taken for a built-in.
    EXPECT_TRUE(IsBuiltInProfileKey(u"Rock*"));
    EXPECT_TRUE(IsBuiltInProfileKey(u"*x"));
    EXPECT_FALSE(IsBuiltInProfileKey(u"UserDefine$"));
}

class ProfileFilesTest : public ProfileFixture {};

TEST_F(ProfileFilesTest, TheSearchListsEntryFilesOnlyWithTheirDocumentsWhenAsked) {
    const std::string folder = "ProgramData/Orvanta/Profile/Speaker/";
    WriteMachineFile(folder + "Alpha.kvl", "<RadioButton/>");
    WriteMachineFile(folder + "Alpha.profile", "<Profile/>");
    WriteMachineFile(folder + "Beta.kvl", "<RadioButton/>");  // no document
    WriteMachineFile(folder + "Gamma.kvl", "<RadioButton/>");
    WriteMachineFile(folder + "Gamma.profile", "<Profile/>");
    // A folder whose name fits the pattern is no entry.
    WriteMachineFile(folder + "Folder.kvl/inside.txt", "");
    // With this document present, the folder Folder.kvl would pass the document check, so only the
    // test for a plain file can keep it out of the results.
    WriteMachineFile(folder + "Folder.profile", "<Profile/>");
    const std::u16string base = u"C:\\ProgramData\\Orvanta\\Profile\\Speaker\\";
    const struct {
        const char* name;
        std::vector<std::u16string> excluded;
        RequireDocument require;
        std::vector<std::u16string> found;
    } rows[] = {
        {"every entry file", {}, RequireDocument::No, {base + u"Alpha.kvl", base + u"Beta.kvl", base + u"Gamma.kvl"}},
        {"documents required", {}, RequireDocument::Yes, {base + u"Alpha.kvl", base + u"Gamma.kvl"}},
        {"one excluded", {base + u"Alpha.kvl"}, RequireDocument::Yes, {base + u"Gamma.kvl"}},
        {"excluded only when spelt alike", {base + u"alpha.kvl"}, RequireDocument::Yes,
         {base + u"Alpha.kvl", base + u"Gamma.kvl"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The list starts with one element to show that the search appends and leaves what the
        // caller already had.
        std::vector<std::u16string> out = {u"before"};
        // The result is a success flag, not a count: it is 1 whether three, two or one file is
        // found.
        EXPECT_EQ(FindFiles(out, row.excluded, base + u"*.kvl", row.require), 1u);
        std::vector<std::u16string> expected = {u"before"};
        expected.insert(expected.end(), row.found.begin(), row.found.end());
        EXPECT_EQ(out, expected);
    }
    std::vector<std::u16string> none;
    // A folder that does not exist gives 0 and leaves the list untouched.
    EXPECT_EQ(FindFiles(none, {}, u"C:\\ProgramData\\Orvanta\\Missing\\*.kvl", RequireDocument::No), 0u);
    EXPECT_TRUE(none.empty());
}

TEST_F(ProfileFilesTest, ProfileFoldersAreMadeByTheirWideNames) {
    const struct {
        const char16_t* folder;
        const char* hostPath;
    } rows[] = {
        {u"C:\\ProgramData\\Orvanta\\Profile\\Speaker\\", "ProgramData/Orvanta/Profile/Speaker"},
        // Outside the ANSI code page: made as it is spelt, not as "?".
        {u"C:\\ProgramData\\\u041e\u0440\u0432\u0430\\Profile\\HeadPhone\\",
         "ProgramData/\xd0\x9e\xd1\x80\xd0\xb2\xd0\xb0/Profile/HeadPhone"},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(MakeProfileFolder(row.folder)) << row.hostPath;
        EXPECT_TRUE(MachineFileExists(row.hostPath)) << row.hostPath;
        // Making a folder that is already there counts as success, so callers need not look first.
        EXPECT_TRUE(MakeProfileFolder(row.folder)) << "again: " << row.hostPath;
    }
    // The four Cyrillic letters would become four question marks if the name went through the ANSI
    // code page.
    EXPECT_FALSE(MachineFileExists("ProgramData/????"));
    // A plain file in the way: no folder.
    WriteMachineFile("ProgramData/Blocked", "");
    EXPECT_FALSE(MakeProfileFolder(u"C:\\ProgramData\\Blocked\\Speaker\\"));
}

}  // namespace
}  // namespace profile_test
