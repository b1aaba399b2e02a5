// The information dialog and its detail window over the real device road:
// the version rows, the legal button without ASIO, the feature logos worked
// out afresh at each opening, the link that only a web address opens, the
// module list with its rows, scroll size and arrows, and the child windows
// run modally and closed by their own buttons.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "panel/panels/feature_logo_table.h"
#include "panel/panels/info_handler.h"
#include "panel/shell/dialog_templates.h"
#include "panel/shell/ui_dialog.h"
#include "panel/skin/ix_skin_panel.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/library_api.h"
#include "platform/ui/shell_api.h"
#include "platform/ui/sync_api.h"
#include "tests/fakes/effect_page_fixture.h"
#include "tests/panel/shell/handlers/shell_fixture.h"
#include "tests/platform/outside/stand_ins.h"

namespace panels_test {
namespace {

using shell_test::Narrow;
using shell_test::PostClickOn;

// A headphone as the default playback endpoint (EQ, environment and the
// virtual speaker; ASIO when asked) with its version texts, a microphone
// with echo cancellation, and a speaker that can be taken away.
std::string InfoModel(bool asio, unsigned speakerFeatures = 0, unsigned headphoneWord0 = 7, unsigned headphoneWord1 = 0,
                      unsigned microphoneWord0 = 2048) {
    std::string model = "orvanta-headset-model 1\ndevice F1A0 0220\ndirectx \"DirectX 12\"\n";
    model += "endpoint 1 7 0 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_00\"\nname \"Headphones\"\n";
    // The second feature word is the fifth piece, ASIO the seventh.
    model += "features " + std::to_string(headphoneWord0) + ",0,0,0," + std::to_string(headphoneWord1) + ",0," +
             (asio ? "2" : "0") + "\nformat 2 16 44100\n";
    model += "property GetAudioCodecName text \"Orvanta codec\" readonly\n"
             "property GetDriverVer text \"6.0.1.8\" readonly\n"
             "property GetFirmwareVer text \"0.42\" readonly\n";
    model += "endpoint 2 2 1 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_01\"\nname \"Microphone\"\n"
             "features " + std::to_string(microphoneWord0) + ",0,0,0,0,0,0\nformat 1 16 48000\n";
    if (speakerFeatures != 0)
        model += "endpoint 3 1 0 1\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_02\"\nname \"Speakers\"\nfeatures " +
                 std::to_string(speakerFeatures) + ",0,0,0,0,0,0\nformat 2 16 44100\n";
    return model;
}

// The first row's logo gives every logo's size.
constexpr const char* kLogoNames[] = {"LogoUlvoSurround71", "LogoEQ", "LogoEM", "LogoVirtual", "LogoAEC", "LogoASIO", "LogoKaraoke",
                                      "LogoUlvoSurroundHeadPhone"};

// Every logo of the table when `allLogos`, else those of kLogoNames.
std::string InfoDialogMarkup(bool allLogos = false) {
    std::string markup = "<Window Name=\"DialogInfo\" Width=\"400\" Height=\"300\">";
    int top = 0;
    for (const char* text : {"AudioCodec", "DriverVer", "FirmwareVer", "DirectXVer", "CPLVer"}) {
        markup += std::string("<TextBlock Name=\"") + text + "\" Left=\"0\" Top=\"" + std::to_string(top) +
                  "\" Width=\"200\" Height=\"20\" Text=\"markup\"/>";
        top += 22;
    }
    markup += "<Canvas Name=\"LogoCanvas\" Left=\"0\" Top=\"120\" Width=\"300\" Height=\"100\">";
    std::vector<std::string> logos(std::begin(kLogoNames), std::end(kLogoNames));
    if (allLogos) {
        logos.clear();
        for (const FeatureLogoRow& row : FeatureLogoTable()) logos.push_back(Narrow(row.logo));
    }
    for (const std::string& logo : logos)
        markup += "<Image Name=\"" + logo + "\" Left=\"0\" Top=\"0\" Width=\"20\" Height=\"10\" Visibility=\"Hidden\"/>";
    markup += "</Canvas>";
    int left = 0;
    for (const char* button : {"BtnUrl", "BtnExit", "BtnClose", "BtnDetail", "BtnLegal"}) {
        markup += std::string("<Button Name=\"") + button + "\" Left=\"" + std::to_string(left) +
                  "\" Top=\"240\" Width=\"60\" Height=\"24\"/>";
        left += 70;
    }
    return markup + "</Window>";
}

// The list's three templates `templateHeight` high (none of them when
// `withTemplates` is false: the legal window's markup).
std::string DetailMarkup(int templateHeight, bool withTemplates = true) {
    std::string markup = "<Window Name=\"DialogInfo_DetailWindow\" Width=\"400\" Height=\"300\">";
    markup += "<Canvas Name=\"PanelDetailList\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"80\" Page.cy=\"80\">";
    if (withTemplates) {
        int left = 0;
        for (const char* column : {"item", "itemVer", "itemDate"}) {
            markup += std::string("<TextBlock Name=\"") + column + "\" Left=\"" + std::to_string(left) +
                      "\" Top=\"4\" Width=\"90\" Height=\"" + std::to_string(templateHeight) + "\" Text=\"" + column + "\"/>";
            left += 100;
        }
    }
    markup += "</Canvas>";
    int left = 0;
    for (const char* button : {"ArrowUp", "ArrowDown", "DetailWindowExit", "DetailWindowClose"}) {
        markup += std::string("<Button Name=\"") + button + "\" Left=\"" + std::to_string(left) +
                  "\" Top=\"240\" Width=\"60\" Height=\"24\"/>";
        left += 70;
    }
    return markup + "</Window>";
}

std::string ModuleLine(int i) {
    return "<Module Name=\"Module" + std::to_string(i) + "\" Version=\"1." + std::to_string(i) +
           "\" ModifiedDate=\"2026-0" + std::to_string(i) + "\" />\r\n";
}

// A detail handler that records how it ends and what it listed.
class EndingDetailHandler final : public CInfoHandler {
public:
    EndingDetailHandler(std::vector<std::string>& log, std::u16string button)
        : CInfoHandler(kDetailFlavour), log_(log), button_(std::move(button)) {}
    void RefreshPage() override {
        CInfoHandler::RefreshPage();
        log_.push_back("detail shown, " + std::to_string(ModuleTexts().size() / 3) + " modules");
        PostClickOn(*this, button_.c_str());
    }
    void EndDialogOK() override {
        log_.push_back("detail OK");
        CInfoHandler::EndDialogOK();
    }
    void EndDialogCancel() override {
        log_.push_back("detail Cancel");
        CInfoHandler::EndDialogCancel();
    }

private:
    std::vector<std::string>& log_;
    std::u16string button_;
};

class InfoDialogTest : public effect_test::EffectPageFixture {
protected:
    void TearDown() override {
        CloseWindow();
        EffectPageFixture::TearDown();
    }
    void Start(const std::string& model) {
        ASSERT_NE(StartDevice(model), nullptr);
        if (HANDLE worker = driver_->InitEndpointFeatureDefaults()) WaitForSingleObject(worker, INFINITE);
    }
    void WriteDocument(const std::string& file, const std::string& markup) {
        std::ofstream(HostFileOf("DesignDictResource.kvl").parent_path() / file, std::ios::binary) << markup;
    }
    void WriteInformation(const std::string& bytes) {
        std::ofstream(folder_ / "C" / "Program Files" / "Orvanta" / "Information.info", std::ios::binary) << bytes;
    }
    // Opens the document's window without a modal loop; its handler.
    CInfoHandler* OpenWindow(const std::string& file, const std::string& markup) {
        CloseWindow();
        WriteDocument(file, markup);
        window_ = std::make_unique<CUIDialog>(kPopupDialogTemplate, nullptr);
        window_->SetMarkupPath(u"C:\\skin\\" + std::u16string(file.begin(), file.end()));
        if (!window_->Create(kPopupDialogTemplate, nullptr)) return nullptr;
        window_->ShowWindow(SW_SHOW);
        Pump();
        return dynamic_cast<CInfoHandler*>(window_->GetAttachedHandler());
    }
    void CloseWindow() {
        if (window_ && window_->m_hWnd != nullptr) window_->DestroyWindow();
        window_.reset();
        Pump();
    }
    CxSkinCtrl* Find(const char16_t* name) const { return window_ ? FindControlByName(window_->GetRoot(), name) : nullptr; }
    std::string Text(const char16_t* name) const { return Find(name) != nullptr ? Narrow(Find(name)->GetText()) : "(none)"; }
    bool Shown(const char* name) const {
        const std::u16string wide(name, name + std::strlen(name));
        return Find(wide.c_str()) != nullptr && Find(wide.c_str())->IsVisible() != FALSE;
    }
    std::vector<std::string> ShownLogos() const {
        std::vector<std::string> shown;
        for (const char* logo : kLogoNames)
            if (Shown(logo)) shown.push_back(logo);
        return shown;
    }
    bool Enabled(const char16_t* name) const { return Find(name) != nullptr && Find(name)->GetEnabledFlag() != FALSE; }
    // The list's shown rows as "text@left,top" in child order.
    std::vector<std::string> ListCells() const {
        std::vector<std::string> cells;
        CLayerWnd* list = Find(u"item") != nullptr ? Find(u"item")->GetParent() : nullptr;
        for (int i = 0; list != nullptr && i < list->GetChildCount(); ++i) {
            auto* cell = dynamic_cast<CxSkinCtrl*>(list->GetChild(i));
            if (cell == nullptr || !cell->IsVisible()) continue;
            RECT rect{};
            cell->GetRect(&rect);
            cells.push_back(Narrow(cell->GetText()) + "@" + std::to_string(rect.left) + "," + std::to_string(rect.top));
        }
        return cells;
    }

