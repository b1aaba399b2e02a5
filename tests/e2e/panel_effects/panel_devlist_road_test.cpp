// The device list's and the tray popups' whole road on the installed
// program over the default headset model: a right click on an entry opens
// its jack menu, whose first item shows that page; a click on the tray icon
// opens the left popup after the double-click time, whose mute and slider
// reach every output and the main window, and which a click elsewhere
// closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdint>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "panel/panels/device_list_handler.h"
#include "panel/shell/main_handler.h"
#include "panel/shell/main_window_state.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_menu_item.h"
#include "platform/ui/layered_snapshot.h"
#include "platform/ui/library_api.h"
#include "platform/ui/notify_icon_api.h"
#include "platform/ui/shell_api.h"
#include "tests/e2e/panel_effects/panel_modal_road.h"

namespace {

using panel_effects_road::PanelModalRoadTest;

// The default model's headphone is endpoint 1.
constexpr ULONG kHeadphone = 1;

class PanelDeviceListRoadTest : public PanelModalRoadTest {
protected:
    // Runs the program: after the start, each action at a step of its own
    // `millisecondsEach` apart, then the exit.
    void RunActions(const std::vector<std::function<void()>>& actions, int millisecondsEach = 100) {
        panel_machine::PanelRun run;
        run.steps = {{panel_machine::StepKind::Wait, "", 600}};
        for (size_t i = 0; i < actions.size(); ++i) run.steps.push_back({panel_machine::StepKind::Wait, "", millisecondsEach});
        run.steps.push_back({panel_machine::StepKind::Exit, ""});
        size_t index = 0;
        run.report = [&](const panel_machine::PanelStep&, const std::string&) {
            if (index < actions.size()) actions[index]();
            ++index;
        };
        EXPECT_EQ(panel_machine::RunPanel(run), 0);
        EXPECT_GE(index, actions.size());
    }
    static CMainHandler* Main() {
        return Dialog() != nullptr ? dynamic_cast<CMainHandler*>(Dialog()->GetAttachedHandler()) : nullptr;
    }
    static CPanelDeviceListHandler* List() {
        auto* canvas = dynamic_cast<CxSkinObject*>(Control(u"PanelDeviceList"));
        return canvas != nullptr ? dynamic_cast<CPanelDeviceListHandler*>(canvas->GetAttachedHandler()) : nullptr;
    }
    // The centre of a control of a popup window, on screen.
    static POINT PopupCentre(CxSkinDialog* popup, const char16_t* name) {
        CxSkinCtrl* control = FindControlByName(popup->GetRoot(), name);
        EXPECT_NE(control, nullptr);
        if (control == nullptr) return {};
        CRect inRoot, window;
        control->GetRectInRoot(&inRoot);
        popup->GetWindowRect(&window);
        return {window.left + inRoot.CenterPoint().x, window.top + inRoot.CenterPoint().y};
    }
    // The steps come as posted messages, which the queue hands out ahead of
    // any timer: the tray's click timer that came due during a wait is
    // handed out here, as an idle queue would.
    static void HandOutTrayTimers() {
        MSG due;
        while (PeekMessageW(&due, Dialog()->Tray()->m_hWnd, WM_TIMER, WM_TIMER, PM_REMOVE)) DispatchMessageW(&due);
    }
    void NotifyTrayIcon(UINT mouseMessage) {
        const std::vector<ui::NotifyIcon> icons = ui::MachineNotificationArea(machine_).Icons();
        ASSERT_FALSE(icons.empty());
        EXPECT_TRUE(ui::MachineNotificationArea(machine_).Notify(icons.front().window, icons.front().id, mouseMessage));
    }
};

TEST_F(PanelDeviceListRoadTest, AJackMenuItemShowsItsPage) {
    ASSERT_TRUE(installed_);
    std::vector<std::string> items;
    std::u16string shown;
    bool selected = false, menuHidden = false;
    RunActions({
        [&] {
            ASSERT_EQ(Main()->GetCurrentPageName(), u"HeadPhoneVol");
            const POINT radio = CentreOnScreen(u"MenuMicIn");
            input_.MoveTo(radio);
            input_.Click(ui::MouseButton::Right, radio);
        },
        [&] {
            CxSkinMenu* menu = List() != nullptr ? List()->GetJackMenu() : nullptr;
            ASSERT_NE(menu, nullptr);
            ASSERT_TRUE(menu->IsWindowVisible());
            for (int i = 0; CxSkinMenuItem* item = menu->GetItem(i); ++i)
                items.push_back(base::Utf16ToUtf8(item->GetName()));
            ClickMenuItem(menu, 0);
        },
        [&] {
            shown = Main()->GetCurrentPageName();
            selected = Checked(u"MenuMicIn") == "on";
            menuHidden = List()->GetJackMenu() == nullptr || !List()->GetJackMenu()->IsWindowVisible();
        },
    });
    // The microphone's pages the default headset offers, and the outside program.
    const std::vector<std::string> expected = {"MicInVol",  "MicInSamplingRate", "MicInAEC",
                                               "MicInAGC",  "MicInBeamForming",  "MicInBoost",
                                               "MicInENC",  "MicInNoiseReduction", "NahimicMicEffects"};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(shown, u"MicInVol");
    EXPECT_TRUE(selected);
    EXPECT_TRUE(menuHidden);
}

TEST_F(PanelDeviceListRoadTest, TheTrayPopupMutesAndMovesEveryOutputAndAClickElsewhereClosesIt) {
    ASSERT_TRUE(installed_);
    bool openTooEarly = true, openAfterTheWait = false, closedByTheClick = false;
    std::string muteOnDevice, muteInMainWindow, levelBefore, levelAfter;
    int mainSliderBefore = -1, mainSliderAfter = -1;
    CxSkinDialog* popup = nullptr;
    RunActions(
        {
            [&] {
                NotifyTrayIcon(WM_LBUTTONDOWN);
                NotifyTrayIcon(WM_LBUTTONUP);
            },
            // 200 ms after the click: still the double-click time.
            [&] {
                HandOutTrayTimers();
                openTooEarly = Dialog()->Tray()->LeftClickPopup() != nullptr;
            },
            [&] {
                HandOutTrayTimers();
                popup = Dialog()->Tray()->LeftClickPopup();
                openAfterTheWait = popup != nullptr && popup->IsWindowVisible();
                ASSERT_TRUE(openAfterTheWait);
                if (popup == nullptr) return;
                const POINT mute = PopupCentre(popup, u"SpeakerMute");
                input_.MoveTo(mute);
                input_.Click(ui::MouseButton::Left, mute);
            },
            [&] {
                muteOnDevice = panel_effects_road::DeviceValue(kHeadphone, u"MuteControl");
                muteInMainWindow = Checked(u"SpeakerMute");
                levelBefore = panel_effects_road::DeviceValue(kHeadphone, u"VolumeScalarControl@-1");
                mainSliderBefore = panel_effects_road::SliderPosition(Control(u"SpeakerVol"));
                if (popup == nullptr) return;
                // The popup's slider, taken at its thumb and moved right.
                const POINT grab = PopupCentre(popup, u"SpeakerVol");
                input_.MoveTo(grab);
                input_.Press(ui::MouseButton::Left, grab);
                const POINT to{grab.x + 30, grab.y};
                input_.MoveTo(to);
                input_.Release(ui::MouseButton::Left, to);
            },
            [&] {
                levelAfter = panel_effects_road::DeviceValue(kHeadphone, u"VolumeScalarControl@-1");
                mainSliderAfter = panel_effects_road::SliderPosition(Control(u"SpeakerVol"));
                // A click on the main window, away from the popup.
                const POINT elsewhere = CentreOnScreen(u"MainTitle");
                input_.MoveTo(elsewhere);
                input_.Click(ui::MouseButton::Left, elsewhere);
            },
            [&] {
                CxSkinDialog* now = Dialog()->Tray()->LeftClickPopup();
                closedByTheClick = now == nullptr || now->m_hWnd == nullptr || !now->IsWindowVisible();
            },
        },
        200);
    EXPECT_FALSE(openTooEarly);
    EXPECT_TRUE(openAfterTheWait);
    // The headset's only output muted: everything counts as muted.
    EXPECT_EQ(muteOnDevice, "1");
    EXPECT_EQ(muteInMainWindow, "on");
    EXPECT_NE(levelAfter, levelBefore);
    EXPECT_GT(mainSliderAfter, mainSliderBefore);
    EXPECT_TRUE(closedByTheClick);
}

// "AppClose" from the tray's menu ends the program as its own exit does: the
// settings are written, and no window or library of it stays.
TEST_F(PanelDeviceListRoadTest, TheTrayMenusExitEndsTheProgramWithItsSettingsWritten) {
    ASSERT_TRUE(installed_);
    HWND mainWindow = nullptr;
    bool menuOpen = false;
    panel_machine::PanelRun run;
    run.steps = {{panel_machine::StepKind::Wait, "", 600},
                 {panel_machine::StepKind::Wait, "", 100},
                 {panel_machine::StepKind::Wait, "", 100},
                 {panel_machine::StepKind::Wait, "", 100},
                 {panel_machine::StepKind::Wait, "", 100},
                 {panel_machine::StepKind::Exit, ""}};
    size_t index = 0;
    std::vector<std::string> outcomes;
    run.report = [&](const panel_machine::PanelStep&, const std::string& outcome) {
        outcomes.push_back(outcome);
        switch (index++) {
            case 0:
                mainWindow = Dialog()->m_hWnd;
                Main()->ShowPage(u"MicInVol", false);
                NotifyTrayIcon(WM_RBUTTONDOWN);
                NotifyTrayIcon(WM_RBUTTONUP);
                break;
            case 1: {
                CxSkinMenu* menu = Dialog()->Tray()->RightClickMenu();
                menuOpen = menu != nullptr && menu->IsWindowVisible();
                if (!menuOpen) break;
                for (int i = 0; CxSkinMenuItem* item = menu->GetItem(i); ++i)
                    if (item->GetName() == u"AppClose") ClickMenuItem(menu, i);
                break;
            }
            default: break;
        }
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    EXPECT_TRUE(menuOpen);
    // The run ended before its own exit step: the exit came from the menu,
    // and the steps it left are told as not run.
    ASSERT_EQ(outcomes.size(), run.steps.size());
    EXPECT_EQ(outcomes.back(), panel_machine::kPanelEnded);
    EXPECT_NE(outcomes.front(), panel_machine::kPanelEnded);
    EXPECT_FALSE(IsWindow(mainWindow));
    EXPECT_EQ(GetMainWindowState().window.load(), nullptr);
    EXPECT_EQ(ui::LoadedLibraryCount(), 0u);
    const std::filesystem::path appData = folder_ / "C" / panel_machine::kAppDataHost;
    std::ifstream file(appData / "setting.ini", std::ios::binary);
    std::string settings((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::erase(settings, '\0');  // UTF-16; the keys are ASCII
    EXPECT_NE(settings.find("LastAPOName=MicInVol"), std::string::npos) << settings;
}

// This machine has none of the programs the panel starts on Windows: each
// tray item, button and jack menu item that starts one hears from the shell
// that its file is missing, and the panel's own answer follows: the media
// player's fall-back, the message for the outside effect program, and
// nothing for the sound tools and the link, whose results the panel leaves
// unread. The ASIO panel needs the ASIO driver's entry in ASIO.ini, which
// this machine lacks: its button and item do nothing.
TEST_F(PanelDeviceListRoadTest, EachOutsideProgramItStartsEndsInThePanelsOwnAnswerToAMissingFile) {
    ASSERT_TRUE(installed_);
    enum class From { TrayMenu, MainWindow, JackMenu };
    const struct {
        From from;
        const char16_t* name;
        const char16_t* entry;             // the device list's entry whose jack menu holds the item
        std::vector<std::string> started;  // file and parameters handed to the shell
        const char* shows;                 // the dialog open afterwards, and its text
    } rows[] = {
        {From::TrayMenu, u"VolumeControl", nullptr, {"sndvol.exe"}, "main"},
        {From::TrayMenu, u"WindowMediaPlayer", nullptr, {"wmplayer.exe", "mplayer2.exe"}, "main"},
        {From::TrayMenu, u"SoundRecorder", nullptr, {"C:\\Program Files\\Orvanta RGB 7.1\\/SoundRecorder/Recorder.exe"},
         "main"},
        {From::TrayMenu, u"MultimediaProperties", nullptr, {"control.exe mmsys.cpl"}, "main"},
        {From::TrayMenu, u"ASIO", nullptr, {}, "main"},
        {From::MainWindow, u"BtnASIO", nullptr, {}, "main"},
        {From::MainWindow, u"BtnMainLogo", nullptr, {"https://example.org/orvanta"}, "main"},
        {From::JackMenu, u"NahimicAudioEffects", u"MenuHeadPhone",
         {"C:\\Program Files\\Nahimic\\Nahimic2\\UserInterface\\Nahimic2UILauncher.exe /SHOW_AUDIO"},
         "DialogMessageBox: Can't find Nahimic CPL."},
        {From::JackMenu, u"NahimicMicEffects", u"MenuMicIn",
         {"C:\\Program Files\\Nahimic\\Nahimic2\\UserInterface\\Nahimic2UILauncher.exe /SHOW_MIC"},
         "DialogMessageBox: Can't find Nahimic CPL."},
    };
    ui::ShellRecorder& shell = ui::MachineShell(machine_);
    std::vector<std::function<void()>> actions;
    std::vector<std::vector<std::string>> started(std::size(rows));
    std::vector<std::string> shown(std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        const auto menu = [&row]() -> CxSkinMenu* {
            if (row.from == From::TrayMenu) return Dialog()->Tray()->RightClickMenu();
            return List() != nullptr ? List()->GetJackMenu() : nullptr;
        };
        // Open the menu, or click the button.
        actions.push_back([this, &row, &shell] {
            shell.Clear();
            if (row.from == From::TrayMenu) {
                NotifyTrayIcon(WM_RBUTTONDOWN);
                NotifyTrayIcon(WM_RBUTTONUP);
                return;
            }
            const POINT at = CentreOnScreen(row.from == From::MainWindow ? row.name : row.entry);
            input_.MoveTo(at);
            input_.Click(row.from == From::MainWindow ? ui::MouseButton::Left : ui::MouseButton::Right, at);
        });
        // Choose the item.
        actions.push_back([this, &row, menu] {
            if (row.from == From::MainWindow) return;
            CxSkinMenu* open = menu();
            ASSERT_NE(open, nullptr) << base::Utf16ToUtf8(row.name);
            for (int item = 0; CxSkinMenuItem* each = open->GetItem(item); ++item)
                if (each->GetName() == row.name) return ClickMenuItem(open, item);
            ADD_FAILURE() << "no item " << base::Utf16ToUtf8(row.name);
        });
        // Look, and close the message the panel shows.
        actions.push_back([this, i, &shell, &started, &shown] {
            for (const ui::ShellExecution& call : shell.Executions())
                started[i].push_back(base::Utf16ToUtf8(call.file) +
                                     (call.hasParameters ? " " + base::Utf16ToUtf8(call.parameters) : ""));
            shown[i] = OpenDialogName();
            if (CxSkinCtrl* text = DialogControl(u"Message_Text")) {
                shown[i] += ": " + base::Utf16ToUtf8(text->GetText());
                ClickInDialog(u"BtnClose");
            }
        });
    }
    // Each action once the program has gone idle: a message box shows then.
    RunIdleInputs({{panel_machine::StepKind::Wait, "", 600}}, actions, [] {});
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(base::Utf16ToUtf8(rows[i].name));
        EXPECT_EQ(started[i], rows[i].started);
        EXPECT_EQ(shown[i], rows[i].shows);
    }
}

}  // namespace

// The highlighted entry is always the one of the page shown: at a start on
// the page the last run left, after a click on the highlighted entry, and
// after a page chosen from another entry's jack menu, here the headphone's
// speaker shifter, a page the window keeps once built and shows again.
TEST_F(PanelDeviceListRoadTest, TheHighlightedEntryIsThePageShownsEndpoint) {
    ASSERT_TRUE(installed_);
    std::ofstream(folder_ / "C" / panel_machine::kAppDataHost / "setting.ini", std::ios::binary)
        << "[Setting]\r\nWelcomeMsg=0\r\nLastAPOName=HeadPhoneVirtual\r\n";
    const auto clickRadio = [this](const char16_t* radio, ui::MouseButton button) {
        const POINT centre = CentreOnScreen(radio);
        input_.MoveTo(centre);
        input_.Click(button, centre);
    };
    // The selection radios that are set, "|"-joined.
    const auto highlighted = [] {
        static constexpr const char16_t* kRadios[] = {
            u"MenuSpeakers", u"MenuSpeakersQuarter", u"MenuHeadPhone", u"MenuHeadset",    u"MenuHDMI",
            u"MenuSPDIFOut", u"MenuMicIn",           u"MenuDesktopMic", u"MenuLineIn",    u"MenuSPDIFIn",
            u"MenuSPDIFInRCA", u"MenuStereoMixer",   u"MenuLEDLight"};
        return CheckedNames(kRadios);
    };
    std::vector<std::string> seen;
    const auto look = [&] { seen.push_back(base::Utf16ToUtf8(Main()->GetCurrentPageName()) + ": " + highlighted()); };
    RunActions({
        [&] {
            look();
            clickRadio(u"MenuMicIn", ui::MouseButton::Left);
        },
        [&] {
            look();
            clickRadio(u"MenuMicIn", ui::MouseButton::Left);
        },
        [&] {
            look();
            clickRadio(u"MenuHeadPhone", ui::MouseButton::Right);
        },
        [&] {
            CxSkinMenu* menu = List() != nullptr ? List()->GetJackMenu() : nullptr;
            ASSERT_NE(menu, nullptr);
            for (int i = 0; CxSkinMenuItem* item = menu->GetItem(i); ++i)
                if (item->GetName() == u"HeadPhoneVirtual") return ClickMenuItem(menu, i);
            ADD_FAILURE() << "the headphone's jack menu offers no speaker shifter";
        },
        look,
    }, 600);  // each click its own, not a double click
    EXPECT_EQ(seen, (std::vector<std::string>{"HeadPhoneVirtual: MenuHeadPhone", "MicInVol: MenuMicIn",
                                              "MicInVol: MenuMicIn", "HeadPhoneVirtual: MenuHeadPhone"}));
}

// A click on the highlighted entry, and another at a person's pace, leave
// the pointer resting on it: the entry still shows its highlighted face
// there (the state alone stayed right while the face under the pointer
// showed no entry highlighted), its page stays and no jack menu opens.
TEST_F(PanelDeviceListRoadTest, TheHighlightedEntryKeepsItsFaceUnderThePointerAfterAClick) {
    ASSERT_TRUE(installed_);
    // The face's colour left of the caption, in the window's last picture.
    const auto face = [] {
        CxSkinCtrl* radio = Control(u"MenuHeadPhone");
        const std::optional<ui::Snapshot> shot = ui::SnapshotWindow(Dialog()->m_hWnd);
        if (radio == nullptr || !shot.has_value()) return std::uint32_t{0};
        CRect rect;
        radio->GetRectInRoot(&rect);
        return shot->At(rect.left + 10, rect.CenterPoint().y) & 0xFFFFFFu;
    };
    std::vector<std::string> seen;
    const auto clickAndLook = [&] {
        std::ostringstream line;
        line << base::Utf16ToUtf8(Main()->GetCurrentPageName()) << " " << Checked(u"MenuHeadPhone") << " " << std::hex
             << face() << (List()->GetJackMenu() != nullptr ? " menu" : "");
        seen.push_back(line.str());
        ClickControl(u"MenuHeadPhone");
    };
    RunActions({clickAndLook, clickAndLook, clickAndLook}, 600);  // each click its own, not a double click
    // The start page, its entry set and drawn in the highlighted face.
    const std::string kept = "HeadPhoneVol on 2f6fa8";
    EXPECT_EQ(seen, (std::vector<std::string>{kept, kept, kept}));
}

// The marks show the default output and input, and the lighting's its own:
// choosing the lighting's entry shows its page and sets its mark, leaving
// both directions' marks where they were, and so does the next refresh of
// the list; choosing an input then leaves the lighting's mark.
TEST_F(PanelDeviceListRoadTest, TheLightingsMarkAndTheDirectionsMarksLeaveEachOtherAlone) {
    ASSERT_TRUE(installed_);
    // The default marks that are set, "|"-joined.
    const auto marked = [] {
        std::string set;
        for (const DeviceListRow& row : kDeviceListRows)
            if (Checked(row.mark) == "on") set += (set.empty() ? "" : "|") + base::Utf16ToUtf8(row.mark);
        return set;
    };
    std::vector<std::string> seen;
    const auto look = [&] { seen.push_back(base::Utf16ToUtf8(Main()->GetCurrentPageName()) + ": " + marked()); };
    RunActions({
        [&] {
            look();
            ClickControl(u"MenuLEDLight");
        },
        [&] {
            look();
            List()->RefreshPage();
            look();
            ClickControl(u"MenuMicIn");
        },
        [&] {
            look();
            List()->RefreshPage();
            look();
        },
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"HeadPhoneVol: DefaultHeadPhone|DefaultMicIn",
                                              "PanelLEDLight: DefaultHeadPhone|DefaultMicIn|DefaultLEDLight",
                                              "PanelLEDLight: DefaultHeadPhone|DefaultMicIn|DefaultLEDLight",
                                              "MicInVol: DefaultHeadPhone|DefaultMicIn|DefaultLEDLight",
                                              "MicInVol: DefaultHeadPhone|DefaultMicIn|DefaultLEDLight"}));
}
