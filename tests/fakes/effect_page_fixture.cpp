/*
 * Opens one effect page of the panel at a time and records what its handler posts, reports and
 * writes to the device library. EffectMarkup generates a page's controls, PageHost writes them to
 * a skin file and creates the dialog, and EffectPageFixture adds the device instance, input and
 * the library's test hooks. Library events cross from its thread through a posted message to a
 * hidden window, then join the same log as the dialog's messages. StartDevice comes before
 * OpenPage when a page needs a device, and TearDown takes things apart in a fixed order.
 */
#include "tests/fakes/effect_page_fixture.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include "panel/markup/profile_control.h"
#include "panel/shell/dialog_templates.h"
#include "panel/shell/main_window_messages.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_object.h"
#include "platform/base/text_conversion.h"
#include "platform/ui/window_api.h"
#include "tests/platform/outside/stand_ins.h"

namespace effect_test {

namespace {

// Where the panel's program folder (shell_test::TestShellApp) lies on drive C.
constexpr const char* kEffectProgramFolder = "Program Files/Orvanta/";
constexpr const char16_t* kEffectConforaPath = u"C:\\Program Files\\Orvanta\\Driver\\x64\\vista\\Confora.dll";
// What the library's callback posts to the fixture's event window.
constexpr UINT kEffectFixtureDeviceEvent = WM_APP + 34;

// The main window's private messages, which the host records.
bool IsMainWindowMessage(UINT message) { return message >= kMsgRepost && message <= kMsgAppBar; }

// A page's markup, control by control, laid out on a grid so that input can
// reach each one.
class EffectMarkup {
public:
    // Names and captions go into the markup as they are, without escaping, so they must not
    // contain quotes, ampersands or angle brackets.
    EffectMarkup& Button(const char* name, const char* text = nullptr) {
        return Add("Button", name, text != nullptr ? std::string(" Text=\"") + text + "\"" : std::string());
    }
    EffectMarkup& Check(const char* name) { return Add("CheckBox", name, ""); }
    EffectMarkup& Radio(const char* name, const char* group) {
        return Add("RadioButton", name, std::string(" GroupName=\"") + group + "\"");
    }
    EffectMarkup& Slider(const char* name, int minimum, int maximum) {
        return Add("Slider", name,
                   " Orientation=\"Horizontal\" Minimum=\"" + std::to_string(minimum) + "\" Maximum=\"" +
                       std::to_string(maximum) + "\"",
                   100);
    }
    EffectMarkup& Label(const char* name) { return Add("TextBlock", name, " Text=\"t\""); }
    EffectMarkup& Picture(const char* name) { return Add("Image", name, ""); }
    EffectMarkup& Combo(const char* name) {
        Add("ComboBox", name, "", 60, "<ComboBoxItem Content=\"Small\"/><ComboBoxItem Content=\"Large\"/>");
        return *this;
    }
    EffectMarkup& Box(const char* name) { return Add("TextBox", name, "", 100); }
    // Controls up to End go into a canvas of this name, `rows` grid rows high.
    EffectMarkup& Canvas(const char* name, int rows) {
        // The canvas starts on a row of its own. Positions inside it count from its own corner, so
        // the cursor is reset and the outer top put aside. There is one slot for that outer top,
        // so canvases cannot be nested.
        NextRow();
        text_ += std::string("<Canvas Name=\"") + name + "\" Left=\"0\" Top=\"" + std::to_string(top_) +
                 "\" Width=\"580\" Height=\"" + std::to_string(rows * kRow) + "\">";
        outerTop_ = top_;
        top_ = 0;
        left_ = 0;
        return *this;
    }
    // `rows` must equal the number given to Canvas, since it alone moves the cursor past it. A
    // two-row canvas at top 0 is 52 high, and the next control lands at top 52 however many rows
    // the content filled.
    EffectMarkup& End(int rows) {
        text_ += "</Canvas>";
        top_ = outerTop_ + rows * kRow;
        left_ = 0;
        return *this;
    }
    // The gate's warning, hidden until a handler shows it.
    EffectMarkup& Warning() {
        // The cursor is not moved past the warning, so a control added after it would overlap it.
        // The page builders therefore add it last.
        NextRow();
        text_ += "<Canvas Name=\"WarningContent\" Left=\"0\" Top=\"" + std::to_string(top_) +
                 "\" Width=\"100\" Height=\"20\" Visibility=\"Hidden\"/>";
        return *this;
    }
    std::string Text() const { return text_; }

private:
    // Controls are 20 high, which leaves 6 between rows, the same as the gap between columns.
    static constexpr int kRow = 26;
    // Places a control at the cursor and wraps when it would pass the 580 width. With the default
    // width each step is 46: the twelfth control starts at 506 and ends at 546, and the thirteenth
    // would end at 592, so it opens a new row. A control without children is written as a
    // self-closing element.
    EffectMarkup& Add(const char* kind, const char* name, const std::string& extra, int width = 40,
                      const char* children = nullptr) {
        if (left_ + width > 580) NextRow();
        text_ += std::string("<") + kind + " Name=\"" + name + "\" Left=\"" + std::to_string(left_) + "\" Top=\"" +
                 std::to_string(top_) + "\" Width=\"" + std::to_string(width) + "\" Height=\"20\"" + extra;
        text_ += children != nullptr ? std::string(">") + children + "</" + kind + ">" : std::string("/>");
        left_ += width + 6;
        return *this;
    }
    // Does nothing at the start of a row, so calling it twice leaves no empty row.
    void NextRow() {
        if (left_ == 0) return;
        top_ += kRow;
        left_ = 0;
    }
    std::string text_;
    int left_ = 0;
    int top_ = 0;
    int outerTop_ = 0;
};

// This and the two helpers below return the markup they were given, so a call can be continued
// with further controls or End.
EffectMarkup& AddEffectButtons(EffectMarkup& markup, std::initializer_list<const char*> names) {
    for (const char* name : names) markup.Button(name);
    return markup;
}
EffectMarkup& AddEffectLabels(EffectMarkup& markup, std::initializer_list<const char*> names) {
    for (const char* name : names) markup.Label(name);
    return markup;
}
EffectMarkup& AddEffectPictures(EffectMarkup& markup, std::initializer_list<const char*> names) {
    for (const char* name : names) markup.Picture(name);
    return markup;
}

// Despite their names, the surround pages add these as buttons, so that a test can click a
// speaker.
constexpr std::initializer_list<const char*> kEffectSpeakerImages = {"ImgLF", "ImgRF", "ImgLB", "ImgRB",
                                                                     "ImgCenter", "ImgWoofer", "ImgLS", "ImgRS"};

// The enable button takes the first 46 units, and five sliders of 100 with gaps of 6 end at 570,
// so the ten bands fill the first row and run on into the second. Control names have to match what
// the page's handler looks up, odd spellings included.
std::string EqualiserPageMarkup() {
    EffectMarkup markup;
    markup.Button("BtnEnableEQ");
    for (const char* band : {"Hz30", "Hz60", "Hz120", "Hz250", "Hz500", "Hz1K", "Hz2K", "Hz4K", "Hz8K", "Hz16K"})
        markup.Slider(band, -20, 20);
    const std::pair<const char*, const char*> presets[] = {
        {"BtnDance", "Dance"},   {"BtnRap", "Rap"},       {"BtnMetal", "Metal"},   {"BtnJazz", "Jazz"},
        {"BtnSoftRock", "Soft rock"}, {"BtnRock", "Rock"}, {"BtnLive", "Live"},   {"BtnTreble", "Treble"},
        {"BtnBass", "Bass"},     {"BtnClassic", "Classic"}, {"BtnVocal", "Vocal"}, {"BtnDefault", "Default"},
        {"BtnUserDefine", "User"}};
    for (const auto& [button, caption] : presets) markup.Button(button, caption);
    AddEffectLabels(markup, {"Text30", "Text60", "Text120", "Text250", "Text500", "Text1K", "Text2K", "Text4K", "Text8K",
                    "Text16K", "Text+20", "Text-20", "Text0", "TextDB1", "TextDB2", "TextDB3"});
    AddEffectButtons(markup, {"BtnSave", "BtnDelete"}).Box("EQProfileName").Combo("EQProfileList").Picture("EQ_Logo");
    return markup.Text();
}

std::string KaraokePageMarkup() {
    EffectMarkup markup;
    AddEffectButtons(markup, {"BtnEnableKeyShifting", "BtnEnableVocalCanellation", "BtnKSReset", "BtnVCReset"});
    markup.Slider("KeyShifting", -12, 12).Slider("VocalCanellation", 0, 100);
    AddEffectLabels(markup, {"KeyShiftValue", "VocalCancelValue", "Tick1", "Tick2", "Tick3", "Tick4", "Tick5", "Tick6", "Tick7",
                    "Tick8", "Tick9", "Tick10", "Low", "High", "Voice", "NoVoice"});
    return markup.Picture("Cantrix_Logo").Text();
}

// Two canvases, one below the other, each two rows high. The four voices share one group name,
// which joins them as one choice.
std::string MicKaraokePageMarkup() {
    EffectMarkup markup;
    markup.Canvas("CanvasMicEcho", 2).Button("BtnEnableMircophoneEffects").Slider("EchoLevel", 0, 10).Button("BtnMEReset");
    AddEffectLabels(markup, {"Tick", "Low", "Defaul", "High"}).End(2);
    markup.Canvas("CanvasMimicra", 2).Button("BtnEnableMimicra");
    for (const char* voice : {"BtnMonster", "BtnCartoon", "BtnMan", "BtnWoman"}) markup.Radio(voice, "Voices");
    markup.End(2);
    return AddEffectPictures(markup, {"MicEcho_Logo", "Mimicra_Logo"}).Text();
}

std::string TonePageMarkup() { return EffectMarkup().Slider("BassLevel", -12, 12).Slider("TrebleLevel", -12, 12).Text(); }

std::string LowdriftPageMarkup() {
    EffectMarkup markup;
    markup.Canvas("MainContent", 8).Button("BtnEnableLowdrift").Slider("CutFrequency", 40, 200).Slider("BassLevel", -12, 12);
    for (const char* image : {"FrontL", "Center", "FrontR", "SideLS", "SideRS", "BackLB", "BackRB"}) {
        markup.Picture(image);
        // The joined name is a temporary that lives until the end of this statement; that is
        // enough, because Add copies the text into the markup.
        markup.Picture((std::string(image) + "_LARGE").c_str());
    }
    markup.Picture("ImgWoofer");
    for (const char* combo : {"FrontLR", "CenterCombox", "SideLR", "BackLR"}) markup.Combo(combo);
    AddEffectLabels(markup, {"ComboxTitle_C", "ComboxTitle_LsRs", "ComboxTitle_LbRb"}).Picture("LD_Logo").End(8);
    return markup.Text();
}

// The headphone page; without channel copy it is the virtual-speaker page.
std::string SurroundHeadphonePageMarkup(bool channelCopy) {
    EffectMarkup markup;
    markup.Canvas("GreyMainContent", 6).Button("BtnEnableUlvoSurroundHeadPhone");
    // The check box and its caption come and go together; the controls after them move along the
    // grid, so tests should find controls by name and not by position.
    if (channelCopy) markup.Check("ChannelCopy").Label("ChannelCopy_Text");
    AddEffectButtons(markup, {"BtnSpeakerTest", "ChannelsSetting"});
    AddEffectButtons(markup, kEffectSpeakerImages);
    for (const char* radio : {"RoomSizeL", "RoomSizeM", "RoomSizeS"}) markup.Radio(radio, "Room");
    markup.Radio("BtnUlvoMusic", "Mode").Radio("BtnUlvoMovie", "Mode");
    AddEffectLabels(markup, {"RoomTitle", "BtnUlvoMusic_Text", "BtnUlvoMovie_Text"});
    AddEffectPictures(markup, {"Headphone_Logo", "Headphone_Diagram_On", "Headphone_Diagram_Off"}).End(6);
    return markup.Warning().Text();
}

std::string SurroundSpeakersPageMarkup() {
    EffectMarkup markup;
    markup.Canvas("GreyMainContent", 8);
    markup.Button("BtnEnableUlvoSurroundSpeakers").Check("ChannelCopy");
    AddEffectButtons(markup, {"BtnSpeakerTest", "ChannelsSetting"});
    AddEffectButtons(markup, kEffectSpeakerImages);
    markup.Slider("SFExpansion", 0, 100).Slider("SPKAngle", 5, 30);
    markup.Radio("BtnUlvoMusic", "Mode").Radio("BtnUlvoMovie", "Mode");
    AddEffectLabels(markup, {"BtnUlvoMusic_Text", "BtnUlvoMovie_Text", "UlvoSurroundSpeakers_ChannelCopySF", "Diagram",
                    "Ulvo_Logo_BW", "UlvoSurroundSpeakers_Sound_Field_Expansion", "UlvoSurroundSpeakers_Speaker_Angle",
                    "Tick1", "Tick2", "Tick3", "Tick4", "Tick5", "Tick6", "Tick7", "UlvoSurroundSpeakers_Narrow",
                    "UlvoSurroundSpeakers_Wide", "Angle5", "Angle10", "Angle15", "Angle20", "Angle30"});
    AddEffectPictures(markup, {"Speaker_Diagram_On", "Speaker_Diagram_Off"}).End(8);
    return markup.Warning().Text();
}

std::string OrbiqaPageMarkup() {
    EffectMarkup markup;
    markup.Canvas("GreyMainContent", 2);
    AddEffectButtons(markup, {"BtnEnableOQ", "ChannelsSetting"});
    AddEffectPictures(markup, {"Diagram_OQ_Off", "Diagram_OQ_4", "Diagram_OQ_6", "Diagram_OQ_8", "Orbiqa_Logo_Image"}).End(2);
    return markup.Warning().Text();
}

// The table is built on the first call and kept for the life of the process, so the returned
// reference stays valid. A family that is not in the table gets the first entry, the equaliser
// page.
const FamilyPage& EffectFamilyPage(EffectFamily family) {
    static const FamilyPage pages[] = {
        {EffectFamily::Equaliser, "HeadPhoneEQ", EqualiserPageMarkup()},
        {EffectFamily::Karaoke, "HeadPhoneUlvoCantrix", KaraokePageMarkup()},
        {EffectFamily::MicKaraoke, "MicInKaraoke", MicKaraokePageMarkup()},
        {EffectFamily::Tone, "HeadPhoneHWEQ", TonePageMarkup()},
        {EffectFamily::Lowdrift, "SpeakerLowdrift", LowdriftPageMarkup()},
        {EffectFamily::SurroundHeadphone, "HeadPhoneUlvoSurroundHeadPhone", SurroundHeadphonePageMarkup(true)},
        {EffectFamily::VirtualSurround, "SpeakerVirtualUlvoSurroundHeadPhone", SurroundHeadphonePageMarkup(false)},
        {EffectFamily::SurroundSpeakers, "HeadPhoneUlvoSurroundSpeakers", SurroundSpeakersPageMarkup()},
        {EffectFamily::Orbiqa, "HeadPhoneOrbiqa", OrbiqaPageMarkup()},
    };
    for (const FamilyPage& page : pages)
        if (page.family == family) return page;
    return pages[0];
}

// The window the library's events are posted to; the callback runs on the
// library's thread and touches nothing else.
std::atomic<HWND> gEffectEventWindow{nullptr};

// Posting does not wait for the UI thread, so the library's thread is not held up by a busy test.
// The type travels in wParam and the kind in lParam. While no window is set, the event is dropped.
void PostEffectDeviceEvent(void*, ULONG, LONG eventType, LONG eventKind) {
    if (HWND window = gEffectEventWindow.load()) PostMessageW(window, kEffectFixtureDeviceEvent, eventType, eventKind);
}

// Hands the library's events to the host on the UI thread: a test sound's
// end goes to the sequencer, as the main window does with its message 1134.
class EffectEventWindow final : public CWnd {
public:
    // Takes a function and not a pointer because each opened dialog can bring a new main window;
    // the current one is looked up when an event arrives.
    EffectEventWindow(std::vector<std::string>& log, std::function<shell_test::ReportingMain*()> main)
        : log_(log), main_(std::move(main)) {}
    // A one-by-one popup without WS_VISIBLE: it exists to receive posted messages on the thread
    // that creates it.
    BOOL CreateHidden() {
        return CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP, -100, -100, 1, 1, nullptr, nullptr);
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != kEffectFixtureDeviceEvent) return CWnd::WindowProc(message, wParam, lParam);
        // Narrowing back to LONG restores the sign of a negative value that was widened when it
        // was posted.
        const LONG type = static_cast<LONG>(wParam);
        log_.push_back("event " + std::to_string(type) + " " + std::to_string(static_cast<LONG>(lParam)));
        // The event is logged first, whether or not a main window exists. With no page open the
        // lookup gives null and the sequencer is not told.
        if (type == kConforaTestSoundEnded)
            if (shell_test::ReportingMain* main = main_()) main->SoundPlayer().OnSoundEnded();
        return 0;
    }

private:
    std::vector<std::string>& log_;
    std::function<shell_test::ReportingMain*()> main_;
};

}  // namespace

