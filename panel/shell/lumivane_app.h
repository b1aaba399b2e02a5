#pragma once
// CLumivaneApp: the program's one application object. It fixes the folders,
// reads the command line, owns the settings record and the language
// dictionary, keeps the program to one instance, starts GDI+, makes the
// markup controller and the driver instance, and runs the main window; the
// markup and the device layer reach the program through it. UI thread only.
#include <memory>
#include <string>

#include "panel/framework/app_services.h"
#include "panel/markup/kvl_host.h"
#include "panel/shell/language_dictionary.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/user_settings.h"
#include "platform/ui/afx_app.h"

class IKvlController;
class CLumivaneApp;

// The command-line switches; the bits travel between instances in the
// activation message, so their values are fixed.
enum AppFlag : int {
    kFlagStartedBySystem = 1,  // "/d": the device may be missing
    kFlagHidden = 2,           // "/h"
    kFlagDeleteAppData = 4,    // "/u"
    kFlagQuit = 8,             // "/q"
    kFlagFactoryDefaults = 16, // "/i"
    kFlagNoDevice = 32,        // set at start with "/d" when no device answers
};

// What start-up hands over to the windows built from markup: the main
// dialog, the skinned message box, the page handlers by name and the two
// areas a handler fills. None set: no window is run, a message box answers
// IDCANCEL, no handler is made.
class IAppWindows {
public:
    // Runs the main window modally, as the framework's main window.
    virtual void RunMainDialog(CLumivaneApp& app) = 0;
    // Runs the markup message box whose document is `markupPath`; the
    // texts are in the dictionary ("Message_Text", "Message_Title",
    // "Message_Type"). Answers IDOK, IDYES, IDNO or IDCANCEL.
    virtual INT_PTR RunMessageBox(HWND parent, const std::u16string& markupPath) = 0;
    // Runs the markup dialog of a prompt (the popup template) modally.
    virtual INT_PTR RunPromptDialog(HWND parent, const std::u16string& markupPath) = 0;
    virtual IHandler* CreateHandler(std::u16string_view name) = 0;
    // Registers the handler families' per-endpoint defaults with the device
    // layer; start-up calls it once, before the driver instance lists the
    // endpoints.
    virtual void RegisterFeatureDefaults() = 0;
    virtual void LoadStartPage(IxSkinObject* parentControl, const RECT& area) = 0;
    virtual void LoadProfileList(IxSkinObject* parentControl, const RECT& area) = 0;

protected:
    ~IAppWindows() = default;
};

// What the activation message asks of a running instance.
enum class Activation { ApplyFlags, BringForward };
// Only what a second instance sends is applied: flags 1 to 16 with "/h"
// cleared and a second parameter of 0. Any other value, from whatever
// window sent it, only brings the main window forward.
Activation ClassifyActivation(WPARAM flags, LPARAM second);

class CLumivaneApp : public CWinApp, public IShellHost, public IAppServices {
public:
    static constexpr const char16_t* kProgramName = u"Orvanta RGB 7.1";
    static constexpr const char16_t* kBuiltInTitle = u"Quorvex Orvanta RGB 7.1";

    explicit CLumivaneApp(IAppWindows* windows = nullptr);
    ~CLumivaneApp() override;

    // Start-up; always FALSE, so the framework runs ExitInstance.
    BOOL InitInstance() override;
    // Writes setting.ini and releases, in order, what start-up made.
    int ExitInstance() override;

    void ParseCommandLine();
    void InitFolders();
    // Deletes the app-data folder's plain files; names beginning with "."
    // and every folder (with what it holds) stay.
    void DeleteAppDataFiles();

    // The language operations.
    bool LoadLanguage(const std::u16string& locale) override;
    std::u16string GetLanguageString(const std::u16string& key) const override;
    std::u16string FindLanguageKey(const std::u16string& text) const override;
    void SetLanguageString(const std::u16string& key, const std::u16string& text);

    // The skinned message box ("DialogMessageBox") and the fixed messages;
    // each fixed message ignores a request while its own box is open.
    INT_PTR MessageBox(HWND parent, const std::u16string& text, const std::u16string& title,
                       UINT style) override;
    void ShowENCPrompt() override;
    void RaiseTerminalTypeChanged() override { terminalTypeChanged = 1; }
    void ShowDeviceNotExist();
    void ShowDeviceJackEmpty();
    void ShowEffectUINotFound() override;

    // IKvlHost
    std::u16string ResolveSkinPath(std::u16string_view name) override;
    std::u16string TranslateText(std::u16string_view text) override;
    IHandler* CreateHandler(std::u16string_view name) override;
    void LoadStartPage(IxSkinObject* parentControl, const RECT& area) override;
    void LoadProfileList(IxSkinObject* parentControl, const RECT& area) override;
    LONG GetDotsPerInch() override { return dotsPerInch_; }

    // IAppServices
    std::u16string ProgramFolder() const override { return programFolder_; }
    std::u16string AppDataFolder() const override { return appDataFolder_; }
    BOOL IsVistaOrLater() const override { return vistaOrLater_; }
    BOOL Is64BitSystem() const override { return TRUE; }
    std::u16string LastAPOName() const override;
    void SetAudioDevice(const std::u16string& name) override;
    int ListenToDevice(ListenInput input) const override;
    IDriverInstance* DriverInstance() override { return driver_; }

    BOOL IsWin7OrLater() const { return win7OrLater_; }
    const std::u16string& SkinFolder() const { return skinFolder_; }
    const std::u16string& FactoryProfileFolder() const { return factoryProfileFolder_; }
    const std::u16string& Title() const { return title_; }
    int CommandLineFlags() const { return flags_; }
    void SetCommandLineFlags(int flags) { flags_ = flags; }
    UINT ActivationMessage() const { return activationMessage_; }
    void SetDotsPerInch(LONG dotsPerInch) { dotsPerInch_ = dotsPerInch; }
    CUserSettings* Settings() override { return settings_.get(); }
    CLanguageDictionary* Dictionary() { return dictionary_.get(); }
    IKvlController* MarkupController() override { return markup_; }

    // Set by the channel-setting page after a terminal type change; the next
    // device arrival checks and clears it.
    int terminalTypeChanged = 0;

protected:
    // The process's driver instance (CDriverInstance's), or none.
    virtual IDriverInstance* AcquireDriverInstance();

private:
    bool StartServices();
    // Ends start-up when another instance runs: it gets the flags.
    bool HandOverToFirstInstance();
    void ShowFixedMessage(const std::u16string& text, bool& open);

    IAppWindows* windows_;
    std::u16string programFolder_, skinFolder_, appDataFolder_, factoryProfileFolder_;
    std::u16string title_ = kBuiltInTitle;
    LONG dotsPerInch_ = 96;
    int flags_ = 0;
    UINT activationMessage_ = 0;
    BOOL vistaOrLater_ = FALSE;
    BOOL win7OrLater_ = FALSE;
    HANDLE instanceMutex_ = nullptr;
    ULONG_PTR gdiplusToken_ = 0;
    bool servicesStarted_ = false;
    std::unique_ptr<CUserSettings> settings_;
    std::unique_ptr<CLanguageDictionary> dictionary_;
    IKvlController* markup_ = nullptr;
    IDriverInstance* driver_ = nullptr;
    bool deviceNotExistOpen_ = false;
    bool deviceJackEmptyOpen_ = false;
    bool effectUINotFoundOpen_ = false;
};
