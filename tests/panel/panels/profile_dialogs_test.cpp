// The add and delete profile dialogs, each built from its markup document
// in a markup dialog whose list of strings holds the strip's entry keys:
// the name checks and the overwrite question, a save that replaces both
// files or neither (a failure at each file write or rename in turn), the
// delete dialog's list, preview and deletions, and a profile whose entry
// file cannot be deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "panel/markup/profile_control.h"
#include "panel/panels/profile_adding_dlg_handler.h"
#include "panel/panels/profile_deleting_dlg_handler.h"
#include "panel/shell/ui_dialog.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/file_api.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/input_keys.h"
#include "platform/ui/timer_api.h"
#include "tests/panel/shell/handlers/shell_fixture.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAddProfileDocument =
    "<Window Name=\"Dialog_AddProFile\" Width=\"320\" Height=\"180\">"
    "<TextBox Name=\"AddProfileName\" Left=\"12\" Top=\"40\" Width=\"200\" Height=\"22\"/>"
    "<TextBox Name=\"AddProfileDescription\" Left=\"12\" Top=\"80\" Width=\"200\" Height=\"22\"/>"
    "<Button Name=\"AddProFileBtnYes\" Left=\"100\" Top=\"140\" Width=\"72\" Height=\"24\"/>"
    "<Button Name=\"AddProFileBtnNo\" Left=\"188\" Top=\"140\" Width=\"72\" Height=\"24\"/>"
    "</Window>";

constexpr const char* kDeleteProfileDocument =
    "<Window Name=\"Dialog_DelProFile\" Width=\"320\" Height=\"180\">"
    "<ComboBox Name=\"DelProfileBox\" Left=\"12\" Top=\"40\" Width=\"200\" Height=\"22\"/>"
    "<TextBlock Name=\"PanelProfileSeletDescription\" Left=\"12\" Top=\"80\" Width=\"200\" Height=\"40\" Text=\"before\"/>"
    "<Button Name=\"DelProFileBtnYes\" Left=\"100\" Top=\"140\" Width=\"72\" Height=\"24\"/>"
    "<Button Name=\"DelProFileBtnNo\" Left=\"188\" Top=\"140\" Width=\"72\" Height=\"24\"/>"
    "</Window>";

// The entry template: its root already has a Tooltip, which the save replaces
// in place; Name, Text and Tooltip.Check are appended.
constexpr const char* kEntryTemplate =
    "<RadioButton Tooltip=\"template\" GroupName=\"ProfileList\" Width=\"64\" Height=\"64\">\n"
    "  <Image Source=\"profile\\user.png\" />\n"
    "</RadioButton>\n";

// The keys the dialogs look up, each shown as "<key>" so the recorded boxes
// name their keys.
constexpr const char16_t* kProfileDialogKeys[] = {
    u"ml_PanelProfile_ProfileName_Prompt",      u"ml_PanelProfile_ProfileName_Invalid",
    u"ml_PanelProfile_HasTheSameUserDefineName", u"ml_PanelProfile_ProfileName_SaveError",
    u"ml_PanelProfile_ProfileName_DeleteConfirm", u"ml_PanelProfile_ProfileName_DeleteError",
    u"ml_DialogMsgBox_Error",                    u"ml_DialogMsgBox_Warning",
    u"ml_DialogMsgBox_Confirm",
};

void WriteHostFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The hosting dialog, with the result its handler ended it with (-1 while
// it runs).
class ProfileDialogHost final : public CUIDialog {
public:
    ProfileDialogHost() : CUIDialog(kPopupDialogTemplate, nullptr) {}
    int Result() const { return m_nModalResult; }
};

class ProfileDialogsTest : public ShellTest {
protected:
    ProfileDialogsTest() {
        WriteSkin("Dialog_AddProFile.kvl", kAddProfileDocument);
        WriteSkin("Dialog_DelProFile.kvl", kDeleteProfileDocument);
        fs::create_directories(FactoryFolder());
        WriteHostFile(FactoryFolder() / "UserDefineFormwork.kvl", kEntryTemplate);
        for (const char16_t* key : kProfileDialogKeys) app_->dictionary[key] = std::u16string(u"<").append(key).append(u">");
        app_->driver.defaultRenderType = u"Speaker";
        app_->handlers[u"Dialog_AddProFile"] = [this] { return adding_ = new CProfileAddingDlgHandler(); };
        app_->handlers[u"Dialog_DelProFile"] = [this] { return deleting_ = new CProfileDeletingDlgHandler(); };
    }
    ~ProfileDialogsTest() override {
        Close();
        if (CProfileControl* profiles = CProfileControl::GetInstance()) profiles->Release();
    }

public:
    // Where the template lies; the save-fault rows reach it.
    fs::path FactoryFolder() const { return folder_ / "C" / "Program Files" / "Orvanta" / "profile"; }

protected:
    fs::path UserFolder(const std::u16string& type = u"Speaker") const {
        return folder_ / "C" / "ProgramData" / "Orvanta" / "Profile" / fs::path(type);
    }
    static std::string ReadHostFile(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Every file of the folder with its bytes.
    std::map<std::string, std::string> FolderFiles(const std::u16string& type = u"Speaker") const {
        std::map<std::string, std::string> files;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(UserFolder(type), ignored))
            files[entry.path().filename().string()] = entry.is_directory() ? "<folder>" : ReadHostFile(entry.path());
        return files;
    }
    // A user profile's pair as the add dialog would have left it.
    void WritePair(const std::u16string& name, const std::string& tooltip, const std::u16string& type = u"Speaker") {
        WriteHostFile(UserFolder(type) / fs::path(name + u".profile"), "<Profile Name=\"UserDefine\" />\n");
        WriteHostFile(UserFolder(type) / fs::path(name + u".kvl"),
                      "<RadioButton Name=\"x\" Tooltip=\"" + tooltip + "\" />\n");
    }

    // Builds the dialog from its document with the strip's keys in its
    // list of strings, as the strip opens it.
    void Open(const char16_t* document, std::vector<std::u16string> keys) {
        Close();
        dialog_ = std::make_unique<ProfileDialogHost>();
        dialog_->SetMarkupPath(std::u16string(u"C:\\skin\\") + document);
        dialog_->Strings() = std::move(keys);
        ASSERT_TRUE(dialog_->Create(kPopupDialogTemplate, nullptr));
    }
    void Close() {
        if (dialog_ != nullptr && dialog_->m_hWnd != nullptr) dialog_->DestroyWindow();
        dialog_.reset();
        adding_ = nullptr;
        deleting_ = nullptr;
        Pump();
    }
    // Opens the add dialog, types both texts and presses Yes.
    void Add(const std::u16string& name, const std::u16string& description, std::vector<std::u16string> keys) {
        Open(u"Dialog_AddProFile.kvl", std::move(keys));
        ASSERT_NE(adding_, nullptr);
        Type(u"AddProfileName", name);
        Type(u"AddProfileDescription", description);
        adding_->Click(u"AddProFileBtnYes");
    }
    void Type(const char16_t* box, const std::u16string& text) {
        auto* control = dynamic_cast<IxSkinTextBox*>(adding_->FindControl(box));
        ASSERT_NE(control, nullptr);
        control->SetText(text.c_str(), FALSE);
    }
    std::u16string Typed(const char16_t* box) {
        auto* control = dynamic_cast<IxSkinTextBox*>(adding_->FindControl(box));
        return control != nullptr ? control->GetText() : u"<none>";
    }
    IxSkinComboBox* Box() { return dynamic_cast<IxSkinComboBox*>(deleting_->FindControl(u"DelProfileBox")); }
    std::vector<std::string> Items() {
        std::vector<std::string> items;
        for (int i = 0; i < Box()->GetCount(); ++i) items.push_back(Narrow(Box()->GetItemText(i)));
        return items;
    }
    std::string Preview() { return Narrow(deleting_->FindControl(u"PanelProfileSeletDescription")->GetText()); }
    std::string Param(const char16_t* key) { return Narrow(dialog_->GetParam(key)); }

    std::unique_ptr<ProfileDialogHost> dialog_;
    CProfileAddingDlgHandler* adding_ = nullptr;
    CProfileDeletingDlgHandler* deleting_ = nullptr;
};

const std::string kQuietEntry =
    "<RadioButton Tooltip=\"For the night\" GroupName=\"ProfileList\" Width=\"64\" Height=\"64\" Name=\"Quiet room\" "
    "Text=\"Quiet room\" Tooltip.Check=\"For the night\">\n"
    "  <Image Source=\"profile\\user.png\" />\n"
    "</RadioButton>\n";

TEST_F(ProfileDialogsTest, ASavedNameIsTrimmedOfSpacesAndBothFilesAreWritten) {
    Add(u"  Quiet room  ", u"For the night", {});
    EXPECT_EQ(dialog_->Result(), IDYES);
    EXPECT_TRUE(app_->boxKeys.empty());
    EXPECT_EQ(Param(u"AddingFile"), "Quiet room");
    EXPECT_EQ(Param(u"DescriptionName"), "For the night");
    const auto files = FolderFiles();
    EXPECT_EQ(files.size(), 2u) << testing::PrintToString(files);
    ASSERT_EQ(files.count("Quiet room.kvl"), 1u);
    EXPECT_EQ(files.at("Quiet room.kvl"), kQuietEntry);
    // Without a default playback endpoint in the recording instance the
    // document holds its root alone.
    EXPECT_EQ(files.at("Quiet room.profile"), "<Profile Name=\"UserDefine\" >\n</Profile>\n");
}

TEST_F(ProfileDialogsTest, AnEmptyDescriptionGivesBothTooltipsTheName) {
    Add(u"Night", u"", {});
    EXPECT_EQ(dialog_->Result(), IDYES);
    EXPECT_EQ(Param(u"DescriptionName"), "Night");
    const std::string entry = ReadHostFile(UserFolder() / "Night.kvl");
    EXPECT_NE(entry.find("Tooltip=\"Night\""), std::string::npos) << entry;
    EXPECT_NE(entry.find("Tooltip.Check=\"Night\""), std::string::npos) << entry;
}

TEST_F(ProfileDialogsTest, ANameOfSpacesOnlyAsksForANameAndKeepsTheDialogOpen) {
    Add(u"    ", u"kept", {});
    EXPECT_EQ(dialog_->Result(), -1);
    EXPECT_EQ(app_->boxKeys, std::vector<std::string>{"ml_PanelProfile_ProfileName_Prompt | ml_DialogMsgBox_Error | 16"});
    EXPECT_EQ(Typed(u"AddProfileName"), u"    ");
    EXPECT_EQ(Typed(u"AddProfileDescription"), u"kept");
    EXPECT_TRUE(FolderFiles().empty());
}

struct RefusedNameCase {
    const char* name;
    std::u16string typed;
};

TEST_F(ProfileDialogsTest, RefusedNamesEndTheDialogWithNoAndWriteNothing) {
    const RefusedNameCase rows[] = {
        {"colon", u"a:b"},
        {"path out of the folder", u"..\\..\\x"},
        {"device name", u"CON"},
        {"device name with an extension", u"lpt1.mix"},
        {"control character", u"a\tb"},
        {"trailing dot", u"Night."},
        {"dot dot", u".."},
        {"path beyond MAX_PATH", std::u16string(240, u'n')},
    };
    for (const RefusedNameCase& row : rows) {
        SCOPED_TRACE(row.name);
        app_->boxKeys.clear();
        Add(row.typed, u"", {});
        EXPECT_EQ(dialog_->Result(), IDNO);
        EXPECT_EQ(app_->boxKeys,
                  std::vector<std::string>{"ml_PanelProfile_ProfileName_Invalid | ml_DialogMsgBox_Error | 16"});
        EXPECT_TRUE(FolderFiles().empty());
        EXPECT_FALSE(fs::exists(folder_ / "C" / "ProgramData" / "Orvanta" / "x.kvl"));
    }
}

struct OverwriteCase {
    const char* name;
    std::u16string stored;  // the pair on disk
    std::vector<std::u16string> keys;
    std::u16string typed;
    INT_PTR answer;
    int result;
    bool overwritten;
};

// Names are one as the file system takes them; only Yes overwrites, and
// the profile keeps the case it was stored with.
TEST_F(ProfileDialogsTest, AnExistingNameIsOverwrittenOnlyAfterYes) {
    const OverwriteCase rows[] = {
        {"listed, other case, yes", u"Quiet", {u"Speaker_Quiet"}, u"QUIET", IDYES, IDYES, true},
        {"listed, other case, no", u"Quiet", {u"Speaker_Quiet"}, u"QUIET", IDNO, IDNO, false},
        {"listed, question closed", u"Quiet", {u"Speaker_Quiet"}, u"quiet", IDCANCEL, IDNO, false},
        {"Latin-1 capitals, listed", u"été", {u"Speaker_été"}, u"ÉTÉ", IDNO, IDNO, false},
        {"Latin-1 capitals, yes", u"été", {u"Speaker_été"}, u"Été", IDYES, IDYES, true},
        {"on disk, not listed", u"Night", {}, u"NIGHT", IDYES, IDYES, true},
        {"another endpoint's key", u"Quiet", {u"HeadPhone_Quiet"}, u"Quiet", IDNO, IDNO, false},
    };
    for (const OverwriteCase& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(UserFolder());
        WritePair(row.stored, "old");
        const auto before = FolderFiles();
        app_->boxKeys.clear();
        app_->boxAnswers = {row.answer};
        Add(row.typed, u"new", row.keys);
        EXPECT_EQ(app_->boxKeys, std::vector<std::string>{
                                     "ml_PanelProfile_HasTheSameUserDefineName | ml_DialogMsgBox_Warning | 68"});
        EXPECT_EQ(dialog_->Result(), row.result);
        const auto after = FolderFiles();
        if (!row.overwritten) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(Param(u"AddingFile"), "");
            continue;
        }
        EXPECT_EQ(Param(u"AddingFile"), Narrow(row.stored));
        ASSERT_EQ(after.size(), 2u) << testing::PrintToString(after);
        const std::string stored = fs::path(row.stored).string();  // UTF-8, as the files hold it
        ASSERT_EQ(after.count(stored + ".kvl"), 1u) << testing::PrintToString(after);
        const std::string entry = after.at(stored + ".kvl");
        EXPECT_NE(entry.find("Name=\"" + stored + "\""), std::string::npos) << entry;
        EXPECT_NE(entry.find("Tooltip=\"new\""), std::string::npos) << entry;
    }
}