const FamilyPage& PageOf(EffectFamily family) { return EffectFamilyPage(family); }

RecordingHostDialog::RecordingHostDialog(std::vector<std::string>& log)
    : CUIDialog(kPopupDialogTemplate, nullptr), log_(log) {}

// Recording does not consume the message: it still goes to the base class. Three messages are
// logged with the word "handler" in place of their wParam, the others with its number, so a line
// reads "post <message> handler" or "post <message> <wParam>".
LRESULT RecordingHostDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsMainWindowMessage(message)) {
        const bool handler = message == kMsgHandlerCall || message == kMsgRedrawLayer || message == kMsgRedrawControl;
        log_.push_back("post " + std::to_string(message) + " " + (handler ? "handler" : std::to_string(wParam)));
    }
    return CUIDialog::WindowProc(message, wParam, lParam);
}

PageHost::PageHost(shell_test::TestShellApp& app, std::filesystem::path skinFolder, std::vector<std::string>& log,
                   std::function<std::string(const std::u16string&)> describeReport)
    : app_(app), skinFolder_(std::move(skinFolder)), log_(log) {
    // The main window is made when the app runs this entry, not now. main_ is a borrowed pointer,
    // and the entry captures this object, so the destructor has to take it out of the app's table.
    app_.handlers[u"Dialog_EffectHost"] = [this, describeReport] {
        main_ = new shell_test::ReportingMain(log_, describeReport);
        return main_;
    };
}