    std::unique_ptr<CUIDialog> window_;
};

TEST_F(InfoDialogTest, TheVersionsShowAndTheLegalButtonStaysWithASIO) {
    Start(InfoModel(true));
    CInfoHandler* info = OpenWindow("DialogInfo.kvl", InfoDialogMarkup());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetName(), u"InfoHandler");
    EXPECT_EQ(Text(u"AudioCodec"), "Orvanta codec");
    EXPECT_EQ(Text(u"DriverVer"), "6.0.1.8");
    EXPECT_EQ(Text(u"FirmwareVer"), "0.42");
    EXPECT_EQ(Text(u"DirectXVer"), "DirectX 12");
    EXPECT_EQ(Text(u"CPLVer"), "1.0.0.1");
    EXPECT_TRUE(Shown("BtnLegal"));
}

TEST_F(InfoDialogTest, AnUnreadableVersionLeavesItsRowEmptyAndNoASIOHidesTheLegalButton) {
    Start(InfoModel(false));
    FailProperty(u"GetDriverVer", 1);
    ASSERT_NE(OpenWindow("DialogInfo.kvl", InfoDialogMarkup()), nullptr);
    EXPECT_EQ(Text(u"DriverVer"), "");
    EXPECT_EQ(Text(u"FirmwareVer"), "0.42");
    EXPECT_FALSE(Shown("BtnLegal"));
}

// The speaker (equaliser and karaoke) is the output while it is there;
// taken away, the headphone's features decide. Were the shown flags kept
// from one opening to the next, the karaoke logo would stay.
TEST_F(InfoDialogTest, TheLogosAreWorkedOutAfreshAtEachOpening) {
    Start(InfoModel(true, 0x4 | 0x2000));
    ASSERT_NE(OpenWindow("DialogInfo.kvl", InfoDialogMarkup()), nullptr);
    // Equaliser, karaoke, ASIO, echo cancellation: one centred row at the bottom.
    EXPECT_EQ(ShownLogos(), (std::vector<std::string>{"LogoEQ", "LogoAEC", "LogoASIO", "LogoKaraoke"}));
    const POINT first = Find(u"LogoEQ")->GetPosition();
    EXPECT_EQ(first.x, (300 - 4 * 22) / 2);
    EXPECT_EQ(first.y, 90);
    EXPECT_EQ(Find(u"LogoAEC")->GetPosition().x, first.x + 3 * 22);
    const HMODULE library = LoadLibraryW(u"C:\\Program Files\\Orvanta\\Driver\\x64\\vista\\Confora.dll");
    auto setState = outside::testing::Hook<PFN_ConforaTestSetState>(library, "ConforaTestSetState");
    ASSERT_NE(setState, nullptr);
    constexpr LONG kUnplugged = 4;
    setState(3, kUnplugged);
    FreeLibrary(library);
    driver_->RefreshEndpoints();
    ASSERT_NE(OpenWindow("DialogInfo.kvl", InfoDialogMarkup()), nullptr);
    EXPECT_EQ(ShownLogos(), (std::vector<std::string>{"LogoEQ", "LogoEM", "LogoVirtual", "LogoAEC", "LogoASIO"}));
    EXPECT_EQ(Find(u"LogoEQ")->GetPosition().y, 90);
}

TEST_F(InfoDialogTest, TheLinkOpensOnlyAWebAddress) {
    Start(InfoModel(false));
    const struct {
        const char* tag;
        bool opened;
    } rows[] = {
        {"https://example.org/orvanta", true},
        {"http://example.org/", true},
        {"C:\\Windows\\System32\\cmd.exe", false},
        {"file:///C:/x.exe", false},
        {"", false},
    };
    ui::ShellRecorder& shell = ui::MachineShell(machine_);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        std::string markup = InfoDialogMarkup();
        markup.replace(markup.find("Name=\"BtnUrl\""), 13, std::string("Name=\"BtnUrl\" Tag=\"") + row.tag + "\"");
        CInfoHandler* info = OpenWindow("DialogInfo.kvl", markup);
        ASSERT_NE(info, nullptr);
        shell.Clear();
        EXPECT_TRUE(info->Click(u"BtnUrl"));
        const std::vector<ui::ShellExecution> calls = shell.Executions();
        ASSERT_EQ(calls.size(), row.opened ? 1u : 0u);
        if (row.opened) {
            EXPECT_EQ(Narrow(calls[0].file), row.tag);
        }
    }
}

