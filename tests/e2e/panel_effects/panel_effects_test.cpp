// The effect pages' whole road, headless on virtual time: the program
// installed beside the stand-in libraries and the default headset model,
// driven by a script and by synthesised input on its real windows, with
// the library's call log telling what reached the device, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "panel/shell/base_handler.h"
#include "panel/shell/lumivane_dlg.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/base/text_conversion.h"
#include "platform/outside/confora/confora_exports.h"
#include "platform/ui/library_api.h"
#include "platform/ui/window_api.h"
#include "tests/fakes/skin_dialog_fixture.h"
#include "tools/panel_machine/panel_machine.h"
#include "tools/panel_machine/panel_run.h"

namespace {

using panel_machine::PanelStep;
using panel_machine::StepKind;

const std::filesystem::path kEffectsGoldens = std::filesystem::path(ORV_PANEL_EFFECTS_DIR) / "goldens";
constexpr const char16_t* kEffectsConforaPath =
    u"C:\\Program Files\\Orvanta RGB 7.1\\Driver\\x64\\vista\\Confora.dll";

// The lines of the library's call log that hold `text`, in order.
std::vector<std::string> EffectsLogLines(const std::string& text) {
    HMODULE library = LoadLibraryW(kEffectsConforaPath);
    std::vector<std::string> lines;
    if (library == nullptr) return lines;
    auto log = reinterpret_cast<PFN_ConforaTestCallLog>(GetProcAddress(library, "ConforaTestCallLog"));
    std::string all(log != nullptr ? log(nullptr, 0) : 1, '\0');
    if (log != nullptr) log(all.data(), static_cast<ULONG>(all.size()));
    FreeLibrary(library);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(start, end - start);
        if (line.find(text) != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

class PanelEffectsTest : public skin_test::SkinDialogFixture {
protected:
    PanelEffectsTest() {
        std::string error;
        installed_ = panel_machine::InstallPanel(machine_, "", error);
        EXPECT_TRUE(installed_) << error;
        // A panel that has welcomed its user before: no modal welcome stands
        // over the pages the road clicks.
        const std::filesystem::path appData = folder_ / "C" / panel_machine::kAppDataHost;
        std::filesystem::create_directories(appData);
        std::ofstream(appData / "setting.ini", std::ios::binary) << "[Setting]\r\nWelcomeMsg=0\r\n";
    }

    static CLumivaneDlg* Dialog() { return dynamic_cast<CLumivaneDlg*>(AfxGetMainWnd()); }
    static CxSkinCtrl* Control(const char16_t* name) {
        CLumivaneDlg* dialog = Dialog();
        return dialog != nullptr ? FindControlByName(dialog->GetRoot(), name) : nullptr;
    }
    // "on", "off" or "missing".
    static std::string Checked(const char16_t* name) {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        if (button == nullptr) return "missing";
        return button->GetCheck() ? "on" : "off";
    }
    // A click where a person would click the control: its centre on screen.
    // The window system queues it; the UI thread takes it before the next step.
    void ClickControl(const char16_t* name) {
        CxSkinCtrl* control = Control(name);
        ASSERT_NE(control, nullptr) << base::Utf16ToUtf8(name);
        CRect inRoot, window;
        control->GetRectInRoot(&inRoot);
        Dialog()->GetWindowRect(&window);
        const POINT centre{window.left + inRoot.CenterPoint().x, window.top + inRoot.CenterPoint().y};
        input_.MoveTo(centre);
        input_.Click(ui::MouseButton::Left, centre);
    }

    bool installed_ = false;
};

// The speaker images in the order the test plays the channels, and the
// speaker mask each channel's sound goes to.
struct PlayedChannel {
    const char16_t* image;
    const char* mask;
    const char* file;
};
constexpr PlayedChannel kSpeakerTestOrder[] = {
    {u"ImgLF", "0x1", "L-Front.wav"},        {u"ImgCenter", "0x4", "Center.wav"},
    {u"ImgRF", "0x2", "R-Front.wav"},        {u"ImgRS", "0x400", "R-Surround.wav"},
    {u"ImgRB", "0x20", "R-BackSurround.wav"}, {u"ImgLB", "0x10", "L-BackSurround.wav"},
    {u"ImgLS", "0x200", "L-Surround.wav"},   {u"ImgWoofer", "0x8", "Subwoofer.wav"},
};

// The lit speaker images, by name.
std::string LitImages() {
    std::string lit;
    for (const PlayedChannel& channel : kSpeakerTestOrder) {
        auto* button = dynamic_cast<IxSkinButton*>(FindControlByName(
            dynamic_cast<CLumivaneDlg*>(AfxGetMainWnd())->GetRoot(), channel.image));
        if (button != nullptr && button->GetCheck()) lit += (lit.empty() ? "" : " ") + base::Utf16ToUtf8(channel.image);
    }
    return lit.empty() ? "none" : lit;
}

// The headphone's surround page switched on, then its speaker test: each
// of the eight sounds ends by the library's event, which the UI thread
// turns into the next sound, so the test walks all eight channels in the
// page's order, lighting each image while its sound plays.
TEST_F(PanelEffectsTest, TheSurroundPagesSpeakerTestPlaysAllEightChannelsInOrder) {
    ASSERT_TRUE(installed_);
    constexpr int kSoundMs = 500;  // the default model's test sound
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, "HeadPhoneUlvoSurroundHeadPhone"},
                 {StepKind::Wait, "", 100}, {StepKind::Wait, "", 100}};
    const size_t firstSound = run.steps.size();
    for (size_t i = 0; i < std::size(kSpeakerTestOrder); ++i) run.steps.push_back({StepKind::Wait, "", kSoundMs});
    run.steps.push_back({StepKind::Wait, "", 2000});
    run.steps.push_back({StepKind::Exit, ""});

    std::vector<std::string> seen, played;
    std::string surroundBeforeTest;
    size_t index = 0;
    run.report = [&](const PanelStep&, const std::string&) {
        const size_t step = index++;
        if (step == 1) ClickControl(u"BtnEnableUlvoSurroundHeadPhone");
        if (step == 2) {
            surroundBeforeTest = Checked(u"BtnEnableUlvoSurroundHeadPhone");
            ClickControl(u"BtnSpeakerTest");
        }
        // Each sound has just ended: its image is still lit, the event
        // that moves on waits in the UI thread's queue.
        if (step >= firstSound) seen.push_back(Checked(u"BtnSpeakerTest") + " " + LitImages());
        // The library's log goes with the library when the program ends.
        if (step == firstSound + std::size(kSpeakerTestOrder)) played = EffectsLogLines("PlayTestSound(");
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);

    EXPECT_EQ(surroundBeforeTest, "on");
    std::vector<std::string> expectedSeen;
    for (const PlayedChannel& channel : kSpeakerTestOrder) expectedSeen.push_back("on " + base::Utf16ToUtf8(channel.image));
    expectedSeen.push_back("off none");  // the last end told, the test is over
    expectedSeen.push_back("off none");  // the exit step
    EXPECT_EQ(seen, expectedSeen);
    // Eight sounds reached the device, each to its speaker, in the page's order.
    std::vector<std::string> expectedPlayed;
    for (const PlayedChannel& channel : kSpeakerTestOrder)
        expectedPlayed.push_back(std::string("PlayTestSound(1,") + channel.mask +
                                 ",C:\\Program Files\\Orvanta RGB 7.1\\sound\\" + channel.file + ")=0");
    EXPECT_EQ(played, expectedPlayed);
}

}  // namespace
