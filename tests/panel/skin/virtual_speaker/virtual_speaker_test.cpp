// The speaker-placement panel on a skinned dialog: creation, the drag rules
// of modes 0 and 3, the turning of modes 1 and 2 on virtual time (each step
// on the UI thread, stopped at once, safe against deletion), indexes beyond
// the speakers, and what the drawing puts on top.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "panel/skin/panel_virtual_speaker.h"
#include "panel/skin/skin_exception.h"
#include "platform/ui/sync_api.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

using namespace std::chrono_literals;
using speaker_panel::kRestAngles;
using speaker_panel::kSpeakerCount;

// The panel sits at (20, 20), 260 x 260: its circle is (30, 30, 230, 230)
// in panel coordinates, centre (130, 130) and radius 100.
constexpr int kAt = 20;
constexpr RECT kSpeakerPanelRect{kAt, kAt, kAt + 260, kAt + 260};
constexpr RECT kCircle{30, 30, 230, 230};
constexpr int kSpeakerSize = 20;
constexpr Gdiplus::ARGB kSpeakerBar = 0xFF203040;

Gdiplus::ARGB SpeakerColor(int index) { return 0xFF000000u | static_cast<Gdiplus::ARGB>(0x101010 * (index + 4)); }

// Keeps every SpeakersRotated array as well.
class SpeakerHandler : public RecordingHandler {
public:
    SpeakerHandler() : RecordingHandler(u"Page") {}
    BOOL SpeakersRotated(const float* positions, int flag) override {
        lastPositions.assign(positions, positions + 2 * kSpeakerCount);
        return RecordingHandler::SpeakersRotated(positions, flag);
    }
    std::vector<float> lastPositions;
};

