// The lighting page over the real driver instance and the lighting
// library's stand-in: what each effect sends and which controls it leaves
// usable, the lighting switched off and on again, typed colour values,
// swatches, the eyedropper and the speed slider, the saved section of
// setting.ini, a device without lighting, and the state the handler holds
// before its first refresh.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "panel/device/led_cycle_tables.h"
#include "panel/panels/color_picker_handler.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/skin_color_select.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/outside/kvhid/kvhid_exports.h"
#include "tests/fakes/effect_page_fixture.h"
#include "tests/platform/outside/stand_ins.h"

namespace {

// Drives the lighting page by clicks on its controls and by direct calls of its handler, and reads
// the outcome from the library's call log, the controls and setting.ini. Start fixes the order:
// saved settings first, then the device, then the library for its test hooks, then the page, and
// last an empty log. Tests clear the log again before a step whose calls they compare, because
// selecting an effect already sends. Colours are held with red in the lowest byte, so 0xD96604
// appears in the log as 4/102/217.
constexpr const char16_t* kLightingKvhidPath = u"C:\\Program Files\\Orvanta\\Driver\\KVHID\\KVHID_X64.dll";

// The digit after "lighting" is the one thing that varies, so a device without lighting differs
// from the usual one in nothing else.
std::string LightingModel(bool lighting) {
    std::string model = "orvanta-headset-model 1\ndevice F1A0 0220\nlighting ";
    model += lighting ? "1" : "0";
    model +=
        "\nendpoint 1 7 0 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_00\"\nname \"Headphones\"\n"
        "features 0,0,0,0,0,0,0\nformat 2 16 48000\n";
    return model;
}

// Every control the handler looks up, laid out so that a click reaches each.
std::string LightingPageMarkup() {
    // The order of the items is the effect index used throughout: Steady 0, Breathing 1, Cycle 2,
    // Flash 3. The slider runs from 10 to 100 and its value is the interval in milliseconds.
    std::string markup =
        "<CheckBox Name=\"BtnEnableLED\" Left=\"0\" Top=\"0\" Width=\"40\" Height=\"20\"/>"
        "<ComboBox Name=\"ComboBoxLightMode\" Left=\"50\" Top=\"0\" Width=\"120\" Height=\"20\">"
        "<ComboBoxItem Content=\"Steady\"/><ComboBoxItem Content=\"Breathing\"/>"
        "<ComboBoxItem Content=\"Cycle\"/><ComboBoxItem Content=\"Flash\"/></ComboBox>"
        "<Slider Name=\"SldSpeed\" Left=\"180\" Top=\"0\" Width=\"100\" Height=\"20\" Orientation=\"Horizontal\" "
        "Minimum=\"10\" Maximum=\"100\"/>"
        "<ColorSelect Name=\"ColorPicker\" Left=\"0\" Top=\"30\" Width=\"286\" Height=\"178\"/>"
        "<TextBlock Name=\"BtnPickColor\" Left=\"300\" Top=\"30\" Width=\"20\" Height=\"20\" Text=\"p\" "
        "PickColorControl=\"True\"/>";
    // Swatches are 24 wide and 30 apart, so they do not overlap: Color01 starts at 330 and Color07
    // at 510.
    for (int swatch = 1; swatch <= 7; ++swatch)
        markup += "<Button Name=\"Color0" + std::to_string(swatch) + "\" Left=\"" + std::to_string(300 + swatch * 30) +
                  "\" Top=\"60\" Width=\"24\" Height=\"20\"/>";
    const char* boxes[] = {"EditRGB_R", "EditRGB_G", "EditRGB_B"};
    for (int box = 0; box < 3; ++box)
        markup += std::string("<TextBox Name=\"") + boxes[box] + "\" Left=\"" + std::to_string(300 + box * 60) +
                  "\" Top=\"100\" Width=\"50\" Height=\"20\"/>";
    return markup;
}

std::string LightingControlName(const char16_t* name) { return shell_test::Narrow(name); }

// Two of the seven swatches stand for the row; the other entries are the remaining controls that
// set a colour.
constexpr const char16_t* kColourControls[] = {u"ColorPicker", u"BtnPickColor", u"Color01", u"Color05",
                                               u"EditRGB_R",   u"EditRGB_G",    u"EditRGB_B"};

class ColorPickerPageTest : public effect_test::EffectPageFixture {
protected:
    // The base takes down page and device first, while this reference still keeps the library
    // loaded. kvhid_ is null when Start gave up before loading it.
    void TearDown() override {
        EffectPageFixture::TearDown();
        if (kvhid_ != nullptr) FreeLibrary(kvhid_);
        kvhid_ = nullptr;
    }

