// The skin controls' whole road, headless on virtual time: a markup document
// (tools/skindemo/road/, shared with the repaint benchmark) builds a dialog
// with every control of the toolkit over the images the build generated: a
// text box, a number box, a combo box, a repeat button, buttons, the colour
// select, the speaker panel, shapes and two pages. Only synthesised input
// drives it, step by step as a user would: typing, the input method, the
// clipboard keys, Enter, the context menu with its sub-menu, the combo by
// keys and by the wheel, a colour drag, a speaker drag and the turning, a
// held repeat button, and the pages flipped and back. After each step the
// page handler's log is exact, every call came on the UI thread, and the
// screen matches a reviewed golden picture (goldens/, remade with
// `make goldens`).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "panel/markup/kvl_controller.h"
#include "panel/markup/kvl_host.h"
#include "panel/shell/base_handler.h"
#include "panel/skin/page_flip_effect.h"
#include "panel/skin/panel_virtual_speaker.h"
#include "panel/skin/skin_color_select.h"
#include "panel/skin/skin_combo_box.h"
#include "panel/skin/skin_drop_list.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_menu_item.h"
#include "panel/skin/skin_shape.h"
#include "panel/skin/skin_text_box.h"
#include "panel/skin/speaker_geometry.h"
#include "platform/kernel/debug_print.h"
#include "platform/ui/input_keys.h"
#include "platform/ui/system_info.h"
#include "platform/ui/timer_faults.h"
#include "platform/ui/window_api.h"
#include "tests/fakes/skin_dialog_fixture.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tools/skindemo/road_dialog.h"

namespace {

using skin_test::ListenerCall;
using skin_test::RecordingHandler;

// The screen compared with the goldens, from the dialog's top-left: its
// popups (the menus, the drop list) open inside it.
constexpr SIZE kScreenArea = skindemo::kRoadSize;
// Where the road's markup places the colour select and the speaker panel.
constexpr RECT kColorRect{16, 124, 306, 304};
constexpr RECT kSpeakerRect{360, 124, 580, 344};
// The speaker panel's circle: its client rectangle less 30 on every side.
constexpr RECT kSpeakerCircle{30, 30, 190, 190};

std::filesystem::path Golden(const std::string& name) {
    return std::filesystem::path(ORV_SKIN_CONTROLS_DIR) / "goldens" / (name + ".png");
}

// The page handler of the road's window: records every call, opens the text
// box's context menu where its caret point says, runs the command chosen
// there, turns the speakers while the turn button says so, and turns the
// pages when the flip button is clicked.
class RoadHandler final : public RecordingHandler {
public:
    RoadHandler() : RecordingHandler(u"RoadWindow") {}

    void ContextMenu(LPCWSTR name) override {
        RecordingHandler::ContextMenu(name);
        menuBox_ = dynamic_cast<CxSkinTextBox*>(FindControlByName(dialog, name));
        if (menuBox_ == nullptr || menu == nullptr) return;
        CRect inRoot;
        menuBox_->GetRectInRoot(&inRoot);
        CRect window;
        dialog->GetWindowRect(&window);
        const POINT caret = menuBox_->GetCaretPoint();
        menu->TrackPopup(window.left + inRoot.left + caret.x, window.top + inRoot.top + caret.y);
    }
    void ItemChosen(LPCWSTR menuName, int itemId, LPCWSTR itemName) override {
        RecordingHandler::ItemChosen(menuName, itemId, itemName);
        if (menuBox_ != nullptr && itemName != nullptr && *itemName != u'\0') menuBox_->DoMenuCommand(itemName);
    }
    BOOL Click(LPCWSTR name) override {
        RecordingHandler::Click(name);
        if (std::u16string_view(name) == u"flip") Flip();
        if (std::u16string_view(name) == u"turn") Turn();
        return 0;
    }