PageHost::~PageHost() {
    Close();
    app_.handlers.erase(u"Dialog_EffectHost");
}

// Replaces whatever page was open. Null can mean that the window was not created, that the canvas
// was not found or that it has no handler; in each case the dialog object stays until the next
// Close.
IHandler* PageHost::Open(const std::string& name, const std::string& inner) {
    Close();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Create needs to read it.
    std::ofstream(skinFolder_ / "Dialog_EffectHost.kvl", std::ios::binary)
        << "<Window Name=\"Dialog_EffectHost\" Width=\"600\" Height=\"400\"><Canvas Name=\"" << name
        << "\" Width=\"600\" Height=\"400\">" << inner << "</Canvas></Window>";
    dialog_ = new RecordingHostDialog(log_);
    dialog_->SetMarkupPath(u"C:\\skin\\Dialog_EffectHost.kvl");
    if (!dialog_->Create(kPopupDialogTemplate, nullptr)) return nullptr;
    // Widened byte by byte, which is right for ASCII names.
    const std::u16string page(name.begin(), name.end());
    CxSkinObject* canvas = CxSkinObject::FromLayer(FindControlByName(dialog_->GetRoot(), page.c_str()));
    IHandler* handler = canvas != nullptr ? canvas->GetAttachedHandler() : nullptr;
    // The page is refreshed once before the caller gets the handler, so the log may already hold
    // lines from that refresh.
    if (handler != nullptr) handler->RefreshPage();
    return handler;
}

