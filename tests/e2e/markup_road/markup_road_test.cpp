// The markup's whole road with the real skin toolkit, headless on virtual
// time: a skin written by the test (design dictionary, style dictionaries,
// documents, solid PNGs) and a language file become a skinned dialog
// through LoadWindow. Names, rectangles, fonts and texts follow the style
// precedence and the language; the picture has the document's size and
// rounded corners; clicks and a slider drag reach the handlers the document
// names. Damaged files of every kind say where they broke and build
// nothing; a damaged style dictionary is left out whole.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "panel/markup/kvl_controller.h"
#include "panel/markup/kvl_host.h"
#include "panel/markup/kvl_window.h"
#include "panel/markup/profile_parser.h"
#include "panel/markup/xml_object.h"
#include "panel/shell/base_handler.h"
#include "panel/skin/base_obj.h"
#include "panel/skin/panel_virtual_speaker.h"
#include "panel/skin/skin_button.h"
#include "panel/skin/skin_color_select.h"
#include "panel/skin/skin_combo_box.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_menu_item.h"
#include "panel/skin/skin_panel.h"
#include "panel/skin/skin_repeat_button.h"
#include "panel/skin/skin_shape.h"
#include "panel/skin/skin_slider.h"
#include "panel/skin/skin_static.h"
#include "panel/skin/skin_text_box.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/file_system.h"
#include "platform/ui/input_driver.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"

namespace {

using skin_test::RecordingHandler;

constexpr Gdiplus::ARGB kBackground = 0xFF204060;
constexpr Gdiplus::ARGB kButtonFace = 0xFFC08040;

// The language file vocabulary: "sys:String" children whose first attribute
// is "x:Key"; the element's text is the entry's text.
class LanguageFile final : public IProfileParserListener {
public:
    std::map<std::u16string, std::u16string> entries;
    bool Load(LPCWSTR path) {
        IProfileParser* parser = CProfileParser::CreateInstance(this);
        const int loaded = parser->Load(path);
        parser->Release();
        return loaded != 0;
    }
    IXmlObject* CreateNode(LPCWSTR) override { return new CXmlObject(); }
    void OnDocumentLoaded(IXmlObject* root) override {
        for (int i = 0; i < root->GetChildCount(); ++i) {
            IXmlObject* child = root->GetChild(i);
            std::u16string name, key;
            if (child->GetName() != u"sys:String" || child->GetAttributeCount() < 1) continue;
            child->GetAttribute(0, name, key);
            if (name == u"x:Key") entries[key] = child->GetText();
        }
        root->Release();
    }
    void OnParseError(LPCWSTR) override {}
};

// The application as the markup sees it: documents and images alike are
// the machine's files in C:\skin.
class RoadHost final : public IKvlHost {
public:
    std::u16string ResolveSkinPath(std::u16string_view name) override { return u"C:\\skin\\" + std::u16string(name); }
    std::u16string TranslateText(std::u16string_view text) override {
        if (!text.starts_with(u"ml_")) return std::u16string(text);
        const auto found = language.entries.find(std::u16string(text));
        return found != language.entries.end() ? found->second : std::u16string(text);
    }
    IHandler* CreateHandler(std::u16string_view name) override {
        if (name != u"MainWindow" && name != u"PageA" && name != u"PageB") return nullptr;
        auto* handler = new RecordingHandler(std::u16string(name));
        handlers[std::u16string(name)] = handler;
        return handler;
    }
    void LoadStartPage(IxSkinObject*, const RECT&) override {}
    void LoadProfileList(IxSkinObject*, const RECT&) override {}
    LONG GetDotsPerInch() override { return 96; }