    CxSkinDialog* dialog = nullptr;
    CxSkinMenu* menu = nullptr;
    bool initialized = false;  // the last flip's effect
    int publishedFrames = 0;   // by the last flip
    ui::Snapshot lastFrame;    // the window as the last flip's last frame left it

private:
    // The speakers turn clockwise until the next click.
    void Turn() {
        if (auto* speakers = dynamic_cast<CPanelVirtualSpeaker*>(FindControlByName(dialog, u"PanelVSRoom")))
            speakers->SetMode(speakers->GetMode() == 1 ? 0 : 1);
    }
    // As the shell turns its pages: page A turns away over page B, or back
    // over it; the effect lives for one half turn.
    void Flip() {
        CLayerWnd* pageA = FindControlByName(dialog, u"PageA");
        CLayerWnd* pageB = FindControlByName(dialog, u"PageB");
        if (pageA == nullptr || pageB == nullptr) return;
        const bool forward = pageA->IsVisible() != FALSE;
        const uint64_t before = ui::WindowImageVersion(dialog->m_hWnd);
        CPanelFlipEffect effect;
        effect.SetPanels(pageB, pageA);
        effect.SetOverlayLayer(FindControlByName(dialog, u"flip"));
        initialized = effect.Init();
        if (initialized) effect.Run(forward);
        lastFrame = ui::SnapshotWindow(dialog->m_hWnd).value_or(ui::Snapshot{});
        effect.Close();
        publishedFrames = static_cast<int>(ui::WindowImageVersion(dialog->m_hWnd) - before);
        pageA->SetVisible(forward ? FALSE : TRUE, FALSE);
        pageB->SetVisible(forward ? TRUE : FALSE, FALSE);
        dialog->GetRoot()->Invalidate(TRUE);
    }

    CxSkinTextBox* menuBox_ = nullptr;
};

class SkinControlsRoadTest : public skin_test::SkinDialogFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(skindemo::InstallRoadSkin(folder_));
        // The keyboard's delay (setting 0: 250 ms) and rate (25: every 100 ms).
        SystemParametersInfoW(SPI_SETKEYBOARDDELAY, 0, nullptr, 0);
        SystemParametersInfoW(SPI_SETKEYBOARDSPEED, 25, nullptr, 0);

