#include <climits>
#include <memory>

#include "panel/skin/skin_exception.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/zw_registry.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

class ControlBaseTest : public DialogTest {};

TEST_F(ControlBaseTest, ListenersAreFoundThroughPanelsUpToTheDialog) {
    int releases = 0;
    MakeDialog(300, 200);
    auto* dialogHandler = new RecordingHandler(u"DialogHandler", &releases);
    dialog_->AttachHandler(dialogHandler);
    auto* panel1 = MakeControl(dialog_, {0, 0, 100, 100}, u"panel1", new BoxCtrl);
    auto* panel2 = new BoxCtrl;
    auto* panelHandler = new RecordingHandler(u"PanelHandler", &releases);
    panel2->AttachHandler(panelHandler);
    MakeControl(dialog_, {100, 0, 200, 100}, u"panel2", panel2);
    auto* b1 = MakeControl(panel1, {10, 10, 30, 30}, u"b1", new SolidCtrl);
    auto* b2 = MakeControl(panel2, {10, 10, 30, 30}, u"b2", new SolidCtrl);

    EXPECT_EQ(b1->GetParent(), panel1);
    EXPECT_EQ(panel1->GetParent(), dialog_->GetRoot());
    EXPECT_EQ(CxSkinObject::FindListenerSource(panel1), dialogHandler);
    EXPECT_EQ(CxSkinObject::FindListenerSource(b1), dialogHandler);
    EXPECT_EQ(CxSkinObject::FindListenerSource(b2), panelHandler);
    EXPECT_EQ(CxSkinObject::FindHandlerLayer(b1), static_cast<CLayerWnd*>(dialog_->GetRoot()));
    EXPECT_EQ(CxSkinObject::FindHandlerLayer(b2), panel2);
    EXPECT_EQ(b1->GetTypeName(), u"control");
    EXPECT_EQ(dialog_->GetTypeName(), u"Dialog");

    // A control under a plain layer (not a skin object) finds nothing.
    auto* plain = new CLayerWnd;
    plain->Create(CRect(0, 100, 50, 150), dialog_->GetRoot(), 0);
    auto* orphan = new SolidCtrl;
    orphan->Create(CRect(0, 0, 5, 5), plain, 1);
    EXPECT_EQ(CxSkinObject::FindListenerSource(orphan), nullptr);

    dialog_->DestroyWindow();
    EXPECT_EQ(releases, 2);  // the panel's with the tree, the dialog's at WM_DESTROY
    EXPECT_EQ(dialog_->GetAttachedHandler(), nullptr);
}

struct BoundsCase {
    const char* name;
    double rotation, scaleX, scaleY, shearX, shearY;
    RECT expected;
};

const BoundsCase kBounds[] = {
    {"90 degrees", 90, 1, 1, 0, 0, {25, -25, 75, 75}},
    {"45 degrees", 45, 1, 1, 0, 0, {-4, -29, 104, 79}},
    {"-30 degrees", -30, 1, 1, 0, 0, {-6, -22, 106, 72}},
    {"scale 2 x 3", 0, 2, 3, 0, 0, {-50, -50, 150, 100}},
    {"shear x 0.5", 0, 1, 1, 0.5, 0, {-13, 0, 113, 50}},
    {"scale within tolerance", 0, 1.0005, 1, 0, 0, {0, 0, 100, 50}},
};

TEST_F(ControlBaseTest, TransformedBoundsTable) {
    for (const BoundsCase& row : kBounds) {
        CLayerWnd parent;
        auto* control = new SolidCtrl;
        control->SetWidth(100);
        control->SetHeight(50);
        control->Create(CRect(0, 0, 100, 50), &parent, 1);
        control->SetShear(row.shearX, row.shearY);
        control->SetScaleX(row.scaleX);
        control->SetScaleY(row.scaleY);
        control->SetRotateAngle(row.rotation, FALSE);
        control->UpdateLayout();
        CRect layer, bounds;
        control->GetRect(&layer);
        control->GetBoundsRect(&bounds);
        EXPECT_EQ(layer, CRect(row.expected)) << row.name << ": " << layer.left << "," << layer.top << ","
                                               << layer.right << "," << layer.bottom;
        EXPECT_EQ(bounds, control->IsTransformed() ? CRect(0, 0, 100, 50) : layer) << row.name;
        parent.DestroyChildren();
    }
}