    LanguageFile language;
    std::map<std::u16string, RecordingHandler*> handlers;  // released by their windows
};

class MarkupRoadTest : public skin_test::DialogTest {
protected:
    MarkupRoadTest() {
        SolidPng("bg.png", 320, 200, kBackground);
        SolidPng("button.png", 60, 24, kButtonFace);
        SolidPng("bar.png", 190, 8, 0xFF808080);
        SolidPng("thumb.png", 10, 16, 0xFFFFFFFF);
        Write("DesignDictResource.kvl",
              "<ResourceDictionary.MergedDictionaries><R Source=\"Control.kvl\"/><R Source=\"Button.kvl\"/>"
              "</ResourceDictionary.MergedDictionaries>");
        Write("Control.kvl",
              "<ControlDictionary><Setter Property=\"FontFamily\" Value=\"DejaVu Sans\"/>"
              "<Setter Property=\"FontSize\" Value=\"9\"/></ControlDictionary>");
        Write("Button.kvl",
              "<ButtonDictionary><Setter Property=\"Height\" Value=\"30\"/>"
              "<Setter Property=\"Image.Normal\" Value=\"button.png\"/>"
              "<Style Key=\"Wide\"><Setter Property=\"Width\" Value=\"90\"/>"
              "<Setter Property=\"Foreground\" Value=\"#FF102030\"/></Style></ButtonDictionary>");
        Write("MainWindow.kvl",
              "<Window Name=\"MainWindow\" Width=\"320\" Height=\"200\" CornerRadius=\"10\" "
              "Background.Image=\"bg.png\">"
              "<Button Name=\"ok\" Left=\"10\" Top=\"10\" Width=\"60\" Height=\"24\" Style=\"Wide\" Text=\"ml_ok\"/>"
              "<TextBlock Name=\"label\" Left=\"10\" Top=\"60\" Width=\"80\" Height=\"20\" Text=\"ml_label\" "
              "FontSize=\"12\" FontWeight=\"Bold\"/>"
              "<Canvas Name=\"PageA\" Left=\"100\" Top=\"50\" Width=\"200\" Height=\"120\">"
              "<Button Name=\"inner\" Left=\"5\" Top=\"5\" Width=\"40\" Height=\"20\"/>"
              "<Slider Name=\"vol\" Left=\"5\" Top=\"40\" Width=\"190\" Height=\"16\" Orientation=\"Horizontal\" "
              "Image.Bar.Normal=\"bar.png\" Image.Thumb.Normal=\"thumb.png\" Minimum=\"0\" Maximum=\"100\" "
              "Pos=\"50\"/>"
              "</Canvas>"
              "<Canvas Name=\"NoHandlerHasThisName\" Left=\"10\" Top=\"100\" Width=\"80\" Height=\"40\">"
              "<Button Name=\"deep\" Left=\"5\" Top=\"5\" Width=\"40\" Height=\"20\"/></Canvas></Window>");
        Write("lang.xaml",
              "<ResourceDictionary><sys:String x:Key=\"ml_ok\">OK</sys:String>"
              "<sys:String x:Key=\"ml_label\">Volume &amp; more</sys:String></ResourceDictionary>");
        EXPECT_TRUE(host_.language.Load(u"C:\\skin\\lang.xaml"));
        ResetKvlControlIdsForTest();
    }
    void TearDown() override {
        CloseDialog();
        if (controller_ != nullptr) controller_->Release();
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(HostFileOf(name), std::ios::binary) << text;
    }
    // The dialog window, before its surface: markup gives it its size.
    void OpenDialog() {
        dialog_ = new CxSkinDialog(kTemplate, nullptr);
        ASSERT_TRUE(dialog_->CDialog::Create(kTemplate, nullptr));
    }
    bool LoadMain() {
        controller_ = CKvlController::CreateInstance(&host_);
        const BOOL loaded = controller_->LoadWindow(u"C:\\skin\\MainWindow.kvl", dialog_, nullptr);
        dialog_->ShowWindow(SW_SHOW);
        dialog_->GetRoot()->Invalidate(TRUE);  // as the dialog base does after its initialisation
        Pump();
        return loaded != FALSE;
    }
    // A document built into the dialog at the rectangle, under a window
    // wrapper, as the main handler builds its pages; the new root's control.
    IxSkinObject* LoadIntoDialog(LPCWSTR path, const RECT& rectangle) {
        IKvlObject* content = CKvlWindow::CreateInstance(controller_->Context(), dialog_);
        IxSkinObject* root = controller_->LoadInto(path, content, rectangle);
        content->Release();
        return root;
    }
    template <typename Control>
    Control* Find(LPCWSTR name) {
        return dynamic_cast<Control*>(FindControlByName(dialog_->GetRoot(), name));
    }
    POINT CenterOnScreen(CLayerWnd* layer) {
        CRect rect;
        layer->GetRectInRoot(&rect);
        return ScreenPoint(rect.CenterPoint());
    }
    std::vector<std::string> Reports(const std::u16string& handler) {
        std::vector<std::string> out;
        for (const std::string& text : host_.handlers.at(handler)->Texts())
            if (text.rfind("MouseEnter", 0) != 0) out.push_back(text);
        return out;
    }
    bool Logged(std::string_view part) { return machine_.Get<kernel::DebugOutput>().Contains(part); }