        // What the markup says of a document it cannot build shows with the failure.
        machine_.Get<kernel::DebugOutput>().SetEcho(kernel::DebugOutput::Echo::ToStderr);
        controller_ = CKvlController::CreateInstance(&host_);
        dialog_ = skindemo::LoadRoadDialog(*controller_);
        ASSERT_NE(dialog_, nullptr);
        ASSERT_NE(handler_, nullptr);
        handler_->dialog = dialog_;
        color_ = Find<CxSkinColorSelect>(u"light");
        speakers_ = Find<CPanelVirtualSpeaker>(u"PanelVSRoom");
        ASSERT_NE(color_, nullptr);
        ASSERT_NE(speakers_, nullptr);
        for (LPCWSTR shape : {u"glow", u"band"}) ASSERT_NE(Find<CxSkinShape>(shape), nullptr) << "a shape";
        MakeMenus();
        dialog_->ShowWindow(SW_SHOW);
        dialog_->GetRoot()->Invalidate(TRUE);
        Pump();
        handler_->Clear();
    }
    void TearDown() override {
        if (dialog_ != nullptr) {
            if (speakers_ != nullptr) speakers_->SetMode(0);
            dialog_->DestroyWindow();
            delete dialog_;
        }
        subMenu_.reset();
        menu_.reset();
        if (controller_ != nullptr) controller_->Release();
        Pump();
        // Nothing is left: no window, no timer (the repeat, caret and turning
        // ticks are multimedia timers), and nothing posts any more.
        int windows = 0;
        EnumWindows([](HWND, LPARAM count) { return ++*reinterpret_cast<int*>(count), TRUE; },
                    reinterpret_cast<LPARAM>(&windows));
        EXPECT_EQ(windows, 0);
        EXPECT_EQ(ui::LiveMultimediaTimers(), 0);
        Advance(300);
        EXPECT_EQ(Pump(), 0);
    }

    // The context menu and its sub-menu, each filled from its document.
    void MakeMenus() {
        menu_ = std::make_unique<CxSkinMenu>();
        subMenu_ = std::make_unique<CxSkinMenu>();
        ASSERT_TRUE(menu_->CreateWindowFor(dialog_));
        ASSERT_TRUE(subMenu_->CreateWindowFor(dialog_));
        ASSERT_TRUE(controller_->LoadWindow(u"C:\\skin\\RoadMenu.kvl", menu_.get(), nullptr));
        ASSERT_TRUE(controller_->LoadWindow(u"C:\\skin\\RoadSubMenu.kvl", subMenu_.get(), nullptr));
        menu_->SetName(u"EditMenu");
        subMenu_->SetName(u"MoreMenu");
        ASSERT_EQ(menu_->GetItemCount(), 3);
        menu_->GetItem(2)->SetSubMenu(subMenu_.get());
        menu_->SetListener(handler_);
        handler_->menu = menu_.get();
    }

    template <typename Control>
    Control* Find(LPCWSTR name) {
        return dynamic_cast<Control*>(FindControlByName(dialog_, name));
    }
    // A dialog point on screen.
    POINT At(int x, int y) {
        CRect window;
        dialog_->GetWindowRect(&window);
        return POINT{window.left + x, window.top + y};
    }
    POINT CentreOf(CLayerWnd* layer) {
        CRect inRoot;
        layer->GetRectInRoot(&inRoot);
        return At(inRoot.CenterPoint().x, inRoot.CenterPoint().y);
    }
    POINT InWindow(CWnd* window, CPoint client) {
        CRect rect;
        window->GetWindowRect(&rect);
        return POINT{rect.left + client.x, rect.top + client.y};
    }
    void Click(POINT screen, ui::MouseButton button = ui::MouseButton::Left) {
        input_.MoveTo(screen);
        Pump();
        input_.Click(button, screen);
        Pump();
    }
    void MoveTo(POINT screen) {
        input_.MoveTo(screen);
        Pump();
    }
    void Type(const std::u16string& text) {
        for (char16_t c : text) input_.TypeCharacter(c);
        Pump();
    }
    // A key with an optional modifier held, as the keyboard sends it: the
    // control character of Ctrl+letter follows the key-down.
    void Key(int key, int modifier = 0) {
        if (modifier != 0) input_.KeyDown(modifier);
        input_.KeyDown(key);
        if (modifier == VK_CONTROL && key >= 'A' && key <= 'Z') input_.TypeCharacter(static_cast<WCHAR>(key - 'A' + 1));
        input_.KeyUp(key);
        if (modifier != 0) input_.KeyUp(modifier);
        Pump();
    }
    // The calls since the last step (caret ticks and hover reports apart),
    // each checked to have come on the UI thread.
    std::vector<std::string> Step() {
        std::vector<std::string> texts;
        for (const ListenerCall& call : handler_->Calls()) {
            EXPECT_EQ(call.threadId, GetCurrentThreadId()) << call.text;
            if (call.text.rfind("CaretTick", 0) == 0 || call.text.rfind("MouseEnter", 0) == 0) continue;
            texts.push_back(call.text);
        }
        handler_->Clear();
        return texts;
    }
    void ExpectScreen(const std::string& name) {
        const POINT origin = At(0, 0);
        ExpectScreenMatchesGolden(Golden(name),
                                  RECT{origin.x, origin.y, origin.x + kScreenArea.cx, origin.y + kScreenArea.cy});
    }

    RoadHandler* handler_ = nullptr;  // released by the dialog
    skindemo::RoadHost host_{[this] { return handler_ = new RoadHandler; }};
    CKvlController* controller_ = nullptr;
    CxSkinDialog* dialog_ = nullptr;
    CxSkinColorSelect* color_ = nullptr;
    CPanelVirtualSpeaker* speakers_ = nullptr;
    std::unique_ptr<CxSkinMenu> menu_;
    std::unique_ptr<CxSkinMenu> subMenu_;
};