// The markup reads a position or size as large as a long holds; the place
// it declares must still have its edges in order and a width that fits.
TEST_F(ControlBaseTest, DeclaredPlaceKeepsItsEdgesInOrderAtAnyValue) {
    struct Row {
        int left, top, width, height;
    };
    constexpr Row kRows[] = {{INT_MAX, 124, 180, 40}, {0, INT_MAX, 10, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}};
    for (const Row& row : kRows) {
        auto control = std::make_unique<SolidCtrl>();
        control->SetLeft(row.left);
        control->SetTop(row.top);
        control->SetWidth(row.width);
        control->SetHeight(row.height);
        const CRect place = control->GetDeclaredRect();
        EXPECT_GE(place.Width(), 0) << row.left << " + " << row.width;
        EXPECT_GE(place.Height(), 0) << row.top << " + " << row.height;
    }
    auto ordinary = std::make_unique<SolidCtrl>();
    ordinary->SetLeft(-20);
    ordinary->SetTop(30);
    ordinary->SetWidth(100);
    ordinary->SetHeight(50);
    EXPECT_EQ(ordinary->GetDeclaredRect(), CRect(-20, 30, 80, 80));
}

TEST_F(ControlBaseTest, SetScaleChangesOnlyPastTheTolerance) {
    CLayerWnd parent;
    auto* control = new SolidCtrl;
    control->Create(CRect(0, 0, 10, 10), &parent, 1);
    control->SetScale(2.0, 3.0, FALSE);
    EXPECT_EQ(control->GetScaleX(), 2.0);
    EXPECT_EQ(control->GetScaleY(), 3.0);
    control->SetScale(2.0005, 3.0, FALSE);
    EXPECT_EQ(control->GetScaleX(), 2.0);
    parent.DestroyChildren();
}

TEST_F(ControlBaseTest, ClipWedgeTable) {
    CLayerWnd parent;
    auto* control = new SolidCtrl;
    control->SetWidth(100);
    control->SetHeight(100);
    control->Create(CRect(0, 0, 100, 100), &parent, 1);
    EXPECT_EQ(control->GetClipPath(), nullptr);
    control->SetClipAngle(90, FALSE);
    ASSERT_NE(control->GetClipPath(), nullptr);
    std::vector<std::pair<float, float>> points;
    for (const auto& point : control->GetClipPath()->Data().points) points.emplace_back(point.X, point.Y);
    // The pentagon's side points lie at y = 0 (to the precision of 3.14159).
    const std::vector<std::pair<float, float>> pentagon{{0, 0}, {0, 0}, {50, 100}, {100, 0}, {100, 0}};
    ASSERT_EQ(points.size(), pentagon.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i].first, pentagon[i].first, 0.001);
        EXPECT_NEAR(points[i].second, pentagon[i].second, 0.001);
    }
    control->SetClipAngle(30, FALSE);
    points.clear();
    for (const auto& point : control->GetClipPath()->Data().points) points.emplace_back(point.X, point.Y);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_NEAR(points[0].first, 50 - 26.79, 0.01);
    EXPECT_EQ(points[1], (std::pair<float, float>{50, 100}));
    EXPECT_NEAR(points[2].first, 50 + 26.79, 0.01);
    control->SetClipAngle(180, FALSE);
    EXPECT_EQ(control->GetClipPath(), nullptr);
    control->SetClipAngle(-5, FALSE);
    EXPECT_EQ(control->GetClipAngle(), -5);
    EXPECT_EQ(control->GetClipPath(), nullptr);
    parent.DestroyChildren();
}

