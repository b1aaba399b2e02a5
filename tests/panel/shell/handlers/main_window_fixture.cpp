/*
 * Prepares and runs a main window whose panels and pages log their calls instead of doing real
 * work. The constructor only lays out skin documents, handler factories and driver values, so a
 * derived fixture or a test can replace them until OpenMainWindow builds the dialog from them. The
 * handlers share log_, where tests read what reached them. dialog_ and main_ are valid from a
 * successful OpenMainWindow until TearDown, which can run many times in one test.
 */
#include "tests/panel/shell/handlers/main_window_fixture.h"

#include "panel/markup/profile_control.h"
#include "panel/skin/skin_ctrl.h"

namespace shell_test {

MainWindowTest::MainWindowTest() {
    WriteSkin("MainWindow.kvl",
              "<Window Name=\"MainWindow\" Width=\"400\" Height=\"300\">"
              "<Canvas Name=\"PanelStatus\" Left=\"300\" Top=\"0\" Width=\"100\" Height=\"100\"/>"
              "<Canvas Name=\"PanelProfile\" Left=\"300\" Top=\"0\" Width=\"100\" Height=\"100\" "
              "Visibility=\"Hidden\" Animate.Style=\"D3D\"/>"
              "<Canvas Name=\"PanelDeviceList\" Left=\"0\" Top=\"0\" Width=\"50\" Height=\"300\"/>"
              "<Button Name=\"BtnMainLogo\" Left=\"300\" Top=\"120\" Width=\"40\" Height=\"20\" "
              "Tag=\"https://example.org/orvanta\"/>"
              "<Button Name=\"PanelSwitchButton\" Left=\"340\" Top=\"120\" Width=\"20\" Height=\"20\"/>"
              "<Button Name=\"BtnASIO\" Left=\"360\" Top=\"120\" Width=\"20\" Height=\"20\"/>"
              "<Embed Name=\"FrameContent\" Left=\"50\" Top=\"0\" Width=\"250\" Height=\"300\"/>"
              "</Window>");
    // The handler keeps a reference to flipInitialises_, so the value that counts is the one at
    // the time it creates its flip, not the one at construction.
    app_->handlers[u"MainWindow"] = [this] { return new TestMainHandler(log_, flipInitialises_); };
    app_->handlers[u"PanelStatus"] = [this] { return new StatusPanelHandler(u"PanelStatus", log_); };
    // profile_ is set when the panel is built, so it is null before the first window and changes
    // with each new one.
    app_->handlers[u"PanelProfile"] = [this] { return profile_ = new ProfilePanelHandler(u"PanelProfile", log_); };
    app_->handlers[u"PanelDeviceList"] = [this] { return new DeviceListHandler(u"PanelDeviceList", log_); };
    // The speaker shifter's page stays alive when left; the others do not.
    app_->handlers[u"SpeakerVirtual"] = [this] { return new LoggingHandler(u"SpeakerVirtualHandler", log_, true); };
    app_->handlers[u"HeadPhoneEQ"] = [this] { return new LoggingHandler(u"HeadPhoneEQHandler", log_); };
    app_->handlers[u"HeadPhoneVol"] = [this] { return new LoggingHandler(u"HeadPhoneVolHandler", log_); };
    for (const char* page : {"HeadPhoneVol", "HeadPhoneEQ", "SpeakerVirtual", "MicInENC", "MicInVol", "PanelLEDLight",
                             "HeadPhoneUlvoSurroundHeadPhone", "HeadPhoneUlvoSurroundSpeakers", "MicInAGC"})
        WritePage(page);
    // A page document does not make its feature supported: nine pages are written above, but three
    // names are listed here.
    app_->driver.supported = {u"HeadPhoneVol", u"HeadPhoneEQ", u"MicInVol"};
    app_->driver.device = {{u"Enable_TOVREN_HPSPK_LFX", 0}, {u"Enable_Channel_COPY_LFX", 0},
                           {u"Enable_SS_LFX", 0},           {u"GFSControl", 0},
                           {u"DevChannelNumControl", 2}};
}

MainWindowTest::~MainWindowTest() { MainWindowTest::TearDown(); }

// The window goes first, while its dialog object still exists to handle the closing messages, then
// the object. A dialog whose creation failed has no window and is only deleted.
void MainWindowTest::TearDown() {
    if (dialog_ != nullptr && dialog_->m_hWnd != nullptr) dialog_->DestroyWindow();
    delete dialog_;
    dialog_ = nullptr;
    main_ = nullptr;
    Pump();
    // The profile strip loads its documents through the process's profile
    // controller, which lives until it is released.
    if (CProfileControl* profiles = CProfileControl::GetInstance()) profiles->Release();
}

// The name goes into both the file name and the root canvas, whose name ShownPage returns; inner
// is inserted as raw markup.
void MainWindowTest::WritePage(const std::string& name, const std::string& inner) {
    WriteSkin("apo" + name + ".kvl",
              "<Canvas Name=\"" + name + "\" Width=\"250\" Height=\"300\">" + inner + "</Canvas>");
}

// Call TearDown before opening again, because dialog_ is overwritten here. It is stored before
// Create, so TearDown also frees a dialog that failed to open.
bool MainWindowTest::OpenMainWindow() {
    dialog_ = new CUIDialog(kMainDialogTemplate, nullptr);
    dialog_->SetMarkupPath(u"C:\\skin\\MainWindow.kvl");
    if (!dialog_->Create(kMainDialogTemplate, nullptr)) return false;
    main_ = dynamic_cast<CMainHandler*>(dialog_->GetAttachedHandler());
    return main_ != nullptr;
}

// Needs an open window, since main_ is used without a null check.
std::string MainWindowTest::ShownPage() const {
    auto* page = dynamic_cast<CxSkinCtrl*>(main_->GetCurrentPage());
    return page != nullptr ? Narrow(page->GetName()) : "";
}

// Takes only WM_COMMAND out of the queue, in the order posted, and leaves other messages there;
// the commands are removed without being dispatched.
std::vector<WPARAM> TakeCommands(HWND window) {
    std::vector<WPARAM> commands;
    MSG msg;
    while (PeekMessageW(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE)) commands.push_back(msg.wParam);
    return commands;
}

}  // namespace shell_test