struct DetailRow {
    const char* name;
    int modules;
    int templateHeight;
    int step;        // between rows
    int scrollSize;  // of the list
};

TEST_F(InfoDialogTest, TheDetailListMakesARowPerModuleAndScrollsByWhatIsHidden) {
    Start(InfoModel(false));
    const DetailRow rows[] = {
        {"four modules, 12-pixel rows", 4, 12, 16, 0},
        {"four modules, 20-pixel rows", 4, 20, 21, 4},
        {"five modules, 16-pixel rows", 5, 16, 17, 5},
        {"one module", 1, 16, 17, 0},
    };
    for (const DetailRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::string file;
        for (int i = 1; i <= row.modules; ++i) file += ModuleLine(i);
        WriteInformation(file);
        CInfoHandler* detail = OpenWindow("DialogInfo_DetailWindow.kvl", DetailMarkup(row.templateHeight));
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->GetName(), u"InfoDetailHandler");
        std::vector<std::string> cells;
        for (int i = 1; i <= row.modules; ++i) {
            const int top = 4 + (i - 1) * row.step;
            const std::string n = std::to_string(i);
            for (const auto& [text, left] : {std::pair{"Module" + n, 0}, {"1." + n, 100}, {"2026-0" + n, 200}})
                cells.push_back(text + "@" + std::to_string(left) + "," + std::to_string(top));
        }
        // The templates first (the first row), then the copies row by row.
        std::vector<std::string> expected = {cells[0], cells[1], cells[2]};
        expected.insert(expected.end(), cells.begin() + 3, cells.end());
        EXPECT_EQ(ListCells(), expected);
        // A refresh shows the same rows, none drawn twice over itself.
        detail->RefreshPage();
        EXPECT_EQ(ListCells(), expected) << "after a refresh";
        auto* list = dynamic_cast<IxSkinPanel*>(Find(u"PanelDetailList"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetScrollSize(TRUE), row.scrollSize);
        EXPECT_FALSE(Enabled(u"ArrowUp"));
        EXPECT_EQ(Enabled(u"ArrowDown"), row.scrollSize > 0);
        // A refresh with fewer modules hides the rows it no longer fills.
        WriteInformation(ModuleLine(1));
        detail->RefreshPage();
        EXPECT_EQ(ListCells(), std::vector<std::string>(expected.begin(), expected.begin() + 3))
            << "after a refresh with one module";
    }
}