    RoadHost host_;
    CKvlController* controller_ = nullptr;
};

TEST_F(MarkupRoadTest, ADocumentBecomesANamedStyledTranslatedDialog) {
    OpenDialog();
    ASSERT_TRUE(LoadMain());
    EXPECT_EQ(dialog_->GetName(), u"MainWindow");
    EXPECT_EQ(dialog_->GetAttachedHandler(), host_.handlers.at(u"MainWindow"));

    auto* ok = Find<CxSkinButton>(u"ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetDeclaredRect(), CRect(10, 10, 70, 34));  // own Width and Height over both styles
    EXPECT_EQ(ok->GetText(), u"OK");
    EXPECT_EQ(ok->GetFontFamily(), u"DejaVu Sans");            // the implicit "Control" style
    EXPECT_EQ(ok->GetForeColor(), 0xFF102030u);                // the keyed style
    EXPECT_EQ(ok->GetId(), 10001);

    auto* label = Find<CxSkinStatic>(u"label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), u"Volume & more");
    EXPECT_EQ(label->GetFontSize(), 12.0);
    EXPECT_EQ(label->GetFontStyle(), 1);

    auto* page = Find<CxSkinPanel>(u"PageA");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetAttachedHandler(), host_.handlers.at(u"PageA"));
    auto* inner = Find<CxSkinButton>(u"inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetParent(), static_cast<CLayerWnd*>(page));
    CRect innerRect;
    inner->GetRectInRoot(&innerRect);
    EXPECT_EQ(std::vector<LONG>({innerRect.left, innerRect.top, innerRect.right, innerRect.bottom}),
              std::vector<LONG>({105, 55, 145, 75}));

    // The dialog's creation step ran at the end: its size and round corners.
    const ui::Snapshot picture = Snapshot();
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 200);
    EXPECT_EQ(picture.At(0, 0) >> 24, 0u);
    EXPECT_EQ(picture.At(319, 199) >> 24, 0u);
    EXPECT_EQ(picture.At(160, 30), kBackground);
    EXPECT_EQ(picture.At(20, 20), kButtonFace);
}

TEST_F(MarkupRoadTest, ClicksAndADragReachTheHandlersTheDocumentNames) {
    OpenDialog();
    ASSERT_TRUE(LoadMain());
    ui::InputDriver input(machine_);
    input.Click(ui::MouseButton::Left, CenterOnScreen(Find<CxSkinButton>(u"ok")));
    input.Click(ui::MouseButton::Left, CenterOnScreen(Find<CxSkinButton>(u"inner")));
    input.Click(ui::MouseButton::Left, CenterOnScreen(Find<CxSkinButton>(u"deep")));
    Pump();

    auto* slider = Find<CxSkinSlider>(u"vol");
    ASSERT_NE(slider, nullptr);
    CRect sliderRect;
    slider->GetRectInRoot(&sliderRect);
    const RECT thumb = slider->GetThumbRect();
    const CPoint grip(sliderRect.left + (thumb.left + thumb.right) / 2, sliderRect.top + (thumb.top + thumb.bottom) / 2);
    input.MoveTo(ScreenPoint(grip));
    Pump();
    input.Press(ui::MouseButton::Left, ScreenPoint(grip));
    Pump();
    input.MoveTo(ScreenPoint(CPoint(sliderRect.right + 20, grip.y)));
    Pump();
    input.Release(ui::MouseButton::Left, ScreenPoint(CPoint(sliderRect.right + 20, grip.y)));
    Pump();

    // A canvas whose name no handler has passes on its nearest named
    // ancestor's handler.
    EXPECT_EQ(Reports(u"MainWindow"), (std::vector<std::string>{"Click ok", "Click deep"}));
    EXPECT_EQ(Reports(u"PageA"), (std::vector<std::string>{"Click inner", "ValueChanged vol 100 0",
                                                           "ValueChanged vol 100 1"}));
}

TEST_F(MarkupRoadTest, APageBuiltIntoTheWindowIsRefreshedOnceAfterItsControls) {
    OpenDialog();
    ASSERT_TRUE(LoadMain());
    Write("PageB.kvl", "<Canvas Name=\"PageB\"><Button Name=\"b\"/><Image Name=\"i\"/></Canvas>");
    IxSkinObject* root = LoadIntoDialog(u"C:\\skin\\PageB.kvl", RECT{10, 100, 90, 190});
    auto* page = Find<CxSkinPanel>(u"PageB");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(root, static_cast<IxSkinObject*>(page));
    EXPECT_EQ(page->GetDeclaredRect(), CRect(10, 100, 90, 190));
    EXPECT_EQ(host_.handlers.at(u"PageB")->Texts(), (std::vector<std::string>{"RefreshPage"}));
    EXPECT_EQ(Find<CxSkinButton>(u"b")->GetParent(), static_cast<CLayerWnd*>(page));
}

// The toolkit's list and edit controls from markup: a combo box with its
// items in document order, a number-only text box with its limit, a repeat
// button; a menu item outside a menu is freed, and a menu inside a document,
// which would leave nobody to free it, is skipped with its items.
TEST_F(MarkupRoadTest, ListAndEditControlsComeFromTheirTags) {
    OpenDialog();
    ASSERT_TRUE(LoadMain());
    Write("Controls.kvl",
          "<Canvas Name=\"PageB\">"
          "<ComboBox Name=\"rate\" Width=\"100\" Height=\"20\" Image.Background=\"bg.png\" "
          "Dropbutton.Left=\"80\" Dropbutton.Width=\"20\" Dropbutton.Height=\"20\" "
          "Dropbutton.Image.Normal=\"button.png\">"
          "<ComboBoxItem Name=\"44100\" Content=\"ml_ok\"/><ComboBoxItem Name=\"48000\" Content=\"Plain\"/>"
          "</ComboBox>"
          "<TextBox Name=\"gain\" Top=\"30\" Width=\"60\" Height=\"20\" IsNumberOnly=\"True\" MaxLength=\"4\"/>"
          "<RepeatButton Name=\"up\" Top=\"60\" Width=\"20\" Height=\"20\"/>"
          "<SkinMenuItem Name=\"stray\"/>"
          "<SkinMenu><SkinMenuItem Name=\"inMenu\"/></SkinMenu>"
          "</Canvas>");
    ASSERT_NE(LoadIntoDialog(u"C:\\skin\\Controls.kvl", RECT{10, 100, 200, 190}), nullptr);

    auto* combo = Find<CxSkinComboBox>(u"rate");
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetCount(), 2);
    std::u16string shown;
    combo->CopyItemText(0, shown);
    EXPECT_EQ(shown, u"OK");
    EXPECT_EQ(combo->GetItemText(0), u"44100");
    EXPECT_EQ(combo->GetItemText(1), u"48000");

    auto* gain = Find<CxSkinTextBox>(u"gain");
    ASSERT_NE(gain, nullptr);
    gain->SetText(u"12345", FALSE);  // beyond the limit
    gain->SetText(u"4a", FALSE);     // not a number
    gain->SetText(u"-2.5", FALSE);
    EXPECT_EQ(gain->GetText(), u"-2.5");

    EXPECT_NE(Find<CxSkinRepeatButton>(u"up"), nullptr);
    EXPECT_TRUE(Logged("no control could be made for <SkinMenu>"));
    EXPECT_EQ(host_.handlers.at(u"PageB")->Texts(), (std::vector<std::string>{"RefreshPage"}));
}

// The shape, the colour select and the speaker panel from their tags: the
// shape's kind, fill and stops; the colour select sized by its image when
// the document gives no size, reporting a pick to the page's handler; the
// speaker panel's parts with their images.
TEST_F(MarkupRoadTest, ShapeColourSelectAndSpeakerPanelComeFromTheirTags) {
    OpenDialog();
    ASSERT_TRUE(LoadMain());
    SolidPng("wheel.png", 286, 178, 0xFF336699);
    SolidPng("head.png", 10, 10, 0xFF00FF00);
    SolidPng("speaker.png", 8, 8, 0xFF0000FF);
    Write("Controls.kvl",
          "<Canvas Name=\"PageB\">"
          "<Shape Name=\"band\" Left=\"290\" Width=\"20\" Height=\"20\" Type=\"Ellipse\" Fill=\"Gradient\" "
          "Gradient.Stops=\"0,Red;0.5,Lime,x;1,Blue\"/>"
          "<ColorSelect Name=\"wheel\" Source=\"wheel.png\"/>"
          "<PanelVS Name=\"speakers\" Left=\"290\" Top=\"30\" Width=\"30\" Height=\"60\" Image.Head=\"head.png\" "
          "Image.L=\"speaker.png\" Tooltip.L=\"ml_ok\"/>"
          "</Canvas>");
    ASSERT_NE(LoadIntoDialog(u"C:\\skin\\Controls.kvl", RECT{0, 0, 320, 200}), nullptr);

    auto* shape = Find<CxSkinShape>(u"band");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetShapeType(), 1);
    EXPECT_EQ(shape->GetFillType(), 2);
    ASSERT_EQ(shape->GetStopCount(), 2);
    EXPECT_EQ(shape->GetStop(1).color, 0xFF0000FFu);

