#include "panel/skin/skin_tooltip.h"
#include "platform/ui/gdi_objects.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

class DialogLifecycleTest : public DialogTest {};

TEST_F(DialogLifecycleTest, DestructionReleasesTheHandlerOnceAndLeaksNoGdiObject) {
    const size_t gdiBefore = ui::Gdi().Count();
    int releases = 0;
    MakeDialog(120, 90);
    dialog_->SetBackgroundImage(SolidPng("bg.png", 120, 90, 0xFF204060).c_str());
    dialog_->SetCornerRadius(8);
    static_cast<IxSkinObject*>(dialog_)->Create();
    dialog_->AttachHandler(new RecordingHandler(u"H", &releases));
    auto* control = MakeControl(dialog_, {10, 10, 40, 40}, u"c", new SolidCtrl);
    control->SetToolTip(u"tip");
    control->UpdateLayout();
    dialog_->GetRoot()->Invalidate(TRUE);
    dialog_->SetReleaseTreeAfterWindow(TRUE);  // the tree is released twice
    dialog_->DestroyWindow();
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(dialog_->GetToolTip(), nullptr);
    EXPECT_EQ(dialog_->GetRoot()->GetChildCount(), 0);
    delete dialog_;
    dialog_ = nullptr;
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(ui::Gdi().Count(), gdiBefore);
}

TEST_F(DialogLifecycleTest, RoundedCornersAreTransparentAndTheBorderIsDrawn) {
    MakeDialog(100, 80);
    dialog_->SetBackgroundImage(SolidPng("bg.png", 100, 80, 0xFF204060).c_str());
    dialog_->SetCornerRadius(1);
    static_cast<IxSkinObject*>(dialog_)->Create();
    dialog_->GetRoot()->Invalidate(TRUE);
    const ui::Snapshot picture = Snapshot();
    ASSERT_EQ(picture.width, 100);
    EXPECT_EQ(picture.At(0, 0) >> 24, 0u);
    EXPECT_EQ(picture.At(99, 79) >> 24, 0u);
    EXPECT_EQ(picture.At(50, 40), 0xFF204060u);
    EXPECT_NE(picture.At(50, 0), 0xFF204060u);  // the border colour over the edge
}

TEST_F(DialogLifecycleTest, TransparencyTitleAndNameAreStored) {
    MakeDialog(60, 40);
    dialog_->SetTransparency(40, TRUE);
    EXPECT_EQ(dialog_->GetTransparency(), 40);
    dialog_->SetTitle(u"Panel");
    WCHAR title[16] = {};
    ::GetWindowTextW(dialog_->m_hWnd, title, 16);
    EXPECT_EQ(std::u16string(title), u"Panel");
    dialog_->SetName(u"MainWindow");
    EXPECT_EQ(dialog_->GetName(), u"MainWindow");
    EXPECT_EQ(::SendMessageW(dialog_->m_hWnd, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
    EXPECT_EQ(::SendMessageW(dialog_->m_hWnd, WM_ERASEBKGND, 0, 0), TRUE);
    CRect root;
    dialog_->GetRoot()->GetRect(&root);
    EXPECT_EQ(root, CRect(0, 0, 60, 40));
}

}  // namespace
}  // namespace skin_test