TEST_F(InfoDialogTest, TheArrowsPageTheListAndFollowItsPosition) {
    Start(InfoModel(false));
    std::string file;
    for (int i = 1; i <= 5; ++i) file += ModuleLine(i);
    WriteInformation(file);
    CInfoHandler* detail = OpenWindow("DialogInfo_DetailWindow.kvl", DetailMarkup(16));
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->Click(u"ArrowDown"));
    EXPECT_EQ(detail->SavedScrollPosition(), 5);
    EXPECT_TRUE(Enabled(u"ArrowUp"));
    EXPECT_FALSE(Enabled(u"ArrowDown"));
    EXPECT_TRUE(detail->Click(u"ArrowUp"));
    EXPECT_EQ(detail->SavedScrollPosition(), 0);
    EXPECT_FALSE(Enabled(u"ArrowUp"));
    EXPECT_TRUE(Enabled(u"ArrowDown"));
}

TEST_F(InfoDialogTest, WithoutTheFileOrATemplateTheListStaysAsTheMarkupHasIt) {
    Start(InfoModel(false));
    CInfoHandler* detail = OpenWindow("DialogInfo_DetailWindow.kvl", DetailMarkup(16));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(ListCells(), (std::vector<std::string>{"item@0,4", "itemVer@100,4", "itemDate@200,4"}));
    EXPECT_FALSE(Enabled(u"ArrowUp"));
    EXPECT_FALSE(Enabled(u"ArrowDown"));
    // One template missing: the others are hidden and nothing is listed.
    WriteInformation(ModuleLine(1) + ModuleLine(2));
    std::string markup = DetailMarkup(16);
    markup.replace(markup.find("Name=\"itemDate\""), 15, "Name=\"itemWhen\"");
    ASSERT_NE(OpenWindow("DialogInfo_DetailWindow.kvl", markup), nullptr);
    EXPECT_FALSE(Shown("item"));
    EXPECT_FALSE(Shown("itemVer"));
    EXPECT_EQ(Text(u"item"), "item");
    EXPECT_FALSE(Enabled(u"ArrowUp"));
    EXPECT_FALSE(Enabled(u"ArrowDown"));
}