TEST_F(SkinControlsRoadTest, EveryControlOnOneRoad) {
    ExpectScreen("00_opened");
    auto* name = Find<CxSkinTextBox>(u"name");
    auto* number = Find<CxSkinTextBox>(u"number");
    auto* rate = Find<CxSkinComboBox>(u"rate");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(number, nullptr);
    ASSERT_NE(rate, nullptr);

    // A name typed, two characters from the input method, Enter.
    Click(At(40, 60));
    Type(u"Ada");
    input_.ComposeIme(u"\u00e9\u00e8");
    Pump();
    Key(VK_RETURN);
    EXPECT_EQ(name->GetText(), u"Ada\u00e9\u00e8");
    EXPECT_EQ(Step(), (std::vector<std::string>{"Enter name Ada\xc3\xa9\xc3\xa8"}));
    ExpectScreen("01_name_typed");

    // Ctrl+C of the whole name, Ctrl+V into the number box: only digits stay.
    Key('A', VK_CONTROL);
    Key('C', VK_CONTROL);
    EXPECT_EQ(skin_test::ClipboardText(), u"Ada\u00e9\u00e8");
    Click(At(40, 96));
    Type(u"12");
    Key('V', VK_CONTROL);
    EXPECT_EQ(number->GetText(), u"12");
    EXPECT_EQ(Step(), (std::vector<std::string>{"FocusLost name Ada\xc3\xa9\xc3\xa8"}));
    ExpectScreen("02_number_typed");

    // A right click in the name box: its handler opens the menu at the
    // caret point; "More" opens the sub-menu when hovered; "Copy" copies the
    // selection the menu's focus loss kept.
    Click(At(40, 60));
    Key('A', VK_CONTROL);
    Click(At(60, 60), ui::MouseButton::Right);
    ASSERT_TRUE(menu_->IsWindowVisible());
    CRect menuWindow;
    menu_->GetWindowRect(&menuWindow);
    EXPECT_EQ(menuWindow.TopLeft() - menu_->GetShift(),
              CPoint(At(16, 48)) + CPoint(name->GetCaretPoint()));
    const RECT more = menu_->GetItem(2)->GetRect();
    MoveTo(InWindow(menu_.get(), CPoint((more.left + more.right) / 2, (more.top + more.bottom) / 2)));
    ASSERT_TRUE(subMenu_->IsWindowVisible());
    EXPECT_TRUE(name->HasSelection());
    Advance(500);  // the hover fade runs its ten steps
    ExpectScreen("03_menu_with_sub_menu");
    const RECT copy = menu_->GetItem(0)->GetRect();
    const int copyId = menu_->GetItem(0)->GetId();  // the markup numbers its controls
    Click(InWindow(menu_.get(), CPoint((copy.left + copy.right) / 2, (copy.top + copy.bottom) / 2)));
    EXPECT_FALSE(menu_->IsWindowVisible());
    EXPECT_FALSE(subMenu_->IsWindowVisible());
    EXPECT_EQ(skin_test::ClipboardText(), u"Ada\u00e9\u00e8");
    // The click into the name box took the focus from the number box; the
    // menu takes it from the name box (whose selection stays for the
    // command). The sub-menu reports to a menu handler only, and this menu
    // has a direct listener (the page handler stays the dialog's).
    EXPECT_EQ(Step(), (std::vector<std::string>{"FocusLost number 12", "ContextMenu name",
                                                "FocusLost name Ada\xc3\xa9\xc3\xa8", "ShowChanged EditMenu 1",
                                                "ShowChanged EditMenu 0",
                                                "ItemChosen EditMenu " + std::to_string(copyId) + " TextBox_Copy"}));
    ExpectScreen("04_menu_chosen");

    // The combo opened by a click, moved by keys and chosen with Enter.
    Click(At(300, 60));
    ASSERT_TRUE(rate->GetDropList()->IsWindowVisible());
    Key(VK_DOWN);
    Key(VK_DOWN);
    ExpectScreen("05_combo_open");
    Key(VK_RETURN);
    EXPECT_FALSE(rate->GetDropList()->IsWindowVisible());
    EXPECT_EQ(rate->GetCurSel(), 1);
    EXPECT_EQ(Step(), (std::vector<std::string>{"FocusLost name Ada\xc3\xa9\xc3\xa8", "SelectionChanged rate 1"}));
    ExpectScreen("06_combo_by_keys");

    // Again: the wheel scrolls the open list, a click chooses.
    Click(At(300, 60));
    ASSERT_TRUE(rate->GetDropList()->IsWindowVisible());
    const POINT listPoint = InWindow(rate->GetDropList(), CPoint(40, 50));
    input_.MoveTo(listPoint);
    input_.Wheel(-WHEEL_DELTA, listPoint);
    input_.Wheel(-WHEEL_DELTA, listPoint);
    Pump();
    Click(listPoint);
    EXPECT_FALSE(rate->GetDropList()->IsWindowVisible());
    // Two rows down from the top: the click lands on the third row shown.
    EXPECT_EQ(rate->GetCurSel(), 4);
    EXPECT_EQ(Step(), (std::vector<std::string>{"SelectionChanged rate 4"}));
    ExpectScreen("07_combo_by_wheel");

    // A colour dragged across the field.
    const POINT fieldStart = At(kColorRect.left + 20, kColorRect.top + 20);
    MoveTo(fieldStart);
    input_.Press(ui::MouseButton::Left, fieldStart);
    Pump();
    MoveTo(At(kColorRect.left + 60, kColorRect.top + 60));
    input_.Release(ui::MouseButton::Left, At(kColorRect.left + 60, kColorRect.top + 60));
    Pump();
    // The move reports the colour under the pointer, the release repeats it as final.
    EXPECT_EQ(color_->GetColor(), RGB(0x2A, 0xD4, 0x2E));
    EXPECT_EQ(Step(), (std::vector<std::string>{"ColorChanged light 3068970 0", "ColorChanged light 3068970 1"}));
    ExpectScreen("08_colour_dragged");

    // A speaker dragged inwards, then the panel turning for 450 ms.
    const POINT front = speaker_panel::AngleToPoint(speaker_panel::CircleOf(kSpeakerCircle), 0.0f, 1.0f);
    const POINT grab = At(kSpeakerRect.left + front.x, kSpeakerRect.top + front.y);
    MoveTo(grab);
    input_.Press(ui::MouseButton::Left, grab);
    Pump();
    const POINT drop = At(kSpeakerRect.left + front.x, kSpeakerRect.top + front.y + 30);
    MoveTo(drop);
    input_.Release(ui::MouseButton::Left, drop);
    Pump();
    // 1.570795 is a little short of a right angle: straight ahead is -1.3e-6.
    EXPECT_EQ(Step(), (std::vector<std::string>{"SpeakerMoved 0 -1.32679e-06 0.6125 1"}));
    ExpectScreen("09_speaker_dragged");
    const POINT turn = CentreOf(Find<CLayerWnd>(u"turn"));
    Click(turn);  // the handler sets mode 1
    Advance(450);
    EXPECT_EQ(speakers_->GetMode(), 1);
    Click(POINT{turn.x + 10, turn.y});  // a second click, too far off to be a double click
    EXPECT_EQ(speakers_->GetMode(), 0);
    EXPECT_FALSE(speakers_->IsRotating());
    // A step at the start and one every 150 ms, each 0.035 rad on.
    EXPECT_EQ(Step(), (std::vector<std::string>{"Click turn", "SpeakersRotated 0.0349987 0", "RotationStep",
                                                "SpeakersRotated 0.0699987 0", "RotationStep",
                                                "SpeakersRotated 0.104999 0", "RotationStep",
                                                "SpeakersRotated 0.139999 0", "RotationStep", "Click turn"}));
    ExpectScreen("10_speakers_turned");

    // The repeat button held for the delay and three periods.
    const POINT step = CentreOf(Find<CLayerWnd>(u"step"));
    MoveTo(step);
    input_.Press(ui::MouseButton::Left, step);
    Pump();
    Advance(250 + 3 * 100);
    ExpectScreen("11_repeat_held");
    input_.Release(ui::MouseButton::Left, step);
    Pump();
    EXPECT_EQ(Step(), (std::vector<std::string>{"Click step", "Click step", "Click step"}));  // none at the release

    // The pages flipped, then back.
    const POINT flip = CentreOf(Find<CLayerWnd>(u"flip"));
    Click(flip);
    EXPECT_EQ(Step(), (std::vector<std::string>{"Click flip"}));
    EXPECT_TRUE(handler_->initialized);
    EXPECT_GE(handler_->publishedFrames, 12);
    EXPECT_TRUE(Find<CLayerWnd>(u"PageB")->IsVisible());
    // The last frame: page A edge-on at 90 degrees over page B.
    ExpectPictureMatchesGolden(handler_->lastFrame, Golden("12_flip_last_frame"));
    ExpectScreen("12_flipped");
    Advance(1000);  // a second click, not a double click
    Click(flip);
    EXPECT_EQ(Step(), (std::vector<std::string>{"Click flip"}));
    EXPECT_GE(handler_->publishedFrames, 12);
    EXPECT_TRUE(Find<CLayerWnd>(u"PageA")->IsVisible());
    ExpectScreen("13_flipped_back");
}