    // Starts the device (after `settings` is written as setting.ini when
    // given) and opens the page; the lighting log starts empty.
    CColorPickerHandler* Start(bool lighting = true, const std::string& settings = {}) {
        if (!settings.empty()) {
            std::filesystem::create_directories(SettingsFile().parent_path());
            std::ofstream(SettingsFile(), std::ios::binary) << settings;
        }
        // The settings have to be on disk by now, because the state of record is taken from them
        // before the page is shown.
        if (StartDevice(LightingModel(lighting)) == nullptr) return nullptr;
        // Loading a library that is already in the process gives the same module and counts one
        // more reference. The hooks therefore look into the log that the driver's calls fill, and
        // TearDown has to give the reference back.
        kvhid_ = LoadLibraryW(kLightingKvhidPath);
        auto* page = dynamic_cast<CColorPickerHandler*>(OpenPage("PanelColorPicker", LightingPageMarkup()));
        // Opening the page refreshes it, and a lit record is sent to the device at once; those
        // calls are not part of a test.
        ClearLighting();
        return page;
    }
    std::filesystem::path SettingsFile() const { return folder_ / "C" / "ProgramData" / "Orvanta" / "setting.ini"; }
    // The file as text; the profile functions write it in UTF-16 with its
    // byte-order mark, and every character here is ASCII.
    std::string SettingsText() const {
        std::ifstream file(SettingsFile(), std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        const std::string raw = bytes.str();
        // Without the mark the file is still the plain bytes a test wrote, and goes back
        // unchanged. Otherwise the loop below takes the low byte of each two-byte unit, starting
        // behind the mark.
        if (raw.size() < 2 || raw.compare(0, 2, "\xFF\xFE") != 0) return raw;
        std::string text;
        for (size_t at = 2; at + 1 < raw.size(); at += 2) text.push_back(raw[at]);
        return text;
    }
    // The lighting library's calls since the last clear, "Export(detail)=result".
    std::vector<std::string> Lighting() {
        // The first call, without a buffer, asks for the size and the second fills the text. Going
        // through c_str() afterwards cuts the text at its first zero character, so nothing behind
        // it gets into the last line.
        auto copy = outside::testing::Hook<PFN_KvhidTestCallLog>(kvhid_, "KvhidTestCallLog");
        std::string text(copy(nullptr, 0), '\0');
        copy(text.data(), static_cast<ULONG>(text.size()));
        std::vector<std::string> lines;
        std::istringstream stream(text.c_str());
        for (std::string line; std::getline(stream, line);) lines.push_back(line);
        return lines;
    }
    void ClearLighting() { outside::testing::Hook<PFN_KvhidTestClearLog>(kvhid_, "KvhidTestClearLog")(); }
    KvhidLedState Device() {
        KvhidLedState state{};
        outside::testing::Hook<PFN_KvhidTestLedState>(kvhid_, "KvhidTestLedState")(&state);
        return state;
    }
    bool Enabled(const char16_t* name) const { return Control(name) != nullptr && Control(name)->GetEnabledFlag() != FALSE; }
    bool Checked(const char16_t* name) const {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    std::u16string BoxText(const char16_t* name) const {
        auto* box = dynamic_cast<IxSkinTextBox*>(Control(name));
        return box != nullptr ? box->GetText() : u"?";
    }
    // Changes the box alone; the handler hears of it when the test calls Enter.
    void Type(const char16_t* name, const char16_t* text) {
        if (auto* box = dynamic_cast<IxSkinTextBox*>(Control(name))) box->SetText(text, FALSE);
    }

    HMODULE kvhid_ = nullptr;
};

// One colour lit as a single colour: what reaches the library.
std::vector<std::string> LitSingleColour(int mode, int interval, const std::string& rgb) {
    // The order is part of what is checked: status 2 comes before the new configuration and
    // colours, status 1 after them. The mode is the library's number, not the page's effect index:
    // effect 1 at 40 ms expects "SetLEDConfiguration(2,128,40)=0". The colour is the first of the
    // 128 table entries.
    return {"SetLEDStatus(2)=0", "GetLEDSupport(1)=0",
            "SetLEDConfiguration(" + std::to_string(mode) + ",128," + std::to_string(interval) + ")=0",
            "SetLEDColorArray(128," + rgb + ")=0", "SetLEDStatus(1)=0"};
}

TEST_F(ColorPickerPageTest, EachEffectSendsItsModeIntervalAndColoursAndLeavesItsControls) {
    // The saved tables are hexadecimal and may be shorter than 128 entries: 04, 66 and d9 are read
    // as 4, 102 and 217.
    CColorPickerHandler* page = Start(true, "[LED_Configuration]\r\nLED_Status=1\r\nLED_Mode=0\r\nLED_Millisecond=40\r\n"
                                            "LED_TableRed=04\r\nLED_TableGreen=66\r\nLED_TableBlue=d9\r\n");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetName(), u"ColorPickerHandler");
    // The interval of 40 goes out for effects 1 and 2, the ones that leave the speed slider
    // usable; the others send 0. Effect 2 brings its own colours, starting with 200/10/0, and so
    // disables the colour controls. Effect 3 after it sends 4/102/217 again, because the page has
    // kept the chosen colour.
    const struct {
        int effect;
        std::vector<std::string> sent;
        bool speedEnabled, colourEnabled;
    } rows[] = {
        {0, LitSingleColour(0, 0, "4/102/217"), false, true},
        {1, LitSingleColour(2, 40, "4/102/217"), true, true},
        {2, LitSingleColour(1, 40, "200/10/0"), true, false},
        {3, LitSingleColour(3, 0, "4/102/217"), false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.effect);
        page->SelectionChanged(u"ComboBoxLightMode", row.effect);
        EXPECT_EQ(Lighting(), row.sent);
        EXPECT_EQ(Enabled(u"SldSpeed"), row.speedEnabled);
        for (const char16_t* name : kColourControls) EXPECT_EQ(Enabled(name), row.colourEnabled) << LightingControlName(name);
        EXPECT_TRUE(Enabled(u"ComboBoxLightMode"));
        // The cycle leaves the page's colour alone: it shows the chosen one.
        EXPECT_EQ(page->Colour(), 0xD96604u);
        ClearLighting();
    }
    // The cycle's first colour is the record's colour from the next refresh on.
    page->SelectionChanged(u"ComboBoxLightMode", 2);
    // The refresh reads the record, which now holds the cycle's table, so the chosen colour is
    // replaced by 0x000AC8, that is red 200 and green 10. Going back to effect 0 then lights this
    // colour and not 4/102/217.
    page->RefreshPage();
    EXPECT_EQ(page->Colour(), 0x000AC8u);
    EXPECT_EQ(BoxText(u"EditRGB_R"), u"200");
    ClearLighting();
    page->SelectionChanged(u"ComboBoxLightMode", 0);
    EXPECT_EQ(Lighting(), LitSingleColour(0, 0, "200/10/0"));
}

TEST_F(ColorPickerPageTest, OffSendsADarkLitConfigurationSavesNothingAndOnBringsTheEffectBack) {
    CColorPickerHandler* page = Start();
    ASSERT_NE(page, nullptr);
    page->SelectionChanged(u"ComboBoxLightMode", 1);
    page->ValueChanged(u"SldSpeed", 70.0f, TRUE);
    const std::string saved = SettingsText();
    ClearLighting();

    ASSERT_TRUE(ClickControl(u"BtnEnableLED"));
    EXPECT_FALSE(page->LightingOn());
    // Dark is made with colour 0/0/0 in mode 0, and the sequence still ends in status 1. Status 1
    // therefore does not tell a lit device from one switched off here. The support query of the
    // lit sequence is missing.
    EXPECT_EQ(Lighting(), (std::vector<std::string>{"SetLEDStatus(2)=0", "SetLEDConfiguration(0,128,0)=0",
                                                    "SetLEDColorArray(128,0/0/0)=0", "SetLEDStatus(1)=0"}));
    EXPECT_EQ(SettingsText(), saved);
    EXPECT_TRUE(Enabled(u"BtnEnableLED"));
    for (const char16_t* name : {u"ComboBoxLightMode", u"SldSpeed", u"ColorPicker", u"BtnPickColor", u"Color01",
                                 u"Color07", u"EditRGB_R", u"EditRGB_G", u"EditRGB_B"})
        EXPECT_FALSE(Enabled(name)) << LightingControlName(name);

    // The record keeps the lit effect and its speed: a page shown again
    // (a refresh reads the record) and switched on brings them back.
    page->RefreshPage();
    EXPECT_FALSE(page->LightingOn());
    EXPECT_EQ(page->EffectIndex(), 1);
    EXPECT_EQ(page->SpeedMs(), 70);
    ClearLighting();
    ASSERT_TRUE(ClickControl(u"BtnEnableLED"));
    // Mode 2 and 70 ms come from the record, and the colour is the blue that holds without saved
    // settings.
    EXPECT_EQ(Lighting(), LitSingleColour(2, 70, "0/0/255"));
    EXPECT_EQ(Device().status, 1);
    EXPECT_EQ(Device().mode, 2);
}

TEST_F(ColorPickerPageTest, TypedValuesSendAndShowTheLowEightBitsOfEachBox) {
    CColorPickerHandler* page = Start();
    ASSERT_NE(page, nullptr);
    page->SelectionChanged(u"ComboBoxLightMode", 0);
    // The rows build on each other, starting from blue: a value typed in one row is still expected
    // in the next. 300 is 256 + 44 and leaves 44; -1 has its low eight bits set and gives 255
    // without spilling into blue; -256 has them clear and gives 0. For the last row 255 is the low
    // byte of 2147483647.
    const struct {
        const char* name;
        const char16_t* box;
        const char16_t* typed;
        const char16_t *red, *green, *blue;
        const char* sent;
    } rows[] = {
        {"300 red sends and shows 44", u"EditRGB_R", u"300", u"44", u"0", u"255", "44/0/255"},
        {"an empty box is 0", u"EditRGB_R", u"", u"0", u"0", u"255", "0/0/255"},
        {"-1 green keeps blue", u"EditRGB_G", u"-1", u"0", u"255", u"255", "0/255/255"},
        {"-256 blue is 0", u"EditRGB_B", u"-256", u"0", u"255", u"0", "0/255/0"},
        {"leading digits only", u"EditRGB_R", u" 12x7", u"12", u"255", u"0", "12/255/0"},
        {"no digits", u"EditRGB_G", u"abc", u"12", u"0", u"0", "12/0/0"},
        {"beyond 32 bits saturates", u"EditRGB_B", u"99999999999", u"12", u"0", u"255", "12/0/255"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ClearLighting();
        Type(row.box, row.typed);
        // The box still holds the raw text at this point. Enter writes the reduced value back, so
        // "300" turns into "44" in the box as well as on the device.
        EXPECT_TRUE(page->Enter(row.box, row.typed));
        EXPECT_EQ(BoxText(u"EditRGB_R"), row.red);
        EXPECT_EQ(BoxText(u"EditRGB_G"), row.green);
        EXPECT_EQ(BoxText(u"EditRGB_B"), row.blue);
        EXPECT_EQ(Lighting(), LitSingleColour(0, 0, row.sent));
        auto* wheel = dynamic_cast<CxSkinColorSelect*>(Control(u"ColorPicker"));
        ASSERT_NE(wheel, nullptr);
        EXPECT_EQ(wheel->GetColor(), page->Colour());
    }
    EXPECT_FALSE(page->Enter(u"SomeOtherBox", u"5"));
}

TEST_F(ColorPickerPageTest, ASwatchIsTickedWhenTheColourIsItsOwnAndSendsIt) {
    CColorPickerHandler* page = Start();
    ASSERT_NE(page, nullptr);
    page->SelectionChanged(u"ComboBoxLightMode", 3);
    ClearLighting();
    ASSERT_TRUE(ClickControl(u"Color05"));
    EXPECT_EQ(Lighting(), LitSingleColour(3, 0, "4/102/217"));
    const std::pair<const char16_t*, bool> ticks[] = {{u"Color01", false}, {u"Color04", false}, {u"Color05", true},
                                                      {u"Color06", false}};
    for (const auto& [swatch, ticked] : ticks) EXPECT_EQ(Checked(swatch), ticked) << LightingControlName(swatch);
    EXPECT_EQ(BoxText(u"EditRGB_B"), u"217");
    // Bits above blue are not part of a colour.
    page->ColorChanged(u"ColorPicker", 0xFF000000u | 0xE83BFD, FALSE);
    // The index counts from 0, so 6 is Color07. The colour arrived with its top byte set and still
    // matches, as that byte is dropped before comparing.
    EXPECT_TRUE(page->IsSwatchSelected(6));
    EXPECT_TRUE(Checked(u"Color07"));
    // Indices on either side of the seven swatches answer false.
    EXPECT_FALSE(page->IsSwatchSelected(7));
    EXPECT_FALSE(page->IsSwatchSelected(-1));
}

TEST_F(ColorPickerPageTest, TheWheelEyedropperAndSpeedSendOnlyAtTheirRelease) {
    CColorPickerHandler* page = Start();
    ASSERT_NE(page, nullptr);
    page->SelectionChanged(u"ComboBoxLightMode", 1);
    ClearLighting();
    // The order of the rows matters, as they act on one page. 0x102030 is sent as 48/32/16, lowest
    // byte first. The pick reported under another control's name must not stick: the eyedropper's
    // release, which brings no colour of its own, sends the 12/11/10 picked before it. 37.9 is cut
    // to 37, not rounded.
    const struct {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> sent;
    } rows[] = {
        {"wheel dragged", [&] { page->ColorChanged(u"ColorPicker", 0x102030, FALSE); }, {}},
        {"wheel released", [&] { page->ColorChanged(u"ColorPicker", 0x102030, TRUE); }, LitSingleColour(2, 50, "48/32/16")},
        {"eyedropper dragged", [&] { page->ColorPicked(u"BtnPickColor", 0x0A0B0C); }, {}},
        {"another control's pick", [&] { page->ColorPicked(u"ColorPicker", 0x111111); }, {}},
        {"eyedropper released", [&] { page->PickEnded(u"BtnPickColor", 0); }, LitSingleColour(2, 50, "12/11/10")},
        {"speed dragged", [&] { page->ValueChanged(u"SldSpeed", 80.0f, FALSE); }, {}},
        {"speed released", [&] { page->ValueChanged(u"SldSpeed", 37.9f, TRUE); }, LitSingleColour(2, 37, "12/11/10")},
        {"another slider", [&] { page->ValueChanged(u"Other", 20.0f, TRUE); }, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        EXPECT_EQ(Lighting(), row.sent);
        ClearLighting();
    }
    // The eyedropper's preview reached the boxes and the wheel.
    EXPECT_EQ(BoxText(u"EditRGB_R"), u"12");
    auto* wheel = dynamic_cast<CxSkinColorSelect*>(Control(u"ColorPicker"));
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->GetColor(), 0x0A0B0Cu);
    // The colour cycle ignores the wheel's colour: its release sends nothing.
    page->SelectionChanged(u"ComboBoxLightMode", 2);
    // Selecting the cycle has itself sent a sequence, which would hide that the release sends
    // nothing.
    ClearLighting();
    page->ColorChanged(u"ColorPicker", 0x405060, TRUE);
    EXPECT_EQ(Lighting(), std::vector<std::string>{});
}

TEST_F(ColorPickerPageTest, ALitChangeIsSavedAtOnceAsTheSectionOfRecord) {
    CColorPickerHandler* page = Start();
    ASSERT_NE(page, nullptr);
    page->SelectionChanged(u"ComboBoxLightMode", 0);
    ASSERT_TRUE(ClickControl(u"Color05"));
    // Two hexadecimal digits for each of the 128 entries. The colour sits in the first entry, and
    // the loop adds the other 127 as 00.
    std::string red = "04", green = "66", blue = "d9";
    for (int entry = 1; entry < 128; ++entry) red += "00", green += "00", blue += "00";
    // The interval is saved as 50 although effect 0 sends 0 to the device, so the speed survives a
    // time under an effect that does not use it. Key names and their order are compared as they
    // stand.
    const std::string section = "[LED_Configuration]\r\nLED_Status=1\r\nLED_Mode=0\r\nLED_ArrarySize=128\r\n"
                                "LED_Millisecond=50\r\nLED_TableRed=" + red + "\r\nLED_TableGreen=" + green +
                                "\r\nLED_TableBlue=" + blue + "\r\n";
    EXPECT_EQ(SettingsText(), section);
}

TEST_F(ColorPickerPageTest, WithoutLightingASwitchOnStaysOffAndNothingIsSaved) {
    CColorPickerHandler* page = Start(false);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
    // The first refresh found the record lit; its send left status 2, which
    // the next refresh shows.
    EXPECT_TRUE(page->LightingOn());
    page->RefreshPage();
    EXPECT_FALSE(page->LightingOn());
    ClearLighting();
    ASSERT_TRUE(ClickControl(u"BtnEnableLED"));
    EXPECT_TRUE(page->LightingOn());
    // The first call is refused with 4 and the support query answers 0, and there the sequence
    // stops: no configuration, no colours and no closing status 1. The handler still says it is on
    // until the next refresh reads the status.
    EXPECT_EQ(Lighting(), (std::vector<std::string>{"SetLEDStatus(2)=4", "GetLEDSupport(0)=0"}));
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
    page->RefreshPage();
    EXPECT_FALSE(page->LightingOn());
}

// A handler made while the page's controls are still being built is asked
// by its listeners before any refresh: it holds the state of record, which
// without saved settings is lit, the colour cycle at 50 ms and blue.
TEST_F(ColorPickerPageTest, TheStateOfRecordFillsTheHandlerAtConstruction) {
    ASSERT_NE(StartDevice(LightingModel(true)), nullptr);
    kvhid_ = LoadLibraryW(kLightingKvhidPath);
    // This handler has no page and no controls, so its answers come from construction alone, and
    // SelectionChanged below has to send without finding a control. The device must be started
    // before it is made.
    CColorPickerHandler handler;
    EXPECT_TRUE(handler.LightingOn());
    EXPECT_EQ(handler.EffectIndex(), 2);
    EXPECT_EQ(handler.SpeedMs(), 50);
    // Blue, with red in the lowest byte. The effect is the cycle, yet the colour is not the
    // cycle's first entry.
    EXPECT_EQ(handler.Colour(), 0xFF0000u);
    ClearLighting();
    handler.SelectionChanged(u"ComboBoxLightMode", 1);
    EXPECT_EQ(Lighting(), LitSingleColour(2, 50, "0/0/255"));
}

TEST(LightingEffectTable, ModesAndIndicesMapBothWays) {
    // Effects 1 and 2 trade places with modes 2 and 1, so passing an index on as a mode would swap
    // breathing and cycle.
    const std::pair<int, LONG> rows[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}};
    for (const auto& [effect, mode] : rows) {
        EXPECT_EQ(LedModeOfEffect(effect), mode);
        EXPECT_EQ(LedEffectOfMode(mode), effect);
    }
    // A mode outside the table falls back to effect 0.
    EXPECT_EQ(LedEffectOfMode(7), 0);
}

TEST(LightingCycleTables, HoldTheRampsWithoutTheFallingHundredTen) {
    const LedColourTables& cycle = LedCycleTables();
    // red: 0-20 200, 21-38 falling, 39-79 0, 80-98 rising, 99-127 200.
    EXPECT_EQ(cycle.red[20], 200);
    // From 190 the ramp falls by 10 an entry to 120 at 28, then skips 110 and goes on from 100 to
    // 10 at 38. The gap is why 18 entries are enough; the rising ramp from 80 to 98 needs 19 for
    // the same range.
    EXPECT_EQ(cycle.red[21], 190);
    EXPECT_EQ(cycle.red[28], 120);
    EXPECT_EQ(cycle.red[29], 100);
    EXPECT_EQ(cycle.red[38], 10);
    EXPECT_EQ(cycle.red[39], 0);
    EXPECT_EQ(cycle.red[80], 10);
    EXPECT_EQ(cycle.red[98], 190);
    EXPECT_EQ(cycle.red[99], 200);
    EXPECT_EQ(cycle.green[0], 10);
    EXPECT_EQ(cycle.green[19], 200);
    EXPECT_EQ(cycle.green[61], 190);
    EXPECT_EQ(cycle.green[79], 0);
    EXPECT_EQ(cycle.blue[39], 0);
    EXPECT_EQ(cycle.blue[40], 10);
    EXPECT_EQ(cycle.blue[100], 200);
    EXPECT_EQ(cycle.blue[118], 10);
    EXPECT_EQ(cycle.blue[119], 0);
    // The three falling ramps, 18 steps each: none stops at 110.
    const std::pair<const std::array<BYTE, kLedTableSize>*, int> falling[] = {
        {&cycle.red, 21}, {&cycle.green, 61}, {&cycle.blue, 101}};
    // Seven entries after its start a falling ramp is at 120, and the next one is 100. The loop
    // then looks through the 18 entries of the ramp, not the whole table, since a rising ramp does
    // pass through 110.
    for (const auto& [table, first] : falling) {
        EXPECT_EQ((*table)[static_cast<size_t>(first) + 7], 120);
        EXPECT_EQ((*table)[static_cast<size_t>(first) + 8], 100);
        for (int step = 0; step < 18; ++step) EXPECT_NE((*table)[static_cast<size_t>(first + step)], 110);
    }
}

}  // namespace
