#pragma once
// The main window built from a small "MainWindow.kvl" by the real markup
// controller into a CUIDialog: a status bar, a profile strip that flips, a
// device list, the logo, switch and ASIO buttons and the content area, each
// panel served by a recording handler that offers the main window's
// operations; pages "apo<name>.kvl" written on demand.
#include <string>
#include <vector>

#include "panel/shell/main_handler.h"
#include "panel/shell/side_panel_handlers.h"
#include "panel/shell/ui_dialog.h"
#include "tests/panel/shell/handlers/shell_fixture.h"

namespace shell_test {

class StatusPanelHandler final : public LoggingHandler, public IPanelStatusHandler {
public:
    using LoggingHandler::LoggingHandler;
    void UpdateStatus(LPCWSTR, LPCWSTR property) override { Log("UpdateStatus " + Narrow(property)); }
    void Relabel() override { Log("Relabel"); }
};

class ProfilePanelHandler final : public LoggingHandler, public IPanelProfileHandler {
public:
    using LoggingHandler::LoggingHandler;
    void ClearCurrentProfileName() override { Log("ClearCurrentProfileName"); }
    void ResetSelection() override { Log("ResetSelection"); }
    void UpdateSelection(int flag) override { Log("UpdateSelection " + std::to_string(flag)); }
    bool OnPropertyChanged(const std::u16string& key) override {
        Log("OnPropertyChanged " + Narrow(key));
        return selectionChanges;
    }
    bool FindChangedProperty(std::u16string& key) override {
        key = changedKey;
        return !changedKey.empty();
    }
    bool RestoreFactoryDefault() override { return true; }
    void RequestAvailabilityCheck() override { Log("RequestAvailabilityCheck"); }
    bool selectionChanges = false;
    std::u16string changedKey;
};

class DeviceListHandler final : public LoggingHandler, public IPanelDeviceListHandler {
public:
    using LoggingHandler::LoggingHandler;
    void MarkSelectedDevice() override { Log("MarkSelectedDevice"); }
    void MarkDefaultDevices(int flag) override { Log("MarkDefaultDevices " + std::to_string(flag)); }
    void UpdateEntryTexts() override { Log("UpdateEntryTexts"); }
    void CheckLedEntry() override { Log("CheckLedEntry"); }
    void CloseJackMenu() override { Log("CloseJackMenu"); }
};

// Stands for Direct3D: records its calls as "flip.<call>".
class FlipDouble final : public IPanelFlip {
public:
    FlipDouble(std::vector<std::string>& log, bool initialises) : log_(log), initialises_(initialises) {}
    void SetPanels(CLayerWnd*, CLayerWnd*) override { log_.push_back("flip.SetPanels"); }
    void SetOverlayLayer(CLayerWnd*) override { log_.emplace_back("flip.SetOverlayLayer"); }
    bool Init() override {
        log_.push_back("flip.Init");
        return initialises_;
    }
    void Run(bool forward) override { log_.push_back(std::string("flip.Run ") + (forward ? "1" : "0")); }
    void Release() override { log_.push_back("flip.Release"); }
    void Close() override { log_.push_back("flip.Close"); }

private:
    std::vector<std::string>& log_;
    bool initialises_;
};

class TestMainHandler final : public CMainHandler {
public:
    TestMainHandler(std::vector<std::string>& log, const bool& flipInitialises)
        : log_(log), flipInitialises_(flipInitialises) {}
    // Stands for the master volume the volume buttons' work computes.
    float GetMasterVolume() override { return masterVolume; }
    float masterVolume = 0.0f;

protected:
    std::unique_ptr<IPanelFlip> CreateFlip() override {
        return std::make_unique<FlipDouble>(log_, flipInitialises_);
    }

private:
    std::vector<std::string>& log_;
    const bool& flipInitialises_;
};

// The WM_COMMAND identifiers posted to the window, taken from its queue.
std::vector<WPARAM> TakeCommands(HWND window);

class MainWindowTest : public ShellTest {
protected:
    MainWindowTest();
    ~MainWindowTest() override;
    void TearDown() override;

    // Builds the main window (its start page included); false when it failed.
    bool OpenMainWindow();
    void WritePage(const std::string& name, const std::string& inner = "");
    // The name of the shown page's root, empty when none.
    std::string ShownPage() const;

    CUIDialog* dialog_ = nullptr;
    CMainHandler* main_ = nullptr;
    bool flipInitialises_ = true;
    ProfilePanelHandler* profile_ = nullptr;
};

}  // namespace shell_test