// The window is destroyed while its C++ object still exists, as MFC needs for the last messages.
// The queue is pumped after the pointers are cleared, so messages left over do not run into the
// next page.
void PageHost::Close() {
    if (dialog_ != nullptr && dialog_->m_hWnd != nullptr) dialog_->DestroyWindow();
    delete dialog_;
    dialog_ = nullptr;
    main_ = nullptr;
    skin_test::PumpMessages();
}

// The host's report function asks for the current endpoint at each report, not once here, so it
// follows the page that is open. The event window is published last, when it has a handle that can
// be posted to.
EffectPageFixture::EffectPageFixture() {
    app_ = shell_test::StartTestShellApp(HostFileOf("DesignDictResource.kvl").parent_path());
    std::filesystem::create_directories(folder_ / "C" / "ProgramData" / "Orvanta" / "EffectPlugins");
    host_.emplace(*app_, HostFileOf("DesignDictResource.kvl").parent_path(), log_,
                  [this](const std::u16string& key) { return DeviceValue(CurrentEndpoint(), key.c_str()); });
    auto* events = new EffectEventWindow(log_, [this] { return Main(); });
    events->CreateHidden();
    events_ = events;
    gEffectEventWindow.store(events->m_hWnd);
}

EffectPageFixture::~EffectPageFixture() { TearDown(); }