// The detail and legal windows run modally over the dialog and end with
// their own buttons; the legal window is served by a detail handler.
TEST_F(InfoDialogTest, TheChildWindowsRunModallyAndCloseWithTheirButtons) {
    Start(InfoModel(true));
    WriteInformation(ModuleLine(1) + ModuleLine(2));
    WriteDocument("DialogInfo_DetailWindow.kvl", DetailMarkup(16));
    WriteDocument("DialogInfo_Legal.kvl", DetailMarkup(16, false));
    CInfoHandler* info = OpenWindow("DialogInfo.kvl", InfoDialogMarkup());
    ASSERT_NE(info, nullptr);
    const struct {
        const char16_t* opener;
        const char16_t* closer;
        std::vector<std::string> log;
    } rows[] = {
        {u"BtnDetail", u"DetailWindowClose", {"detail shown, 2 modules", "detail OK"}},
        {u"BtnDetail", u"DetailWindowExit", {"detail shown, 2 modules", "detail Cancel"}},
        {u"BtnLegal", u"DetailWindowClose", {"detail shown, 0 modules", "detail OK"}},
        {u"BtnLegal", u"DetailWindowExit", {"detail shown, 0 modules", "detail Cancel"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.opener) + " " + Narrow(row.closer));
        std::vector<std::string> log;
        app_->handlers[u"DialogInfo_DetailWindow"] = [&log, &row] { return new EndingDetailHandler(log, row.closer); };
        EXPECT_TRUE(info->Click(row.opener));
        EXPECT_EQ(log, row.log);
    }
}

