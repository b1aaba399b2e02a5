#pragma once
// Effect pages over the real device road: a page of each effect family in a
// small markup dialog whose root handler stands for the main window's (it
// records reports, posts and the thread they came on), the shell's test
// application as host with a message box that records and answers from a
// queue, and the real driver instance over the outside stand-ins, which
// answer from a model the test writes and are reached through their test
// hooks. Input, virtual time and golden pictures come from the skinned
// dialogs' fixture; the library's events reach the host on the UI thread
// as the main window's would.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel/device/driver_instance.h"
#include "panel/shell/ui_dialog.h"
#include "tests/fakes/shell_test_app.h"
#include "tests/fakes/skin_dialog_fixture.h"

namespace effect_test {

// The markup dialog a page is shown in. It records the main window's
// private messages that reach it as "post <id> <wParam>" (a handler's
// address as "handler"), then handles them as any markup dialog does.
class RecordingHostDialog final : public CUIDialog {
public:
    RecordingHostDialog(std::vector<std::string>& log);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::vector<std::string>& log_;
};

// One page at a time in a dialog named "Dialog_EffectHost" whose handler
// is a recording main handler (shell_test::ReportingMain) over `log`.
class PageHost {
public:
    PageHost(shell_test::TestShellApp& app, std::filesystem::path skinFolder, std::vector<std::string>& log,
             std::function<std::string(const std::u16string&)> describeReport = {});
    ~PageHost();
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // Builds the page `name` with the markup `inner` inside a 600 x 400
    // canvas of that name and refreshes it, as the main handler does when
    // it shows a page; its handler, or null.
    IHandler* Open(const std::string& name, const std::string& inner);
    void Close();
    CUIDialog* Dialog() const { return dialog_; }
    // The host's main handler while a page is open, else null.
    shell_test::ReportingMain* Main() const { return main_; }

private:
    shell_test::TestShellApp& app_;
    std::filesystem::path skinFolder_;
    std::vector<std::string>& log_;
    CUIDialog* dialog_ = nullptr;
    shell_test::ReportingMain* main_ = nullptr;
};

// The effect families and the page of each that the fixture can build with
// every control its handler looks up.
enum class EffectFamily {
    Equaliser,
    Karaoke,
    MicKaraoke,
    Tone,
    Lowdrift,
    SurroundHeadphone,
    VirtualSurround,
    SurroundSpeakers,
    Orbiqa,
};
struct FamilyPage {
    EffectFamily family;
    const char* page;  // the page name the factory knows it by
    std::string markup;
};
const FamilyPage& PageOf(EffectFamily family);

class EffectPageFixture : public skin_test::SkinDialogFixture {
protected:
    EffectPageFixture();
    ~EffectPageFixture() override;
    void TearDown() override;

    // Puts the stand-ins beside `model` into the program folder, starts the
    // real driver instance over them and enumerates the endpoints; the
    // library's events reach the host window on the UI thread. Null when
    // the instance cannot be made.
    CDriverInstance* StartDevice(const std::string& model);
    // Selects the endpoint the page's name names and opens the page with
    // the markup `inner`; its handler, or null.
    IHandler* OpenPage(const std::string& page, const std::string& inner);
    // The family's page with every control, under its own name or `page`.
    template <typename Handler>
    Handler* OpenFamilyPage(EffectFamily family, const std::string& page = {}) {
        const FamilyPage& shown = PageOf(family);
        return dynamic_cast<Handler*>(OpenPage(page.empty() ? shown.page : page, shown.markup));
    }

    // Moves virtual time on a millisecond at a time, handling what is
    // posted, until `done` holds (true) or `limitMs` have passed (false).
    bool AdvanceUntil(const std::function<bool()>& done, int limitMs);
    // The control of that name on the open page, or null; a mouse click on
    // its centre as the window system routes it (false: no such control).
    CxSkinCtrl* Control(const char16_t* name) const;
    bool ClickControl(const char16_t* name);

    // The stand-in's hooks, on the endpoint of model id `endpoint`.
    std::string DeviceValue(ULONG endpoint, const char16_t* name);
    void SetDeviceValue(ULONG endpoint, const char16_t* name, const char16_t* text);
    // After `skip` passing calls, `count` accesses (1 read, 2 write, 3 both)
    // of the property fail (count < 0: all; 0 clears).
    void FailProperty(const char16_t* name, LONG access, LONG skip = 0, LONG count = -1);
    void FailExport(const char* exportName, LONG skip = 0, LONG count = -1);
    void RaiseDeviceEvent(ULONG endpoint, LONG eventType, LONG eventKind = 0);
    // The property writes that reached the library since the last
    // ClearDeviceLog, in order: "<name>=<result>", with `withEndpoint`
    // "<endpoint id>:<name>=<result>".
    std::vector<std::string> DeviceWrites(bool withEndpoint = false);
    std::string DeviceLog();
    void ClearDeviceLog();
    // Test sounds the sequencer can find, in the program folder.
    void WriteTestSounds();

    // The log's lines: "report <key> <flag>[ = <device value>][ (worker)]",
    // "post <id> <wParam>", "event <type> <kind>".
    std::vector<std::string> Lines(const std::string& prefix) const;
    std::vector<std::string> Reports() const { return Lines("report "); }
    std::vector<std::string> Posts() const { return Lines("post "); }
    shell_test::ReportingMain* Main() const { return host_ ? host_->Main() : nullptr; }
    CSoundPlayer& Player() { return Main()->SoundPlayer(); }
    // The current endpoint's model id, or 0.
    ULONG CurrentEndpoint();

    std::vector<std::string> log_;
    std::unique_ptr<shell_test::TestShellApp> app_;
    std::optional<PageHost> host_;
    CDriverInstance* driver_ = nullptr;

private:
    // The stand-in as the driver loaded it, for its hooks: one more
    // reference, dropped at the end.
    HMODULE Confora();
    HMODULE confora_ = nullptr;
    CWnd* events_ = nullptr;
};

}  // namespace effect_test