struct SaveFaultCase {
    const char* name;
    void (*arm)(ProfileDialogsTest& test, kernel::Machine& machine, ULONG skip);
    bool eachSite;  // armed at every site in turn until the save passes
};

// A save that fails at any point reports "SaveError", ends with No and
// leaves the old pair as it was and nothing else in the folder.
TEST_F(ProfileDialogsTest, AFailedSaveKeepsTheOldPairAndSaysSo) {
    const SaveFaultCase rows[] = {
        {"a write fails", [](ProfileDialogsTest&, kernel::Machine& m, ULONG skip) {
             m.Get<ui::FileFaults>().FailWrites({.skip = skip, .count = 1, .status = STATUS_IO_DEVICE_ERROR});
         }, true},
        {"a rename fails", [](ProfileDialogsTest&, kernel::Machine& m, ULONG skip) {
             m.Get<ui::FileFaults>().FailMoves({.skip = skip, .count = 1, .status = STATUS_SHARING_VIOLATION});
         }, true},
        {"the template is missing", [](ProfileDialogsTest& t, kernel::Machine&, ULONG) {
             fs::remove(t.FactoryFolder() / "UserDefineFormwork.kvl");
         }, false},
        {"the template is no document", [](ProfileDialogsTest& t, kernel::Machine&, ULONG) {
             WriteHostFile(t.FactoryFolder() / "UserDefineFormwork.kvl", "<RadioButton");
         }, false},
    };
    for (const SaveFaultCase& row : rows) {
        for (ULONG skip = 0; skip < 32; ++skip) {
            SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(skip));
            WriteHostFile(FactoryFolder() / "UserDefineFormwork.kvl", kEntryTemplate);
            fs::remove_all(UserFolder());
            WritePair(u"Quiet", "old");
            const auto before = FolderFiles();
            app_->boxKeys.clear();
            app_->boxAnswers = {IDYES};
            row.arm(*this, machine_, skip);
            Add(u"Quiet", u"new", {u"Speaker_Quiet"});
            machine_.Get<ui::FileFaults>().Clear();
            if (row.eachSite && dialog_->Result() == IDYES) {
                EXPECT_EQ(FolderFiles().size(), 2u);
                EXPECT_GT(skip, 0u);
                break;
            }
            EXPECT_EQ(dialog_->Result(), IDNO);
            EXPECT_EQ(app_->boxKeys,
                      (std::vector<std::string>{"ml_PanelProfile_HasTheSameUserDefineName | ml_DialogMsgBox_Warning | 68",
                                                "ml_PanelProfile_ProfileName_SaveError | ml_DialogMsgBox_Error | 16"}));
            EXPECT_EQ(FolderFiles(), before);
            EXPECT_EQ(Param(u"AddingFile"), "");
            if (!row.eachSite) break;
            ASSERT_LT(skip, 31u) << "the save never passed";
        }
    }
}