    auto* wheel = Find<CxSkinColorSelect>(u"wheel");
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->GetDeclaredRect(), CRect(0, 0, 286, 178));
    Pump();
    ui::InputDriver input(machine_);
    input.Click(ui::MouseButton::Left, ScreenPoint(CPoint(88, 90)));
    Pump();
    const std::vector<std::string> reports = Reports(u"PageB");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), "RefreshPage");
    EXPECT_TRUE(reports.back().starts_with("ColorChanged wheel ")) << reports.back();
    EXPECT_TRUE(reports.back().ends_with(" 1")) << reports.back();

    auto* speakers = Find<CPanelVirtualSpeaker>(u"speakers");
    ASSERT_NE(speakers, nullptr);
    ASSERT_NE(speakers->GetItem(100), nullptr);
    EXPECT_NE(speakers->GetItem(100)->GetImage(0), nullptr);
    EXPECT_NE(speakers->GetItem(1)->GetImage(0), nullptr);
    EXPECT_EQ(speakers->GetItem(2)->GetImage(0), nullptr);
}

// A popup menu made by its owner is filled from its own document: the
// items in document order, joined to the menu (which frees them), and the
// menu's own attributes.
TEST_F(MarkupRoadTest, AMenuIsFilledFromItsDocument) {
    OpenDialog();
    ASSERT_TRUE(LoadMain());
    Write("Menu.kvl",
          "<SkinMenu MaxWidth=\"200\" TrackingAlign=\"Top\">"
          "<SkinMenuItem Name=\"TextBox_Copy\"/><SkinMenuItem Name=\"TextBox_Paste\"/>"
          "</SkinMenu>");
    auto menu = std::make_unique<CxSkinMenu>();
    ASSERT_TRUE(menu->CreateWindowFor(dialog_));
    ASSERT_TRUE(controller_->LoadWindow(u"C:\\skin\\Menu.kvl", menu.get(), nullptr));
    ASSERT_EQ(menu->GetItemCount(), 2);
    EXPECT_EQ(menu->GetItem(0)->GetName(), u"TextBox_Copy");
    EXPECT_EQ(menu->GetItem(1)->GetName(), u"TextBox_Paste");
    EXPECT_EQ(menu->GetMaxWidth(), std::optional<int>(200));
    EXPECT_EQ(menu->GetTrackingAlign(), 1);
}

