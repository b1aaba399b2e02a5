// Two instances on one machine: the second finds the first's window, hands
// it its switches and ends; the activation rule the first applies.
#include <gtest/gtest.h>

#include "panel/device/driver_instance.h"
#include "panel/device/property_value_cache.h"
#include "panel/markup/profile_control.h"
#include "platform/ui/library_api.h"
#include "platform/ui/window_api.h"
#include "tests/panel/shell/application/app_fixture.h"

namespace app_testing {
namespace {

// The first instance's main window as far as the hand-over needs it: a
// top-level window with the title that records the activation messages.
class FirstWindow {
public:
    FirstWindow(const std::u16string& title, UINT activation) : activation_(activation) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &Procedure;
        windowClass.lpszClassName = u"FirstInstance";
        RegisterClassExW(&windowClass);
        hwnd = CreateWindowExW(0, u"FirstInstance", title.c_str(), WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~FirstWindow() {
        DestroyWindow(hwnd);
        UnregisterClassW(u"FirstInstance", nullptr);
    }
    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

    HWND hwnd = nullptr;
    std::vector<std::pair<WPARAM, LPARAM>> received;

private:
    static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<FirstWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr && message == self->activation_) self->received.emplace_back(wParam, lParam);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    UINT activation_;
};

TEST_F(AppFixture, SecondInstanceSendsItsSwitchesAndEnds) {
    InstallDevice();
    struct Row {
        const char16_t* switches;
        WPARAM sent;
    };
    const Row rows[] = {
        {u"", 0}, {u"/q", 8}, {u"/i", 16}, {u"/h", 0}, {u"/h /i", 16}, {u"/q /i", 24}, {u"/d /i", 17}, {u"/u", 4},
    };
    RecordingWindows first;
    std::vector<RecordingWindows> seconds(std::size(rows));
    first.whileMainRuns = [&](CLumivaneApp& app) {
        FirstWindow window(app.Title(), app.ActivationMessage());
        const size_t libraries = ui::LoadedLibraryCount();
        for (size_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE(std::string(rows[i].switches, rows[i].switches + std::char_traits<char16_t>::length(rows[i].switches)));
            std::filesystem::remove(root_.HostPath(std::string(kAppDataHost) + "setting.ini"));
            ui::Process second(root_.Machine());
            Run(second, rows[i].switches, seconds[i]);
            window.Pump();
            ASSERT_EQ(window.received.size(), i + 1);
            EXPECT_EQ(window.received[i], std::make_pair(rows[i].sent, LPARAM{0}));
            // The second made nothing: no window, no controller, no libraries.
            EXPECT_TRUE(seconds[i].events.empty());
            EXPECT_EQ(ui::LoadedLibraryCount(), libraries);
            // ... and still wrote its settings at exit ("/u" deletes them after).
            EXPECT_EQ(AppDataHas("setting.ini"), (rows[i].sent & kFlagDeleteAppData) == 0);
            // The first keeps its own application and services.
            EXPECT_EQ(AfxGetApp(), &app);
            EXPECT_EQ(GetAppServices(), &app);
            EXPECT_NE(app.DriverInstance(), nullptr);
        }
        EXPECT_NE(GetWindowLongPtrW(window.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    };
    Run(u"", first);
    EXPECT_EQ(first.events, std::vector<std::string>{"main 0"});
    EXPECT_EQ(ui::LoadedLibraryCount(), 0u);
}

// With the mutex held but no window of that title (the first is still
// starting, or runs hidden without a window yet), the second ends silently.
TEST_F(AppFixture, SecondInstanceWithoutTheFirstWindowSendsNothing) {
    InstallDevice();
    RecordingWindows first, second;
    first.whileMainRuns = [&](CLumivaneApp&) {
        ui::Process other(root_.Machine());
        Run(other, u"/i", second);
    };
    Run(u"", first);
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ(first.events, std::vector<std::string>{"main 0"});
}

// After the first instance ended, a new start runs as a first instance.
TEST_F(AppFixture, TheMutexGoesWithTheInstance) {
    InstallDevice();
    RecordingWindows first, later;
    Run(u"", first);
    ui::Process other(root_.Machine());
    Run(other, u"", later);
    EXPECT_EQ(later.events, std::vector<std::string>{"main 0"});
}

// What the program keeps process-wide is per process: the application, the
// driver instance, the property-value cache and the profile controller of a
// running panel are not another process's.
TEST_F(AppFixture, EachProcessKeepsItsOwnApplicationDriverInstanceAndCaches) {
    InstallDevice();
    RecordingWindows first;
    first.whileMainRuns = [&](CLumivaneApp& app) {
        IDriverInstance* driver = app.DriverInstance();
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(CDriverInstance::GetDriverInstance(), driver);
        CPropertyValueCache* cache = CPropertyValueCache::GetInstance();
        CProfileControl* profiles = CProfileControl::GetInstance();
        ui::Process other(root_.Machine());
        {
            ui::ProcessScope scope(other);
            EXPECT_EQ(GetAppServices(), nullptr);
            EXPECT_EQ(CDriverInstance::GetDriverInstance(), nullptr);  // no application there
            CPropertyValueCache* otherCache = CPropertyValueCache::GetInstance();
            EXPECT_NE(otherCache, cache);
            EXPECT_EQ(CPropertyValueCache::GetInstance(), otherCache);
            CPropertyValueCache::DestroyInstance();
            CProfileControl* otherProfiles = CProfileControl::GetInstance();
            EXPECT_NE(otherProfiles, profiles);
            otherProfiles->Release();
            // An application there gets a driver instance of its own.
            SetAppServices(&app);
            CDriverInstance* otherDriver = CDriverInstance::GetDriverInstance();
            EXPECT_NE(otherDriver, nullptr);
            EXPECT_NE(static_cast<IDriverInstance*>(otherDriver), driver);
            if (otherDriver != nullptr) otherDriver->Release();
            // What its device-info store loaded there is that process's too.
            if (CProfileControl* loaded = CProfileControl::GetInstance()) loaded->Release();
            SetAppServices(nullptr);
        }
        EXPECT_EQ(GetAppServices(), &app);
        EXPECT_EQ(CDriverInstance::GetDriverInstance(), driver);
        EXPECT_EQ(CPropertyValueCache::GetInstance(), cache);
        EXPECT_EQ(CProfileControl::GetInstance(), profiles);
    };
    Run(u"", first);
    EXPECT_EQ(first.events, std::vector<std::string>{"main 0"});
    EXPECT_EQ(first.defaultsRegistered, 1);
}

TEST(ActivationTest, OnlyWhatASecondInstanceSendsIsApplied) {
    struct Row {
        WPARAM flags;
        LPARAM second;
        Activation expected;
    };
    const Row rows[] = {
        {0, 0, Activation::BringForward},   {1, 0, Activation::ApplyFlags},    {4, 0, Activation::ApplyFlags},
        {8, 0, Activation::ApplyFlags},     {16, 0, Activation::ApplyFlags},   {9, 0, Activation::ApplyFlags},
        {2, 0, Activation::BringForward},   {18, 0, Activation::BringForward}, {17, 0, Activation::BringForward},
        {24, 0, Activation::BringForward},  {32, 0, Activation::BringForward}, {8, 1, Activation::BringForward},
        {static_cast<WPARAM>(-1), 0, Activation::BringForward},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ClassifyActivation(row.flags, row.second), row.expected) << row.flags << " " << row.second;
}

}  // namespace
}  // namespace app_testing