TEST_F(ProfileDialogsTest, WithoutAFolderOrAnEndpointNothingIsSavedAndTheUserIsTold) {
    // A file where the endpoint's folder belongs.
    WriteHostFile(UserFolder(), "not a folder");
    Add(u"Night", u"", {});
    EXPECT_EQ(dialog_->Result(), IDNO);
    EXPECT_EQ(app_->boxKeys,
              std::vector<std::string>{"ml_PanelProfile_ProfileName_SaveError | ml_DialogMsgBox_Error | 16"});
    EXPECT_EQ(ReadHostFile(UserFolder()), "not a folder");

    app_->boxKeys.clear();
    app_->driver.defaultRenderType = u"";
    Add(u"Night", u"", {});
    EXPECT_EQ(dialog_->Result(), IDNO);
    EXPECT_EQ(app_->boxKeys,
              std::vector<std::string>{"ml_PanelProfile_ProfileName_SaveError | ml_DialogMsgBox_Error | 16"});
    EXPECT_FALSE(fs::exists(folder_ / "C" / "ProgramData" / "Orvanta" / "Profile" / "Night.kvl"));
}

// A name Windows takes but the host cannot hold (87 units of three UTF-8
// bytes each) fails at the file layer as too long: the user is told the save
// failed and nothing is made.
TEST_F(ProfileDialogsTest, ANameTooLongForTheHostIsASaveErrorAndMakesNothing) {
    const auto before = FolderFiles();
    Add(std::u16string(87, u'\uA1A1'), u"", {});
    EXPECT_EQ(dialog_->Result(), IDNO);
    EXPECT_EQ(app_->boxKeys,
              std::vector<std::string>{"ml_PanelProfile_ProfileName_SaveError | ml_DialogMsgBox_Error | 16"});
    EXPECT_EQ(FolderFiles(), before);
    EXPECT_EQ(Param(u"AddingFile"), "");
}