// The golden comparison itself: a picture matches a copy of itself and one
// a little off everywhere; a 4 x 4 block off by 40 is caught, and the
// failure leaves the actual picture and the difference beside the test.
class GoldenSelfCheck : public skin_test::SkinDialogFixture {};

TEST_F(GoldenSelfCheck, ToleratesRoundingAndCatchesASmallBlock) {
    const ui::Snapshot base{100, 100, std::vector<std::uint32_t>(100 * 100, 0xFF336699u)};
    const auto offBlock = [](ui::Snapshot& s) {
        for (int y = 40; y < 44; ++y)
            for (int x = 40; x < 44; ++x) s.pixels[static_cast<size_t>(y) * 100 + x] += 0x280000;
    };
    struct Row {
        const char* name;
        std::function<void(ui::Snapshot&)> change;
        bool matches;
    } rows[] = {
        {"the same picture", [](ui::Snapshot&) {}, true},
        {"every pixel off by 3", [](ui::Snapshot& s) { for (auto& p : s.pixels) p += 0x030303; }, true},
        {"ten pixels off by 40 (0.1 %)", [](ui::Snapshot& s) { for (int i = 0; i < 10; ++i) s.pixels[i * 7] += 0x28; },
         true},
        {"a 4 x 4 block off by 40", offBlock, false},
        {"the last eleven pixels off by 40",
         [](ui::Snapshot& s) { for (size_t i = s.pixels.size() - 11; i < s.pixels.size(); ++i) s.pixels[i] += 0x28; },
         false},
        {"another size", [](ui::Snapshot& s) { s.width = 50, s.height = 200; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui::Snapshot changed = base;
        row.change(changed);
        EXPECT_EQ(golden::Compare(changed, base, golden::Tolerance{}).Matches(golden::Tolerance{}), row.matches);
    }

    const std::filesystem::path folder = ::testing::TempDir();
    const std::filesystem::path golden = folder / "self_check.png";
    ASSERT_TRUE(golden::SavePng(base, golden.string()));
    ui::Snapshot changed = base;
    offBlock(changed);
    std::filesystem::remove(folder / "self_check.actual.png");
    std::filesystem::remove(folder / "self_check.diff.png");
    EXPECT_NONFATAL_FAILURE(ExpectPictureMatchesGolden(changed, golden), "16 of 10000 pixels beyond 3, worst 40");
    const std::optional<ui::Snapshot> actual = golden::LoadPng((folder / "self_check.actual.png").string());
    const std::optional<ui::Snapshot> diff = golden::LoadPng((folder / "self_check.diff.png").string());
    ASSERT_TRUE(actual.has_value());
    ASSERT_TRUE(diff.has_value());
    EXPECT_EQ(actual->At(41, 41), changed.At(41, 41));
    EXPECT_EQ(diff->At(41, 41), 0xFFFF0000u);  // red where they differ
    EXPECT_EQ(diff->At(10, 10), 0xFF808080u);  // grey where they agree
}

}  // namespace