// Skin images are the machine's files: a document naming an image by a host
// path, or by a way out of the machine's root, gets no image even where the
// host has the file.
TEST_F(MarkupRoadTest, SkinImagesComeOnlyFromTheMachinesFiles) {
    OpenDialog();
    ASSERT_TRUE(LoadMain());
    SolidPng("red.png", 4, 4, 0xFFFF0000);
    const std::string host = HostFileOf("red.png").string();
    Write("Images.kvl", "<Canvas><Image Name=\"skin\" Source=\"red.png\"/>"
                        "<Image Name=\"host\" Source=\"" + host + "\"/>"
                        "<Image Name=\"out\" Source=\"C:\\..\\.." + host + "\"/></Canvas>");
    LoadIntoDialog(u"C:\\skin\\Images.kvl", RECT{0, 0, 50, 50});
    ASSERT_NE(Find<CxSkinStatic>(u"skin"), nullptr);
    EXPECT_NE(Find<CxSkinStatic>(u"skin")->GetContentImage(), nullptr);
    for (const char16_t* name : {u"host", u"out"}) {
        ASSERT_NE(Find<CxSkinStatic>(name), nullptr);
        EXPECT_EQ(Find<CxSkinStatic>(name)->GetContentImage(), nullptr);
    }
    EXPECT_TRUE(Logged("failed to load"));
}