TEST_F(ProfileDialogsTest, NoAndTheKeysOfTheTextBoxesRunNothing) {
    Open(u"Dialog_AddProFile.kvl", {});
    ASSERT_NE(adding_, nullptr);
    Type(u"AddProfileName", u"Night");
    EXPECT_FALSE(adding_->Enter(u"AddProfileName", u"Night"));
    EXPECT_FALSE(adding_->RightClick(u"AddProFileBtnYes"));
    EXPECT_FALSE(adding_->DoubleClick(u"AddProFileBtnYes"));
    EXPECT_EQ(dialog_->Result(), -1);
    EXPECT_TRUE(adding_->Click(u"AddProFileBtnNo"));
    EXPECT_EQ(dialog_->Result(), IDNO);
    EXPECT_TRUE(FolderFiles().empty());
    EXPECT_TRUE(app_->boxKeys.empty());
}

// The delete dialog lists the strip's profiles of the endpoint that have
// both files, in the file system's order, the first one previewed.
TEST_F(ProfileDialogsTest, TheDeleteDialogListsTheStripsProfilesWithBothFiles) {
    WritePair(u"Night", "Late hours");
    WritePair(u"Gaming", "Loud");
    WritePair(u"Stray", "not loaded by the strip");
    WriteHostFile(UserFolder() / "Orphan.kvl", "<RadioButton Tooltip=\"no document\" />");
    fs::create_directories(UserFolder() / "Folder.kvl");
    WriteHostFile(UserFolder() / "Folder.profile", "<Profile />");
    Open(u"Dialog_DelProFile.kvl", {u"Speaker_Gaming", u"Speaker_Night", u"Speaker_Orphan", u"Speaker_Folder"});
    ASSERT_NE(deleting_, nullptr);
    EXPECT_EQ(Items(), (std::vector<std::string>{"Gaming.profile", "Night.profile"}));
    EXPECT_EQ(Box()->GetCurSel(), 0);
    EXPECT_EQ(Preview(), "Loud");
    deleting_->SelectionChanged(u"DelProfileBox", 1);
    EXPECT_EQ(Preview(), "Late hours");
}

