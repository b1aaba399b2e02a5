// The application object's start-up and exit.
#include "panel/shell/lumivane_app.h"

#include <cstdlib>
#include <ctime>

#include "panel/device/driver_instance.h"
#include "panel/markup/kvl_controller.h"
#include "panel/markup/profile_control.h"
#include "panel/shell/message_box_queue.h"
#include "platform/ui/gdiplus.h"
#include "platform/ui/message_box_api.h"
#include "platform/ui/sync_api.h"
#include "platform/ui/system_info_command_line.h"
#include "platform/ui/version_api.h"
#include "platform/ui/window_api.h"

namespace {

constexpr const char16_t* kExecutableName = u"Orvanta RGB 7.1.exe";

struct SwitchRow {
    const char16_t* text;
    int flag;
};
// Compared exactly: "/D" is not "/d".
constexpr SwitchRow kSwitches[] = {
    {u"/d", kFlagStartedBySystem}, {u"/h", kFlagHidden},          {u"/u", kFlagDeleteAppData},
    {u"/q", kFlagQuit},            {u"/i", kFlagFactoryDefaults},
};

}  // namespace

// Flags of 5 with a second parameter of 0 are applied; 3 contains the hidden bit, and 0 lies below
// the range, so both only bring the window forward.
Activation ClassifyActivation(WPARAM flags, LPARAM second) {
    const bool fromSecondInstance = flags >= 1 && flags <= 16 && (flags & kFlagHidden) == 0 && second == 0;
    return fromSecondInstance ? Activation::ApplyFlags : Activation::BringForward;
}

CLumivaneApp::CLumivaneApp(IAppWindows* windows) : CWinApp(kProgramName), windows_(windows) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

// Clears the global pointer only while it still names this object, so another object's
// registration is left alone.
CLumivaneApp::~CLumivaneApp() {
    if (GetAppServices() == this) SetAppServices(nullptr);
}

void CLumivaneApp::ParseCommandLine() {
    flags_ = 0;
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return;
    // Argument 0 is the program itself. Switches add up, so "/u /q" gives 4 + 8 = 12, and unknown
    // arguments are ignored.
    for (int i = 1; i < count; ++i) {
        const std::u16string_view argument(arguments[i]);
        for (const SwitchRow& row : kSwitches)
            if (argument == row.text) flags_ |= row.flag;
    }
    LocalFree(arguments);
}

// The steps depend on each other: the settings file lies in the folder InitFolders sets, the
// dictionary keeps a reference to the settings, and the window title comes from the dictionary.
// That title names the mutex and finds the first instance's window, so the hand-over has to wait
// for it.
BOOL CLumivaneApp::InitInstance() {
    ProcessMessageBoxQueue().SetUiThread(GetCurrentThreadId());
    InitFolders();
    ParseCommandLine();
    settings_ = std::make_unique<CUserSettings>(appDataFolder_ + u"setting.ini", GetDefaultLanguage(GetSystemDefaultLCID()));
    dictionary_ = std::make_unique<CLanguageDictionary>(programFolder_, *settings_);
    if (!dictionary_->LoadLanguage(settings_->GetMultiLanguage())) {
        ::MessageBoxW(nullptr, u"Failed to find language resource!", title_.c_str(), MB_OK);
        return FALSE;
    }
    const std::u16string mainTitle = dictionary_->GetLanguageString(u"ml_Main_Title");
    if (!mainTitle.empty()) title_ = mainTitle;
    activationMessage_ = RegisterWindowMessageW((std::u16string(kExecutableName) + mainTitle).c_str());
    if (HandOverToFirstInstance()) return FALSE;

    // "/q" alone ends here, and "/q /u" deletes the data first. With "/i" as well, start-up
    // carries on to the services and the window.
    if ((flags_ & kFlagQuit) != 0) {
        if ((flags_ & kFlagDeleteAppData) != 0) DeleteAppDataFiles();
        if ((flags_ & kFlagFactoryDefaults) == 0) return FALSE;
    }

    if (!StartServices()) return FALSE;
    // A start by the system with the tray switched off still starts the services, but opens no
    // window and goes straight on to ExitInstance.
    const bool windowless = (flags_ & kFlagStartedBySystem) != 0 && settings_->systemTray == 0;
    if (!windowless && windows_ != nullptr) windows_->RunMainDialog(*this);
    return FALSE;
}