class VirtualSpeakerTest : public DialogTest {
protected:
    CPanelVirtualSpeaker* Make() {
        MakeDialog(300, 300);
        handler_ = new SpeakerHandler;
        dialog_->AttachHandler(handler_);
        auto* panel = new CPanelVirtualSpeaker;
        SkinItems(*panel);
        MakeControl(dialog_, kSpeakerPanelRect, u"PanelVSRoom", panel);
        PlaceAtRest(*panel);
        return panel;
    }
    void SkinItems(CPanelVirtualSpeaker& panel) {
        panel.SetBarNormalSkin(SolidPng("bar.png", 24, 24, kSpeakerBar).c_str());
        panel.SetItemImage(100, SolidPng("head.png", 30, 30, 0xFFFFFFFF).c_str());
        for (int i = 0; i < kSpeakerCount; ++i) {
            const std::string name = "speaker" + std::to_string(i) + ".png";
            panel.SetItemImage(i, SolidPng(name, kSpeakerSize, kSpeakerSize, SpeakerColor(i)).c_str());
        }
    }
    // As the page handler does before the first drawing.
    static void PlaceAtRest(CPanelVirtualSpeaker& panel) {
        for (int i = 0; i < kSpeakerCount; ++i) panel.SetSpeakerPosition(i, kRestAngles[static_cast<size_t>(i)], 1.0f);
    }
    static POINT At(float angle, float ratio) {
        return speaker_panel::AngleToPoint(speaker_panel::CircleOf(kCircle), angle, ratio);
    }
    // Mouse messages at panel-local points.
    void Send(UINT message, POINT local, WPARAM keys) {
        const int x = local.x + kAt;
        const int y = local.y + kAt;
        dialog_->SendMessage(message, keys, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    }
    void Press(POINT local) { Send(WM_LBUTTONDOWN, local, MK_LBUTTON); }
    void Drag(POINT local) { Send(WM_MOUSEMOVE, local, MK_LBUTTON); }
    void Release(POINT local) { Send(WM_LBUTTONUP, local, 0); }
    // Moves virtual time on a millisecond at a time, handling what the
    // ticks post as the dialog's loop would.
    void Run(int ms) {
        for (int i = 0; i < ms; ++i) {
            Clock().Advance(1ms);
            Pump();
        }
    }
    // How many calls start with the word; every call must have come on this thread.
    int Count(const std::string& word) {
        int count = 0;
        for (const ListenerCall& call : handler_->Calls()) {
            EXPECT_EQ(call.threadId, GetCurrentThreadId()) << call.text;
            if (call.text.rfind(word + " ", 0) == 0 || call.text == word) ++count;
        }
        return count;
    }
    std::uint32_t PixelAt(POINT local) { return Snapshot().At(local.x + kAt, local.y + kAt); }
    static std::vector<float> Angles(const CPanelVirtualSpeaker& panel) {
        std::vector<float> angles;
        for (int i = 0; i < kSpeakerCount; ++i) angles.push_back(panel.GetSpeakerAngle(i));
        return angles;
    }

    SpeakerHandler* handler_ = nullptr;
};

TEST_F(VirtualSpeakerTest, CreateMovesThePanelUnderItsSiblingsAndPlacesTheItems) {
    MakeDialog(300, 300);
    auto* sibling = MakeControl(dialog_, RECT{0, 0, 10, 10}, u"before", new SolidCtrl);
    auto* panel = new CPanelVirtualSpeaker;
    SkinItems(*panel);
    MakeControl(dialog_, kSpeakerPanelRect, u"PanelVSRoom", panel);
    CLayerWnd* root = dialog_->GetRoot();
    ASSERT_EQ(root->GetChildCount(), 2);
    EXPECT_EQ(root->GetChild(0), static_cast<CLayerWnd*>(panel));  // drawn first
    EXPECT_EQ(root->GetChild(1), static_cast<CLayerWnd*>(sibling));
    EXPECT_EQ(CRect(panel->GetCircleRect()), CRect(kCircle));
    const RECT background{10, 10, 250, 250};
    EXPECT_EQ(CRect(panel->GetBackgroundRect()), CRect(background));
    EXPECT_EQ(panel->GetItem(100)->GetAnchor(), CPoint(130, 130));
    PlaceAtRest(*panel);
    for (int i = 0; i < kSpeakerCount; ++i) {
        EXPECT_EQ(panel->GetItem(i)->GetAnchor(), CPoint(At(kRestAngles[static_cast<size_t>(i)], 1.0f))) << i;
        EXPECT_EQ(panel->GetItem(i)->GetSize(), CSize(kSpeakerSize, kSpeakerSize));
    }
    EXPECT_EQ(panel->GetMode(), 0);

    CPanelVirtualSpeaker orphan;
    EXPECT_EQ(ThrownMessage([&] { orphan.Create(kSpeakerPanelRect, nullptr, 1); }),
              u"CPanelVirtualSpeaker::Create: pParent is NULL, Create failed!");
}

TEST_F(VirtualSpeakerTest, AnItemImageThatCannotBeReadLeavesTheItemWithout) {
    MakeDialog(300, 300);
    auto* panel = new CPanelVirtualSpeaker;
    panel->SetItemImage(3, PathOf("missing.png").c_str());
    MakeControl(dialog_, kSpeakerPanelRect, u"PanelVSRoom", panel);
    EXPECT_EQ(panel->GetItem(3)->GetImage(0), nullptr);
    EXPECT_EQ(ThrownMessage([&] { panel->SetBarNormalSkin(PathOf("missing.png").c_str()); }),
              u"CPanelVirtualSpeaker::SetBarNormalSkin: failed to load skin (" + PathOf("missing.png") + u")!");
    EXPECT_EQ(ThrownMessage([&] { panel->SetBarDisableSkin(PathOf("missing.png").c_str()); }),
              u"CPanelVirtualSpeaker::SetBarNormalSkin: failed to load skin (" + PathOf("missing.png") + u")!");
}

TEST_F(VirtualSpeakerTest, IndexesBeyondTheSpeakersChangeNothing) {
    CPanelVirtualSpeaker* panel = Make();
    const std::u16string image = SolidPng("other.png", 12, 12, 0xFF00FF00);
    EXPECT_FALSE(panel->SetItemImage(8, image.c_str()));
    EXPECT_FALSE(panel->SetItemDisableImage(-1, image.c_str()));
    EXPECT_FALSE(panel->SetItemToolTip(101, u"nobody"));
    EXPECT_TRUE(panel->SetItemToolTip(100, u"You"));
    const std::vector<float> angles = Angles(*panel);
    for (const int index : {8, -1, 100, 1 << 20}) {
        panel->SetSpeakerPosition(index, 2.5f, 0.5f);
        panel->SetSpeakerRatio(index, 0.5f);
    }
    EXPECT_EQ(Angles(*panel), angles);
    for (int i = 0; i < kSpeakerCount; ++i) {
        EXPECT_FLOAT_EQ(panel->GetSpeakerRatio(i), 1.0f) << i;
        EXPECT_EQ(panel->GetItem(i)->GetSize(), CSize(kSpeakerSize, kSpeakerSize)) << i;
    }
    EXPECT_EQ(panel->GetItem(8), nullptr);
}

TEST_F(VirtualSpeakerTest, APressTakesTheHighestSpeakerUnderThePoint) {
    CPanelVirtualSpeaker* panel = Make();
    for (const int i : {0, 3, 7}) panel->SetSpeakerPosition(i, 0.0f, 0.6f);
    const POINT stack = At(0.0f, 0.6f);
    Press(stack);
    EXPECT_EQ(panel->GetDraggedIndex(), 7);
    EXPECT_EQ(panel->DrawOrder().back(), 7);
    Release(stack);
    EXPECT_EQ(panel->GetDraggedIndex(), -1);
    panel->SetSpeakerPosition(7, kRestAngles[7], 1.0f);
    Press(stack);
    EXPECT_EQ(panel->GetDraggedIndex(), 3);
    EXPECT_EQ(panel->DrawOrder(), (std::array<int, kSpeakerCount>{0, 1, 2, 4, 5, 6, 7, 3}));
    Release(stack);
    Press(POINT{130, 130});  // the head is no speaker
    EXPECT_EQ(panel->GetDraggedIndex(), -1);
    Release(POINT{130, 130});
}

// The panel draws its items itself and answers a point with one of them or
// with itself, so the dialog's hover tracking gives the hover to the panel:
// a move without a button shows the hand over a speaker and the arrow
// elsewhere, and leaving the panel unhovers it.
TEST_F(VirtualSpeakerTest, AMoveWithoutAButtonHoversThePanel) {
    CPanelVirtualSpeaker* panel = Make();
    const HCURSOR hand = ::LoadCursorW(nullptr, IDC_HAND);
    const HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
    const struct {
        const char* name;
        POINT local;  // panel-local; beyond the panel for the last
        bool hovered;
        HCURSOR cursor;
    } rows[] = {
        {"over the front speaker", At(0.0f, 1.0f), true, hand},
        {"over the head", {130, 130}, true, arrow},
        {"over the bar", {80, 130}, true, arrow},
        {"over another speaker", At(kRestAngles[4], 1.0f), true, hand},
        {"off the panel", {265, 265}, false, arrow},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Send(WM_MOUSEMOVE, row.local, 0);
        EXPECT_EQ(panel->IsHovered() != FALSE, row.hovered);
        EXPECT_EQ(dialog_->GetRoot()->GetHoverChild(), row.hovered ? static_cast<CLayerWnd*>(panel) : nullptr);
        EXPECT_EQ(::GetCursor(), row.cursor);
    }
    EXPECT_EQ(panel->GetDraggedIndex(), -1);  // hovering presses nothing
    EXPECT_EQ(Count("SpeakerMoved"), 0);
}

struct DragCase {
    const char* name;
    POINT to;       // panel-local; speaker 1 starts at (130, 60): angle 0, ratio 0.7
    bool taken;
    float ratio;
};

// The speaker's image is 20 x 20 and the panel 260 x 260: a point is taken
// only when 10 pixels stay on each side.
const DragCase kDrags[] = {
    {"towards the head: stops at 0.38", {130, 120}, true, 0.38f},
    {"within the band", {130, 80}, true, 0.5f},
    {"beyond the circle: stops at 1", {130, 15}, true, 1.0f},
    {"the image just inside the top edge", {130, 10}, true, 1.0f},
    {"the image past the top edge", {130, 9}, false, 0.7f},
    {"the image just inside the right edge", {250, 130}, true, 1.0f},
    {"the image past the right edge", {251, 130}, false, 0.7f},
    {"the image past the bottom edge", {130, 251}, false, 0.7f},
    {"the image past the left edge", {9, 130}, false, 0.7f},
};

TEST_F(VirtualSpeakerTest, ModeZeroDragsOneSpeakerWithinTheRingAndThePanel) {
    CPanelVirtualSpeaker* panel = Make();
    for (const DragCase& row : kDrags) {
        SCOPED_TRACE(row.name);
        panel->SetSpeakerPosition(1, 0.0f, 0.7f);
        handler_->Clear();
        const std::vector<float> before = Angles(*panel);
        Press(POINT{130, 60});
        ASSERT_EQ(panel->GetDraggedIndex(), 1);
        Drag(row.to);
        Release(row.to);
        EXPECT_EQ(Count("SpeakerMoved"), row.taken ? 1 : 0);
        EXPECT_NEAR(panel->GetSpeakerRatio(1), row.ratio, 1e-6);
        if (!row.taken) {
            EXPECT_EQ(Angles(*panel), before);
        }
        // The item stands where the stored angle and ratio put it.
        EXPECT_EQ(panel->GetItem(1)->GetAnchor(), CPoint(At(panel->GetSpeakerAngle(1), panel->GetSpeakerRatio(1))));
    }
}

TEST_F(VirtualSpeakerTest, ModeThreeTurnsAllButTheSubwooferByThePointersTurn) {
    CPanelVirtualSpeaker* panel = Make();
    panel->SetSpeakerPosition(7, kRestAngles[7], 0.6f);
    panel->SetMode(3);
    EXPECT_FALSE(panel->IsRotating());
    Press(At(kRestAngles[4], 1.0f));
    ASSERT_EQ(panel->GetDraggedIndex(), 4);
    Drag(At(kRestAngles[4] + 0.5f, 1.0f));
    Release(At(kRestAngles[4] + 0.5f, 1.0f));
    EXPECT_EQ(Count("SpeakersRotated"), 1);
    EXPECT_EQ(Count("SpeakerMoved"), 0);
    for (int i = 0; i < kSpeakerCount - 1; ++i) {
        EXPECT_NEAR(panel->GetSpeakerAngle(i), kRestAngles[static_cast<size_t>(i)] + 0.5f, 0.02) << i;
        EXPECT_FLOAT_EQ(handler_->lastPositions[static_cast<size_t>(i)], panel->GetSpeakerAngle(i));
    }
    EXPECT_FLOAT_EQ(panel->GetSpeakerAngle(7), kRestAngles[7]);
    EXPECT_FLOAT_EQ(handler_->lastPositions[7], kRestAngles[7]);
    EXPECT_FLOAT_EQ(handler_->lastPositions[kSpeakerCount + 7], 0.6f);

    // Dragging the subwoofer turns nothing.
    handler_->Clear();
    const std::vector<float> before = Angles(*panel);
    const POINT subwoofer = At(kRestAngles[7], 0.6f);
    Press(subwoofer);
    ASSERT_EQ(panel->GetDraggedIndex(), 7);
    Drag(At(2.0f, 0.8f));
    Release(At(2.0f, 0.8f));
    EXPECT_EQ(Angles(*panel), before);
    EXPECT_TRUE(handler_->Calls().empty());
}

TEST_F(VirtualSpeakerTest, ModesOneAndTwoStepOnTheUiThreadEvery150Ms) {
    CPanelVirtualSpeaker* panel = Make();
    panel->SetMode(1);
    EXPECT_TRUE(panel->IsRotating());
    Pump();  // the first step comes at once
    EXPECT_EQ(Count("RotationStep"), 1);
    Run(449);
    EXPECT_EQ(Count("RotationStep"), 3);
    Run(1);
    EXPECT_EQ(Count("RotationStep"), 4);
    EXPECT_EQ(Count("SpeakersRotated"), 4);
    const std::vector<std::string> texts = handler_->Texts();
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i].substr(0, 12), i % 2 == 0 ? "SpeakersRota" : "RotationStep") << i;
    for (int i = 0; i < kSpeakerCount - 1; ++i)
        EXPECT_NEAR(panel->GetSpeakerAngle(i), kRestAngles[static_cast<size_t>(i)] + 4 * 0.035f, 1e-5) << i;
    EXPECT_FLOAT_EQ(panel->GetSpeakerAngle(7), kRestAngles[7]);  // the subwoofer never turns
    EXPECT_EQ(panel->GetItem(2)->GetAnchor(), CPoint(At(panel->GetSpeakerAngle(2), 1.0f)));

    // Mode 2 keeps the running ticker and turns back.
    const int before = Count("RotationStep");
    panel->SetMode(2);
    EXPECT_TRUE(panel->IsRotating());
    Pump();
    EXPECT_EQ(Count("RotationStep"), before);  // no new run, so no step at once
    Run(300);
    EXPECT_EQ(Count("RotationStep"), 6);
    EXPECT_NEAR(panel->GetSpeakerAngle(0), 2 * 0.035f, 1e-5);

    // Mode 0 stops at once: nothing more is posted or stepped.
    panel->SetMode(0);
    EXPECT_FALSE(panel->IsRotating());
    Clock().Advance(1s);
    EXPECT_EQ(TakePosted(dialog_->m_hWnd, SKIN_WM_CONTROL_FIRST), 0);
    Run(300);
    EXPECT_EQ(Count("RotationStep"), 6);
}