TEST_F(ProfileDialogsTest, DeletingTheSecondOfThreeReportsItsPathAndSelectsTheFirst) {
    for (const char16_t* name : {u"A", u"B", u"C"}) WritePair(name, "d");
    Open(u"Dialog_DelProFile.kvl", {u"Speaker_A", u"Speaker_B", u"Speaker_C"});
    ASSERT_NE(deleting_, nullptr);
    deleting_->SelectionChanged(u"DelProfileBox", 1);
    app_->boxAnswers = {IDYES};
    EXPECT_TRUE(deleting_->Click(u"DelProFileBtnYes"));
    EXPECT_EQ(app_->boxKeys,
              std::vector<std::string>{"ml_PanelProfile_ProfileName_DeleteConfirm | ml_DialogMsgBox_Confirm | 67"});
    EXPECT_EQ(Param(u"0"), "C:\\ProgramData\\Orvanta\\Profile\\Speaker\\B.kvl");
    EXPECT_EQ(Param(u"DeletingFileCount"), "1");
    EXPECT_EQ(Items(), (std::vector<std::string>{"A.profile", "C.profile"}));
    EXPECT_EQ(Box()->GetCurSel(), 0);
    EXPECT_EQ(dialog_->Result(), -1);
    EXPECT_EQ(FolderFiles().count("B.kvl") + FolderFiles().count("B.profile"), 0u);
    EXPECT_EQ(FolderFiles().size(), 4u);
}

TEST_F(ProfileDialogsTest, DeletingEveryProfileClosesTheDialog) {
    for (const char16_t* name : {u"A", u"B"}) WritePair(name, "d");
    Open(u"Dialog_DelProFile.kvl", {u"Speaker_A", u"Speaker_B"});
    ASSERT_NE(deleting_, nullptr);
    app_->boxAnswer = IDYES;
    deleting_->Click(u"DelProFileBtnYes");
    EXPECT_EQ(dialog_->Result(), -1);
    deleting_->Click(u"DelProFileBtnYes");
    EXPECT_EQ(dialog_->Result(), IDNO);
    EXPECT_EQ(Param(u"0"), "C:\\ProgramData\\Orvanta\\Profile\\Speaker\\A.kvl");
    EXPECT_EQ(Param(u"1"), "C:\\ProgramData\\Orvanta\\Profile\\Speaker\\B.kvl");
    EXPECT_EQ(Param(u"DeletingFileCount"), "2");
    EXPECT_TRUE(FolderFiles().empty());
}

TEST_F(ProfileDialogsTest, AnsweringOtherThanYesOrClosingDeletesNothing) {
    WritePair(u"A", "d");
    for (INT_PTR answer : {IDNO, IDCANCEL}) {
        SCOPED_TRACE(answer);
        Open(u"Dialog_DelProFile.kvl", {u"Speaker_A"});
        ASSERT_NE(deleting_, nullptr);
        app_->boxAnswers = {answer};
        deleting_->Click(u"DelProFileBtnYes");
        EXPECT_EQ(Items(), std::vector<std::string>{"A.profile"});
        EXPECT_EQ(FolderFiles().size(), 2u);
        EXPECT_EQ(dialog_->Result(), -1);
    }
    EXPECT_TRUE(deleting_->Click(u"DelProFileBtnNo"));
    EXPECT_EQ(dialog_->Result(), IDNO);
    EXPECT_EQ(Param(u"DeletingFileCount"), "");
}