// Users go before what they use: the page before the device instance, the instance before the
// library, the event window after the library. Clearing the shared window handle early stops new
// events from being posted to a window about to be destroyed. Members are tested or cleared, since
// the destructor calls this again after an explicit call.
void EffectPageFixture::TearDown() {
    if (host_) host_->Close();
    host_.reset();
    gEffectEventWindow.store(nullptr);
    if (driver_ != nullptr) driver_->Release();
    driver_ = nullptr;
    // The instance made the profile controller; it outlives the instance.
    if (CProfileControl* profiles = CProfileControl::GetInstance()) profiles->Release();
    // The app goes back to its own driver member, so it keeps no pointer to the instance released
    // above.
    if (app_) app_->driverInstance = &app_->driver;
    if (confora_ != nullptr) FreeLibrary(confora_);
    confora_ = nullptr;
    if (events_ != nullptr) {
        if (events_->m_hWnd != nullptr) events_->DestroyWindow();
        delete events_;
        events_ = nullptr;
    }
    Pump();
    app_.reset();
}

CDriverInstance* EffectPageFixture::StartDevice(const std::string& model) {
    outside::testing::InstallStandInsUnder(folder_ / "C", kEffectProgramFolder, model);
    driver_ = CDriverInstance::GetDriverInstance();
    if (driver_ == nullptr) return nullptr;
    app_->driverInstance = driver_;
    driver_->RegisterNotifyCallback(&PostEffectDeviceEvent);
    driver_->RefreshEndpoints();
    return driver_;
}