// The dialog itself, run modally as the main window runs it, ends with the
// result of its button.
TEST_F(InfoDialogTest, TheDialogEndsWithTheResultOfItsButton) {
    Start(InfoModel(false));
    WriteDocument("DialogInfo.kvl", InfoDialogMarkup());
    for (const auto& [button, result] : {std::pair{u"BtnClose", IDOK}, std::pair{u"BtnExit", IDCANCEL}}) {
        SCOPED_TRACE(Narrow(button));
        const std::u16string pressed = button;
        app_->handlers[u"DialogInfo"] = [pressed] {
            struct Pressing final : CInfoHandler {
                explicit Pressing(std::u16string b) : CInfoHandler(kInformationFlavour), button(std::move(b)) {}
                void RefreshPage() override {
                    CInfoHandler::RefreshPage();
                    PostClickOn(*this, button.c_str());
                }
                std::u16string button;
            };
            return new Pressing(pressed);
        };
        CUIDialog dialog(kPopupDialogTemplate, nullptr);
        dialog.SetMarkupPath(u"C:\\skin\\DialogInfo.kvl");
        EXPECT_EQ(dialog.DoModal(), result);
    }
}

// Seventeen supported features: the first fifteen in table order fill
// three rows of five; the last two are left where they were.
TEST_F(InfoDialogTest, SeventeenFeaturesPlaceFifteenLogos) {
    // Virtual speaker, environment, equaliser, karaoke, channel copy and the
    // four enhancers; both headphone virtualisers and surround sensation;
    // ASIO; the microphone's four effects.
    constexpr unsigned kWord0 = 0x1 | 0x2 | 0x4 | 0x2000 | 0x80 | 0x200000 | 0x80000 | 0x100000 | 0x40000;
    constexpr unsigned kWord1 = 0x2 | 0x400 | 0x80;
    constexpr unsigned kMicrophone = 0x400 | 0x800 | 0x1000 | 0x200;
    Start(InfoModel(true, 0, kWord0, kWord1, kMicrophone));
    ASSERT_NE(OpenWindow("DialogInfo.kvl", InfoDialogMarkup(true)), nullptr);
    std::vector<std::string> placed;
    for (const FeatureLogoRow& row : FeatureLogoTable()) {
        CxSkinCtrl* logo = Find(row.logo);
        ASSERT_NE(logo, nullptr);
        if (!logo->IsVisible()) continue;
        const POINT at = logo->GetPosition();
        placed.push_back(Narrow(row.logo) + "@" + std::to_string(at.x) + "," + std::to_string(at.y));
    }
    // The canvas is 300 x 100, a logo 20 x 10: rows of five from x 95 at
    // y 70, 80 and 90.
    EXPECT_EQ(placed, (std::vector<std::string>{
                          "LogoVirtual@95,70", "LogoEQ@117,70", "LogoEM@139,70", "LogoKaraoke@161,70",
                          "LogoOrbiqa@183,70", "LogoUlvoGlintra@95,80", "LogoUlvoDynamicBass@117,80",
                          "LogoUlvoSmartVolume@139,80", "LogoUlvoVoiceClarity@161,80", "LogoDolbyHPVS@183,80",
                          "LogoDolbyHPV2@95,90", "LogoDTSSS@117,90", "LogoASIO@139,90", "LogoBeamForming@161,90",
                          "LogoAEC@183,90"}));
}

}  // namespace
}  // namespace panels_test