TEST_F(ControlBaseTest, FontSizeIsRefusedOutsideZeroToTwoHundred) {
    SolidCtrl control;
    control.SetFontSize(200);
    EXPECT_EQ(control.GetFontSize(), 200);
    for (const int size : {201, -1}) {
        try {
            control.SetFontSize(size);
            ADD_FAILURE() << size << " was accepted";
        } catch (CxSkinControlsException* caught) {
            EXPECT_EQ(caught->Message(), u"CxSkinCtrl::SetFontSize: font size is invalid (nFontSize=" +
                                             std::u16string(size == 201 ? u"201" : u"-1") + u")!");
            caught->Delete();
        }
    }
    EXPECT_EQ(control.GetFontSize(), 200);
}

TEST_F(ControlBaseTest, EnableWindowRedrawsOnlyOnAChange) {
    MakeDialog(100, 100);
    auto* control = MakeControl(dialog_, {10, 10, 40, 40}, u"c", new SolidCtrl);
    const int before = control->draws;
    control->EnableWindow(FALSE, TRUE);
    control->EnableWindow(FALSE, TRUE);
    EXPECT_EQ(control->draws, before + 1);
    EXPECT_FALSE(control->IsEnabled(FALSE));
}

// The registry face replaces "Tahoma" when it is a non-empty string.
class DefaultFaceTest : public SkinTest {
protected:
    void SetFace(ULONG type, const std::u16string& value) {
        HANDLE key = nullptr;
        std::u16string path = u"\\Registry\\Machine";
        for (const char16_t* part : {u"Software", u"Microsoft", u"Windows NT", u"CurrentVersion", u"FontSubstitutes"}) {
            path += u"\\";
            path += part;
            UNICODE_STRING name;
            RtlInitUnicodeString(&name, path.c_str());
            OBJECT_ATTRIBUTES attributes;
            InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
            if (key != nullptr) ZwClose(key);
            ASSERT_TRUE(NT_SUCCESS(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr)));
        }
        UNICODE_STRING valueName;
        RtlInitUnicodeString(&valueName, u"MS Shell Dlg 2");
        std::u16string data = value;
        ZwSetValueKey(key, &valueName, 0, type, data.data(), static_cast<ULONG>(data.size() * sizeof(char16_t)));
        ZwClose(key);
    }
};

TEST_F(DefaultFaceTest, WithoutTheValueTheFaceIsTahoma) {
    SolidCtrl control;
    EXPECT_EQ(control.GetFontFamily(), u"Tahoma");
}

TEST_F(DefaultFaceTest, ARegistryStringReplacesItAndIsReadOncePerProgram) {
    SetFace(REG_SZ, u"Verdana");
    SolidCtrl first;
    EXPECT_EQ(first.GetFontFamily(), u"Verdana");
    SetFace(REG_SZ, u"Arial");
    SolidCtrl second;
    EXPECT_EQ(second.GetFontFamily(), u"Verdana");
}

TEST_F(DefaultFaceTest, ALongValueEndsInsideItsHundredBytes) {
    SetFace(REG_SZ, std::u16string(80, u'x'));  // 160 bytes, no terminator
    EXPECT_EQ(SolidCtrl().GetFontFamily(), std::u16string(49, u'x'));
}

TEST_F(DefaultFaceTest, AnEmptyOrNonStringValueKeepsTahoma) {
    SetFace(REG_BINARY, u"Verdana");
    EXPECT_EQ(SolidCtrl().GetFontFamily(), u"Tahoma");
}

TEST_F(DefaultFaceTest, AnEmptyStringKeepsTahoma) {
    SetFace(REG_SZ, u"");
    EXPECT_EQ(SolidCtrl().GetFontFamily(), u"Tahoma");
}

}  // namespace
}  // namespace skin_test