// The page name is also the endpoint name. The endpoint is selected first because Open refreshes
// the page, and that refresh should already see the right one. Without a started device the page
// opens with no selection made.
IHandler* EffectPageFixture::OpenPage(const std::string& page, const std::string& inner) {
    if (driver_ != nullptr) driver_->SelectEndpoint(std::u16string(page.begin(), page.end()));
    IHandler* handler = host_->Open(page, inner);
    // Shown on screen, where input and pictures reach it.
    if (CUIDialog* dialog = host_->Dialog(); dialog != nullptr && dialog->m_hWnd != nullptr) dialog->ShowWindow(SW_SHOW);
    Pump();
    return handler;
}

// The condition is tested before each step, so time stands still if it already holds, and once
// more after the last step. With a limit of 3 it is tested up to four times and time moves by 3 ms
// at most.
bool EffectPageFixture::AdvanceUntil(const std::function<bool()>& done, int limitMs) {
    for (int ms = 0; ms < limitMs; ++ms) {
        if (done()) return true;
        Advance(1);
    }
    return done();
}

// Null stands for both cases: no dialog open, or no control of that name.
CxSkinCtrl* EffectPageFixture::Control(const char16_t* name) const {
    CUIDialog* dialog = host_ ? host_->Dialog() : nullptr;
    return dialog != nullptr ? FindControlByName(dialog->GetRoot(), name) : nullptr;
}

// The control's centre, relative to the root, is added to the window's corner. With the window at
// (100, 50), a 40 by 20 control at (46, 26) is clicked at (166, 86). True means that the click was
// sent, not that a handler acted on it.
bool EffectPageFixture::ClickControl(const char16_t* name) {
    CxSkinCtrl* control = Control(name);
    if (control == nullptr) return false;
    CRect inRoot;
    control->GetRectInRoot(&inRoot);
    CRect window;
    host_->Dialog()->GetWindowRect(&window);
    const POINT screen{window.left + inRoot.CenterPoint().x, window.top + inRoot.CenterPoint().y};
    // The move is pumped by itself first, so the control has handled the pointer's arrival before
    // the button goes down.
    input_.MoveTo(screen);
    Pump();
    input_.Click(ui::MouseButton::Left, screen);
    Pump();
    return true;
}

// Loaded on first use and kept until TearDown, which frees this one reference. A failed load
// leaves null, so the next call tries again.
HMODULE EffectPageFixture::Confora() {
    if (confora_ == nullptr) confora_ = LoadLibraryW(kEffectConforaPath);
    return confora_;
}

// Reads the library's own state past the panel. An empty result can be a missing hook, a failed
// read or a value that is empty, so a test that expects empty text cannot tell these apart.
std::string EffectPageFixture::DeviceValue(ULONG endpoint, const char16_t* name) {
    auto get = outside::testing::Hook<PFN_ConforaTestGetValue>(Confora(), "ConforaTestGetValue");
    WCHAR text[512] = {};
    if (get == nullptr || get(endpoint, name, text, 512) != 0) return {};
    return base::Utf16ToUtf8(text);
}