TEST_F(VirtualSpeakerTest, StoppingDropsTheStepsAlreadyQueued) {
    CPanelVirtualSpeaker* panel = Make();
    panel->SetMode(2);
    Pump();
    Clock().Advance(450ms);  // three steps posted, none handled
    panel->SetMode(3);
    EXPECT_FALSE(panel->IsRotating());
    Pump();
    EXPECT_EQ(Count("RotationStep"), 1);
    EXPECT_NEAR(panel->GetSpeakerAngle(0), -0.035f, 1e-6);
    // A new run is not fooled by the old run's messages either.
    panel->SetMode(1);
    Pump();
    EXPECT_EQ(Count("RotationStep"), 2);
}

TEST_F(VirtualSpeakerTest, APanelDeletedWhileTurningGetsNothingMore) {
    CPanelVirtualSpeaker* panel = Make();
    panel->SetMode(1);
    Run(200);
    const int steps = Count("RotationStep");
    EXPECT_EQ(steps, 2);
    Clock().Advance(300ms);  // steps queued for the panel
    dialog_->GetRoot()->RemoveChild(panel);
    delete panel;
    Run(300);  // the queued steps name a layer the dialog no longer has
    EXPECT_EQ(Count("RotationStep"), steps);
    Clock().Advance(1s);
    EXPECT_EQ(TakePosted(dialog_->m_hWnd, SKIN_WM_CONTROL_FIRST), 0);  // the ticker went with the panel
}