// A profile whose entry file stays is not reported deleted: the strip would
// drop a button that the next start lists again. A document that stays
// behind a deleted entry is listed by nothing.
TEST_F(ProfileDialogsTest, AProfileIsReportedDeletedOnlyOnceItsEntryFileIsGone) {
    WritePair(u"A", "d");
    WritePair(u"B", "d");
    Open(u"Dialog_DelProFile.kvl", {u"Speaker_A", u"Speaker_B"});
    ASSERT_NE(deleting_, nullptr);
    app_->boxAnswer = IDYES;
    machine_.Get<ui::FileFaults>().FailDeletes({.skip = 0, .count = 1, .status = STATUS_SHARING_VIOLATION});
    deleting_->Click(u"DelProFileBtnYes");
    EXPECT_EQ(app_->boxKeys,
              (std::vector<std::string>{"ml_PanelProfile_ProfileName_DeleteConfirm | ml_DialogMsgBox_Confirm | 67",
                                        "ml_PanelProfile_ProfileName_DeleteError | ml_DialogMsgBox_Error | 16"}));
    EXPECT_EQ(Items(), (std::vector<std::string>{"A.profile", "B.profile"}));
    EXPECT_EQ(Param(u"0"), "");
    EXPECT_EQ(Param(u"DeletingFileCount"), "");
    EXPECT_EQ(FolderFiles().size(), 4u);

    // The entry goes, its document does not: the profile is gone.
    machine_.Get<ui::FileFaults>().FailDeletes({.skip = 1, .count = 1, .status = STATUS_SHARING_VIOLATION});
    deleting_->Click(u"DelProFileBtnYes");
    machine_.Get<ui::FileFaults>().Clear();
    EXPECT_EQ(Param(u"0"), "C:\\ProgramData\\Orvanta\\Profile\\Speaker\\A.kvl");
    EXPECT_EQ(Items(), std::vector<std::string>{"B.profile"});
    EXPECT_EQ(FolderFiles().count("A.kvl"), 0u);
}

// The user's side of a modal add dialog: once the dialog shows (its first
// timer tick), a click into the name box, the name typed with a space on
// each side, Enter in the box, and a click on Yes.
struct TypedAddDialog {
    static inline kernel::Machine* machine = nullptr;
    static inline CProfileAddingDlgHandler* handler = nullptr;
    static inline std::u16string name;

    static POINT CentreOf(const char16_t* control) {
        CRect inRoot;
        handler->FindControl(control)->GetRectInRoot(&inRoot);
        CRect window;
        handler->GetAttachedWindow()->GetOwnerWnd()->GetWindowRect(&window);
        return {window.left + inRoot.CenterPoint().x, window.top + inRoot.CenterPoint().y};
    }
    static void Type(HWND window, UINT, UINT_PTR id, DWORD) {
        KillTimer(window, id);
        ui::InputDriver input(*machine);
        input.Click(ui::MouseButton::Left, CentreOf(u"AddProfileName"));
        for (char16_t c : name) input.TypeCharacter(c);
        input.PressKey(VK_RETURN);
        input.Click(ui::MouseButton::Left, CentreOf(u"AddProFileBtnYes"));
    }
};

// Run as the strip runs it: modal, typed into with the keyboard, closed by
// a click. Enter in the name box neither saves nor closes the dialog.
TEST_F(ProfileDialogsTest, AModalDialogTypedIntoAndClickedSavesAndAnswersYes) {
    TypedAddDialog::machine = &machine_;
    TypedAddDialog::name = u" My mix ";
    app_->handlers[u"Dialog_AddProFile"] = [] {
        struct Typed final : CProfileAddingDlgHandler {
            void RefreshPage() override {
                CProfileAddingDlgHandler::RefreshPage();
                TypedAddDialog::handler = this;
                SetTimer(GetAttachedWindow()->GetOwnerWnd()->m_hWnd, 1, 50, &TypedAddDialog::Type);
            }
        };
        return new Typed();
    };
    CUIDialog dialog(kPopupDialogTemplate, nullptr);
    dialog.SetMarkupPath(u"C:\\skin\\Dialog_AddProFile.kvl");
    EXPECT_EQ(dialog.DoModal(), IDYES);
    EXPECT_EQ(Narrow(dialog.GetParam(u"AddingFile")), "My mix");
    EXPECT_TRUE(app_->boxKeys.empty());
    const auto files = FolderFiles();
    EXPECT_EQ(files.count("My mix.kvl") + files.count("My mix.profile"), 2u) << testing::PrintToString(files);
}

}  // namespace
}  // namespace shell_test