// GDI+, the markup controller and the driver instance; false when start-up
// ends here (the device is missing and the start was not the system's, or
// there is no driver instance at all).
bool CLumivaneApp::StartServices() {
    Gdiplus::GdiplusStartupInput gdiplus;
    // A failed GDI+ start does not stop the program; the token of 0 tells ExitInstance to leave
    // out the shutdown.
    if (Gdiplus::GdiplusStartup(&gdiplusToken_, &gdiplus, nullptr) != Gdiplus::Ok) gdiplusToken_ = 0;
    servicesStarted_ = true;
    markup_ = CKvlController::CreateInstance(this);
    SetAppServices(this);
    if (windows_ != nullptr) windows_->RegisterFeatureDefaults();
    driver_ = AcquireDriverInstance();

    // Without a driver instance nothing can run, not even hidden: every
    // later step would use it.
    if (driver_ == nullptr) {
        if ((flags_ & kFlagStartedBySystem) == 0) ShowDeviceNotExist();
        return false;
    }
    // A driver instance without a ready device ends a start by the user with a message. A start by
    // the system goes on, and the added flag keeps ShowLoadedWindow from refreshing and drawing
    // the page.
    if (!driver_->IsReady()) {
        if ((flags_ & kFlagStartedBySystem) == 0) {
            if (driver_->IsJackEmpty()) ShowDeviceJackEmpty();
            else ShowDeviceNotExist();
            return false;
        }
        flags_ |= kFlagNoDevice;
    }
    return true;
}

// Virtual, so a derived application can supply another instance; ExitInstance releases whatever is
// answered here.
IDriverInstance* CLumivaneApp::AcquireDriverInstance() { return CDriverInstance::GetDriverInstance(); }

bool CLumivaneApp::HandOverToFirstInstance() {
    instanceMutex_ = CreateMutexW(nullptr, FALSE, (std::u16string(kExecutableName) + title_).c_str());
    // The last error has to be read straight after CreateMutexW, before another call replaces it.
    // If no mutex could be made at all, the program runs on as the first instance.
    if (instanceMutex_ == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return false;
    CloseHandle(instanceMutex_);
    instanceMutex_ = nullptr;
    if (HWND first = FindWindowW(nullptr, title_.c_str()); first != nullptr) {
        // The first instance decides itself whether it shows.
        flags_ &= ~kFlagHidden;
        SetWindowPos(first, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        PostMessageW(HWND_BROADCAST, activationMessage_, static_cast<WPARAM>(flags_), 0);
    }
    // True even when no window was found: the mutex alone decides that this instance ends.
    return true;
}

int CLumivaneApp::ExitInstance() {
    // Nothing shows a box from here on: a thread still waiting for one hears IDCANCEL.
    ProcessMessageBoxQueue().CancelQueued();
    ProcessMessageBoxQueue().SetUiThread(0);
    // Saving comes before the deletion further down; the other way round, "/u" would leave a newly
    // written setting.ini behind.
    if (settings_ != nullptr) settings_->Save();
    settings_.reset();
    if (markup_ != nullptr) markup_->Release();
    markup_ = nullptr;
    // A start that ended before its services started made no profile
    // controller of its own.
    if (servicesStarted_) {
        if (CProfileControl* profiles = CProfileControl::GetInstance()) profiles->Release();
    }
    if (driver_ != nullptr) driver_->Release();
    driver_ = nullptr;
    if (GetAppServices() == this) SetAppServices(nullptr);
    dictionary_.reset();
    if ((flags_ & kFlagDeleteAppData) != 0) DeleteAppDataFiles();
    // GDI+ goes after the markup, the profiles and the driver have been released.
    if (gdiplusToken_ != 0) Gdiplus::GdiplusShutdown(gdiplusToken_);
    gdiplusToken_ = 0;
    servicesStarted_ = false;
    if (instanceMutex_ != nullptr) CloseHandle(instanceMutex_);
    instanceMutex_ = nullptr;
    return CWinApp::ExitInstance();
}
