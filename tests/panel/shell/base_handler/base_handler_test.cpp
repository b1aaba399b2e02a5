/*
 * Pins down what the shared page-handler base promises: the order of its virtual operations, the
 * default answer of each listener call, its lifetime, and its lookup of controls by name. The
 * first two tests need no window; one compares slot numbers and the other drives a handler through
 * its interface pointer until Release destroys it. The tree tests build a dialog, attach a handler
 * to its root and check lookups against the controls they created. Their steps share one tree, so
 * each one depends on the state the previous one left.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>

#include "panel/shell/base_handler.h"
#include "panel/shell/live_handlers.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

// Counts its destructions in an int owned by the test, because after Release the object is gone
// and cannot be asked. That int must outlive the handler.
class CountedHandler : public CBaseHandler {
public:
    explicit CountedHandler(int* destroyed) : destroyed_(destroyed) { name_ = u"SpeakerEQHandler"; }
    ~CountedHandler() override { ++*destroyed_; }

private:
    int* destroyed_;
};

// The slot of a virtual operation in the vtable it was declared in, as the
// Itanium ABI encodes a pointer to a virtual member: 1 + its byte offset.
template <typename Member>
std::ptrdiff_t SlotOf(Member member) {
    // A pointer to member is two words here: the encoded function and an adjustment of `this`.
    // Only the first is read. With 8-byte pointers, a first word of 17 gives (17 - 1) / 8 = slot
    // 2, the one expected for RefreshPage.
    std::ptrdiff_t words[2];
    static_assert(sizeof(member) == sizeof(words));
    std::memcpy(words, &member, sizeof(words));
    return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// Other modules call handlers through this layout: the panel listener's
// operation first, then IHandler's own in their order.
TEST(BaseHandler, IHandlersOperationsFollowThePanelListenersInOrder) {
    // Slots 0 to 10 are all taken by named operations, so a virtual destructor or a new operation
    // declared among them would push the later ones down and fail here.
    EXPECT_EQ(SlotOf(&IHandler::PanelScrolled), 0);
    EXPECT_EQ(SlotOf(&IHandler::GetName), 1);
    EXPECT_EQ(SlotOf(&IHandler::RefreshPage), 2);
    EXPECT_EQ(SlotOf(&IHandler::OnDriverNotify), 3);
    EXPECT_EQ(SlotOf(&IHandler::Attach), 4);
    EXPECT_EQ(SlotOf(&IHandler::StopSpeakerTest), 5);
    EXPECT_EQ(SlotOf(&IHandler::KeepPageCached), 6);
    EXPECT_EQ(SlotOf(&IHandler::Release), 7);
    EXPECT_EQ(SlotOf(&IHandler::IsModified), 8);
    EXPECT_EQ(SlotOf(&IHandler::IsElementVisible), 9);
    EXPECT_EQ(SlotOf(&IHandler::IsElementEnabled), 10);
}

TEST(BaseHandler, EveryListenerOperationHasItsDefault) {
    int destroyed = 0;
    // Not deleted by the test: Release further down destroys it, and a delete as well would
    // destroy it twice.
    auto* handler = new CountedHandler(&destroyed);
    IHandler* page = handler;
    EXPECT_EQ(page->GetName(), u"SpeakerEQHandler");
    const float positions[16] = {};
    // The calls run while this array is being filled, in the order written; the loop afterwards
    // only compares. FocusLost is the one row expected to answer TRUE.
    const struct {
        const char* operation;
        BOOL answer;
        BOOL expected;
    } answers[] = {
        {"Click", page->Click(u"b"), FALSE},
        {"RightClick", page->RightClick(u"b"), FALSE},
        {"DoubleClick", page->DoubleClick(u"b"), FALSE},
        {"MouseEnter", page->MouseEnter(u"b"), FALSE},
        {"Enter", page->Enter(u"t", u"text"), FALSE},
        {"FocusLost", page->FocusLost(u"t", u"text"), TRUE},
        {"SpeakerMoved", page->SpeakerMoved(1, 0.5f, 1.0f, 1), FALSE},
        {"SpeakersRotated", page->SpeakersRotated(positions, 0), FALSE},
        {"ValueChanged", page->ValueChanged(u"s", 2.5f, TRUE), FALSE},
        {"CaretTick without a window", page->CaretTick(u"t"), FALSE},
    };
    for (const auto& row : answers) EXPECT_EQ(row.answer, row.expected) << row.operation;
    // The operations without an answer do nothing and may be called in any state.
    page->PanelScrolled(TRUE, 10);
    page->SelectionChanged(u"c", 2);
    page->ContextMenu(u"t");
    page->ShowChanged(u"m", TRUE);
    page->ItemChosen(u"m", 0, u"");
    page->RotationStep();
    page->OnSoundPlayStarted(3);
    page->OnSoundPlayEnded(3);
    page->ColorChanged(u"w", 0xFF00FF00, TRUE);
    page->ColorPicked(u"p", 0x00FF00);
    page->PickEnded(u"p", 0);
    page->OnDriverNotify(0, 128, 0);
    page->StopSpeakerTest();
    EXPECT_FALSE(page->KeepPageCached());
    EXPECT_FALSE(page->IsModified());
    EXPECT_TRUE(page->IsElementVisible(u"b"));
    EXPECT_TRUE(page->IsElementEnabled(u"b"));
    EXPECT_TRUE(IsLiveHandler(page));
    EXPECT_EQ(destroyed, 0);
    page->Release();
    // The object no longer exists at this point, so the check has to work from the pointer's value
    // without reading through it.
    EXPECT_FALSE(IsLiveHandler(page));
    EXPECT_EQ(destroyed, 1);
}

class BaseHandlerTree : public DialogTest {};

TEST_F(BaseHandlerTree, ControlsAreFoundDepthFirstByExactNameAndCaretTicksPostTheRedraw) {
    MakeDialog(200, 100);
    CLayerWnd* root = dialog_->GetRoot();
    auto* plain = new CLayerWnd;
    plain->Create(CRect(0, 0, 20, 20), root, 0);
    // Named like a real control but placed under a plain CLayerWnd, which the search does not
    // enter, so looking for "x" must find nothing.
    auto* hidden = new SolidCtrl;
    hidden->SetName(u"x");
    hidden->Create(CRect(0, 0, 5, 5), plain, 1);
    auto* box = MakeControl(dialog_, {20, 0, 80, 50}, u"box", new BoxCtrl);
    auto* inner = MakeControl(box, {0, 0, 10, 10}, u"a", new SolidCtrl);
    auto* b = MakeControl(box, {10, 0, 20, 10}, u"b", new SolidCtrl);
    auto* later = MakeControl(dialog_, {90, 0, 100, 10}, u"a", new SolidCtrl);

    CBaseHandler handler;
    handler.Attach(root);
    EXPECT_EQ(handler.FindControl(u"a"), inner);  // depth first: the box's child before the later sibling
    EXPECT_EQ(handler.FindControl(u"b"), b);
    EXPECT_EQ(handler.FindControl(u"A"), nullptr);  // case matters
    EXPECT_EQ(handler.FindControl(u"x"), nullptr);  // under a plain layer
    EXPECT_EQ(FindControlByName(nullptr, u"a"), nullptr);
    EXPECT_EQ(FindControlByName(box, u"a"), inner);
    (void)later;

    // Messages left over from building the tree must be gone first, since the checks below expect
    // exactly one redraw message: one for "b" and none for "missing".
    Pump();
    EXPECT_TRUE(handler.CaretTick(u"b"));
    EXPECT_FALSE(handler.CaretTick(u"missing"));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, dialog_->m_hWnd, kMsgRedrawControl,
                             kMsgRedrawControl, PM_REMOVE));
    EXPECT_EQ(msg.message, 1133u);
    // The message carries the control as a CLayerWnd pointer. The static_cast comes before the
    // reinterpret_cast because a base part may lie at another address than the whole object.
    EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(b)));
    EXPECT_FALSE(PeekMessageW(&msg, dialog_->m_hWnd, 1133, 1133, PM_REMOVE));
}

// The handler remembers its answers while the tree stays as it was; each
// change makes the next lookup see the tree as it is now.
TEST_F(BaseHandlerTree, RememberedLookupsFollowEveryChangeOfTheTree) {
    MakeDialog(200, 100);
    CLayerWnd* root = dialog_->GetRoot();
    auto* box = MakeControl(dialog_, {20, 0, 80, 50}, u"box", new BoxCtrl);
    CBaseHandler handler;
    handler.Attach(root);
    SolidCtrl* a = nullptr;
    // The rows run in order and share `a`. Both functions capture by reference, so `expected` is
    // evaluated after `change` and sees the new pointer. In the first row "a" is asked while
    // absent, then added, and must then be found.
    const struct {
        const char* name;
        std::function<void()> change;
        const char16_t* looked;
        std::function<CxSkinCtrl*()> expected;
    } rows[] = {
        {"a control added under a name asked before", [&] { a = MakeControl(box, {0, 0, 10, 10}, u"a", new SolidCtrl); },
         u"a", [&] { return a; }},
        {"a control renamed", [&] { a->SetName(u"renamed"); }, u"a", [] { return nullptr; }},
        {"found under its new name", [] {}, u"renamed", [&] { return a; }},
        {"a control taken out of its parent", [&] { box->RemoveChild(a); }, u"renamed", [] { return nullptr; }},
        {"put back under another parent", [&] { root->AddChild(a); }, u"renamed", [&] { return a; }},
        {"a control deleted",
         [&] {
             // The row before moved the control under the root, so it is taken out from there
             // before being deleted. Clearing `a` keeps later rows from using a dead pointer.
             root->RemoveChild(a);
             delete a;
             a = nullptr;
         },
         u"renamed", [] { return nullptr; }},
        {"the window's children destroyed", [&] { box->DestroyChildren(); }, u"box", [&] { return box; }},
    };
    // Every row's name asked before its change, so a stale answer would show.
    (void)handler.FindControl(u"a");
    for (const auto& row : rows) {
        (void)handler.FindControl(row.looked);
        row.change();
        EXPECT_EQ(handler.FindControl(row.looked), row.expected()) << row.name;
        EXPECT_EQ(handler.FindControl(row.looked), FindControlByName(root, row.looked)) << row.name;
    }
    // A name in a reused buffer is its own: the answer goes by the text.
    char16_t buffer[] = u"box";
    EXPECT_EQ(handler.FindControl(buffer), box);
    // Both texts are three characters and a terminator, so the copy fills the buffer exactly and
    // it stays terminated at the same address.
    std::memcpy(buffer, u"zzz", sizeof(buffer));
    EXPECT_EQ(handler.FindControl(buffer), nullptr);
}

}  // namespace
}  // namespace skin_test