TEST_F(VirtualSpeakerTest, DestroyingTheTreeWhileTurningStopsTheTicker) {
    CPanelVirtualSpeaker* panel = Make();
    panel->SetMode(1);
    Run(160);
    Clock().Advance(300ms);  // queued, to be found stale or gone
    dialog_->GetRoot()->DestroyChildren();
    Clock().Advance(1s);
    Run(300);
    EXPECT_EQ(Count("RotationStep"), 2);
}

TEST_F(VirtualSpeakerTest, AnimatingReportsEachTurnOfAtLeast003) {
    CPanelVirtualSpeaker* panel = Make();
    for (int i = 0; i < kSpeakerCount; ++i) panel->SetSpeakerPosition(i, 0.0f, 0.8f);
    EXPECT_FALSE(panel->IsAnimating());  // not turning
    panel->SetMode(1);
    Pump();
    EXPECT_TRUE(panel->IsAnimating());   // 0.035 from 0
    EXPECT_FALSE(panel->IsAnimating());  // already reported
    Run(150);
    EXPECT_TRUE(panel->IsAnimating());
    panel->SetMode(0);
    panel->SetSpeakerPosition(0, 3.0f, 0.8f);
    EXPECT_FALSE(panel->IsAnimating());
}

TEST_F(VirtualSpeakerTest, TheDraggedSpeakerDrawsOnTopAndTurnedImagesTurn) {
    CPanelVirtualSpeaker* panel = Make();
    // Speakers 0 and 7 at their rest angles, overlapping: 7 is drawn over 0.
    panel->SetSpeakerPosition(0, kRestAngles[0], 0.7f);
    panel->SetSpeakerPosition(7, kRestAngles[7], 0.75f);
    const CPoint zero = panel->GetItem(0)->GetAnchor();
    const CPoint seven = panel->GetItem(7)->GetAnchor();
    ASSERT_LT(std::abs(zero.x - seven.x), kSpeakerSize);
    const POINT overlap{(zero.x + seven.x) / 2, (zero.y + seven.y) / 2};
    const POINT onlyZero{zero.x - 9, zero.y - 9};
    panel->Redraw(FALSE);
    EXPECT_EQ(PixelAt(overlap), SpeakerColor(7));
    EXPECT_EQ(PixelAt(POINT{15, 15}), kSpeakerBar);  // the background, inside its rectangle
    Press(onlyZero);
    ASSERT_EQ(panel->GetDraggedIndex(), 0);
    panel->Redraw(FALSE);
    EXPECT_EQ(PixelAt(overlap), SpeakerColor(0));
    Release(onlyZero);
    EXPECT_EQ(PixelAt(overlap), SpeakerColor(7));

    // A 30 x 6 bar for speaker 3, drawn across at its rest angle and turned
    // upright a quarter turn further on.
    panel->SetItemImage(3, SolidPng("bar3.png", 30, 6, 0xFFFF8000).c_str());
    panel->SetSpeakerPosition(3, kRestAngles[3], 0.5f);
    panel->Redraw(FALSE);
    CPoint centre = panel->GetItem(3)->GetAnchor();
    EXPECT_EQ(PixelAt(POINT{centre.x + 12, centre.y}), 0xFFFF8000u);
    EXPECT_NE(PixelAt(POINT{centre.x, centre.y + 12}), 0xFFFF8000u);
    panel->SetSpeakerPosition(3, kRestAngles[3] + 1.570795f, 0.5f);
    panel->Redraw(FALSE);
    centre = panel->GetItem(3)->GetAnchor();
    EXPECT_EQ(PixelAt(POINT{centre.x, centre.y + 12}), 0xFFFF8000u);
    EXPECT_NE(PixelAt(POINT{centre.x + 12, centre.y}), 0xFFFF8000u);
}

TEST_F(VirtualSpeakerTest, ADisabledPanelTakesNoPressAndDrawsItsBarGrey) {
    CPanelVirtualSpeaker* panel = Make();
    panel->EnableWindow(FALSE, TRUE);
    const std::uint32_t grey = PixelAt(POINT{15, 15});
    const int expected = static_cast<int>(0.299 * 0x20 + 0.587 * 0x30 + 0.114 * 0x40);
    for (const int shift : {0, 8, 16}) EXPECT_NEAR(static_cast<int>((grey >> shift) & 0xFF), expected, 2) << shift;
    Press(At(kRestAngles[1], 1.0f));
    EXPECT_EQ(panel->GetDraggedIndex(), -1);
    Release(At(kRestAngles[1], 1.0f));
    EXPECT_TRUE(handler_->Calls().empty());
}

}  // namespace
}  // namespace skin_test