struct DamagedCase {
    const char* name;
    const char* file;
    const char* text;
    const char* logged;
    const char* alsoLogged = "";
};

const DamagedCase kDamaged[] = {
    {"document cut short", "MainWindow.kvl", "<Window Name=\"MainWindow\"><Button Name=\"ok\">",
     "Markup reader: Expected end-tag start at offset 44 of C:\\skin\\MainWindow.kvl"},
    {"document with a bad attribute", "MainWindow.kvl", "<Window Name=MainWindow/>",
     "Markup reader: Expected attribute value at offset 13 of C:\\skin\\MainWindow.kvl"},
    {"empty document", "MainWindow.kvl", "", "Markup reader: File is empty at offset 0 of C:\\skin\\MainWindow.kvl"},
    {"design dictionary cut short", "DesignDictResource.kvl", "<ResourceDictionary.MergedDictionaries>",
     "Markup reader: Expected end-tag start at offset 39 of C:\\skin\\DesignDictResource.kvl",
     "Markup: design dictionary C:\\skin\\DesignDictResource.kvl cannot be read; nothing will be built"},
};

TEST_F(MarkupRoadTest, DamagedSkinFilesBuildNothing) {
    for (const DamagedCase& row : kDamaged) {
        SCOPED_TRACE(row.name);
        Write(row.file, row.text);
        OpenDialog();
        EXPECT_FALSE(LoadMain());
        EXPECT_TRUE(Logged(row.logged));
        EXPECT_TRUE(Logged(row.alsoLogged));
        EXPECT_EQ(dialog_->GetRoot()->GetChildCount(), 0);
        EXPECT_EQ(dialog_->GetAttachedHandler(), nullptr);
        EXPECT_TRUE(host_.handlers.empty());
        CloseDialog();
        controller_->Release();
        controller_ = nullptr;
        machine_.Get<kernel::DebugOutput>().Clear();
    }
}