// A refused value is recorded as a test failure that names the property, and the test goes on.
void EffectPageFixture::SetDeviceValue(ULONG endpoint, const char16_t* name, const char16_t* text) {
    auto set = outside::testing::Hook<PFN_ConforaTestSetValue>(Confora(), "ConforaTestSetValue");
    if (set != nullptr) {
        EXPECT_EQ(set(endpoint, name, text), 0) << base::Utf16ToUtf8(name);
    }
}

// The code handed over is fixed to kConforaReadOnly here, and to kConforaBadArgument in
// FailExport; `skip` and `count` pass to the hook unchanged.
void EffectPageFixture::FailProperty(const char16_t* name, LONG access, LONG skip, LONG count) {
    auto fail = outside::testing::Hook<PFN_ConforaTestScriptPropertyFault>(Confora(), "ConforaTestScriptPropertyFault");
    if (fail != nullptr) fail(name, access, kConforaReadOnly, skip, count);
}

void EffectPageFixture::FailExport(const char* exportName, LONG skip, LONG count) {
    auto fail = outside::testing::Hook<PFN_ConforaTestScriptFault>(Confora(), "ConforaTestScriptFault");
    if (fail != nullptr) fail(exportName, kConforaBadArgument, skip, count);
}

// An event that comes back through the registered callback is merely posted, so messages must be
// pumped before its line shows in the log.
void EffectPageFixture::RaiseDeviceEvent(ULONG endpoint, LONG eventType, LONG eventKind) {
    auto raise = outside::testing::Hook<PFN_ConforaTestRaiseEvent>(Confora(), "ConforaTestRaiseEvent");
    if (raise != nullptr) raise(endpoint, eventType, eventKind);
}

std::string EffectPageFixture::DeviceLog() { return outside::testing::ConforaLog(Confora()); }

void EffectPageFixture::ClearDeviceLog() {
    if (auto clear = outside::testing::Hook<PFN_ConforaTestClearLog>(Confora(), "ConforaTestClearLog")) clear();
}

// Keeps the property writes of the device log in order, as "name=result", or
// "endpoint:name=result" when asked.
std::vector<std::string> EffectPageFixture::DeviceWrites(bool withEndpoint) {
    // "PropertyControl(<endpoint>,<name>,write)=<result>"
    std::vector<std::string> writes;
    std::istringstream lines(DeviceLog());
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find("PropertyControl(");
        const size_t write = line.find(",write)=");
        if (open == std::string::npos || write == std::string::npos) continue;
        // For "PropertyControl(3,Gain,write)=0" the endpoint starts at 16, the name at 18 and
        // ",write)=" at 22. That marker is 8 long, so the result starts at 30, giving "Gain=0" or
        // "3:Gain=0".
        const size_t name = line.find(',', open) + 1;
        const size_t endpoint = open + std::string_view("PropertyControl(").size();
        writes.push_back((withEndpoint ? line.substr(endpoint, name - 1 - endpoint) + ":" : std::string()) +
                         line.substr(name, write - name) + "=" + line.substr(write + 8));
    }
    return writes;
}

// Each file holds four bytes, enough to exist but with no sound in it. The folders come first
// because a stream does not create them, and the deeper one brings its parent along.
void EffectPageFixture::WriteTestSounds() {
    const auto sounds = folder_ / "C" / "Program Files" / "Orvanta" / "sound";
    std::filesystem::create_directories(sounds / "Cantrix");
    for (const char* file : {"L-Front.wav", "R-Front.wav", "L-BackSurround.wav", "R-BackSurround.wav", "Center.wav",
                             "Subwoofer.wav", "L-Surround.wav", "R-Surround.wav", "Cantrix/normal.wav"})
        std::ofstream(sounds / file, std::ios::binary) << "RIFF";
}

// Matches at the start of a line, not inside it; an empty prefix returns the whole log in order.
std::vector<std::string> EffectPageFixture::Lines(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : log_)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// Goes from the current type name to its endpoint type and then to the device id. It gives 0
// before StartDevice, and the id starts zeroed, so a lookup that fills nothing in gives 0 as well.
ULONG EffectPageFixture::CurrentEndpoint() {
    if (driver_ == nullptr) return 0;
    std::u16string typeName;
    driver_->GetCurrentTypeName(typeName);
    DeviceId id{};
    driver_->GetDeviceIdOfType(&id, driver_->EndpointTypeFromName(typeName));
    return static_cast<ULONG>(id.id);
}

}  // namespace effect_test