// A style dictionary is optional: a damaged one is left out whole, says
// where it broke, and the window is built without its styles, while the
// dictionaries beside it still serve.
TEST_F(MarkupRoadTest, ADamagedStyleDictionaryIsLeftOutWholeAndSaysWhere) {
    Write("Button.kvl",
          "<ButtonDictionary><Setter Property=\"Height\" Value=\"30\"/>"
          "<Style Key=\"Wide\"><Setter Property=\"Foreground\" Value=\"#FF102030\"/></Style>");
    OpenDialog();
    ASSERT_TRUE(LoadMain());
    EXPECT_TRUE(Logged("Markup reader: Expected start tag at offset 131 of C:\\skin\\Button.kvl"));
    auto* ok = Find<CxSkinButton>(u"ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_NE(ok->GetForeColor(), 0xFF102030u);        // no keyed style from the damaged file
    EXPECT_EQ(ok->GetFontFamily(), u"DejaVu Sans");     // the "Control" dictionary still serves
    EXPECT_EQ(ok->GetDeclaredRect(), CRect(10, 10, 70, 34));
}

// A damaged profile gives its listener the message and no tree, and the
// reader's reason with its offset goes to the log.
TEST_F(MarkupRoadTest, ADamagedProfileGivesNoTreeAndSaysWhere) {
    struct DamagedProfile {
        const char* name;
        const char* text;
        const char* logged;
    };
    const DamagedProfile kProfiles[] = {
        {"cut short", "<Profiles Version=\"1\">\n  <Profile Name=\"a\">\n", "Expected end-tag start at offset 44"},
        {"attribute without quotes", "<Profiles Version=1></Profiles>", "Expected attribute value at offset 18"},
        {"text after a child", "<Profiles><Profile/>tail</Profiles>", "Expected start tag at offset 20"},
        {"empty", "", "File is empty at offset 0"},
    };
    struct Keeper final : IProfileParserListener {
        int trees = 0;
        std::vector<std::u16string> errors;
        IXmlObject* CreateNode(LPCWSTR) override { return new CXmlObject(); }
        void OnDocumentLoaded(IXmlObject* loaded) override {
            ++trees;
            loaded->Release();
        }
        void OnParseError(LPCWSTR message) override { errors.emplace_back(message); }
    };
    for (const DamagedProfile& row : kProfiles) {
        SCOPED_TRACE(row.name);
        Write("damaged.xml", row.text);
        Keeper keeper;
        IProfileParser* parser = CProfileParser::CreateInstance(&keeper);
        EXPECT_EQ(parser->Load(u"C:\\skin\\damaged.xml"), 0);
        parser->Release();
        EXPECT_EQ(keeper.trees, 0);
        EXPECT_EQ(keeper.errors, std::vector<std::u16string>{u"Fail to load profile file( C:\\skin\\damaged.xml )"});
        EXPECT_TRUE(Logged("Profile reader: " + std::string(row.logged) + " of C:\\skin\\damaged.xml"));
        machine_.Get<kernel::DebugOutput>().Clear();
    }
}

TEST_F(MarkupRoadTest, ADamagedLanguageFileGivesNoTextsAndSaysWhere) {
    Write("broken.xaml", "<ResourceDictionary><sys:String x:Key=\"ml_ok\">OK</sys:Str></ResourceDictionary>");
    LanguageFile language;
    EXPECT_FALSE(language.Load(u"C:\\skin\\broken.xaml"));
    EXPECT_TRUE(language.entries.empty());
    EXPECT_TRUE(Logged("Profile reader: Unmatched closing tag at offset 57 of C:\\skin\\broken.xaml"));
}

// Attributes at every level and text that must be escaped, read back and
// written again byte for byte.
TEST_F(MarkupRoadTest, AProfileRoundTripsByteForByte) {
    const std::string profile =
        "<Profiles Version=\"1\">\n"
        "  <Profile Name=\"Game &amp; Chat\" Device=\"&quot;Headset&quot;\">\n"
        "    <Property Name=\"Enable_EQ_LFX\" Type=\"0\">1</Property>\n"
        "    <Property Name=\"Label\" Type=\"3\">a &lt;b&gt; &apos;c&apos;</Property>\n"
        "    <Empty Key=\"x\" />\n"
        "  </Profile>\n"
        "</Profiles>\n";
    Write("profile.xml", profile);
    struct Keeper final : IProfileParserListener {
        IXmlObject* root = nullptr;
        IXmlObject* CreateNode(LPCWSTR) override { return new CXmlObject(); }
        void OnDocumentLoaded(IXmlObject* loaded) override { root = loaded; }
        void OnParseError(LPCWSTR) override {}
    } keeper;
    IProfileParser* parser = CProfileParser::CreateInstance(&keeper);
    ASSERT_EQ(parser->Load(u"C:\\skin\\profile.xml"), 1);
    ASSERT_EQ(parser->Save(u"C:\\skin\\again.xml", keeper.root), 1);
    parser->Release();
    keeper.root->Release();
    std::ifstream again(HostFileOf("again.xml"), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, profile);
}

}  // namespace
