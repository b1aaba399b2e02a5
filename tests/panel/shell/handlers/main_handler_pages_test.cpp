// The main handler's content area over the real markup and toolkit: the
// start page, the page cache, forced shows, the pages that are not pages,
// links, the surround and setting pages, and re-validation.
#include <gtest/gtest.h>

#include "panel/skin/control_ticker.h"
#include "platform/ui/layered_snapshot.h"
#include "platform/ui/shell_api.h"
#include "tests/panel/shell/handlers/main_window_fixture.h"

namespace shell_test {
namespace {

TEST_F(MainWindowTest, TheStartPageIsTheLastPageWhenTheDeviceOffersIt) {
    const struct {
        const char* name;
        const char16_t* lastPage;
        const char16_t* defaultRender;
        const char* shown;
    } rows[] = {
        {"last page offered", u"HeadPhoneEQ", u"HeadPhone", "HeadPhoneEQ"},
        {"last page not offered", u"SpeakerEQ", u"HeadPhone", "HeadPhoneVol"},
        {"lighting page, known to no support test", u"PanelLEDLight", u"HeadPhone", "PanelLEDLight"},
        {"no last page", u"", u"HeadPhone", "HeadPhoneVol"},
        {"no default render endpoint", u"", u"", "MicInVol"},
        {"a last page naming another folder", u"..\\..\\Windows\\evil", u"HeadPhone", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        app_->settings.lastAPOName = row.lastPage;
        app_->driver.defaultRenderType = row.defaultRender;
        if (std::u16string(row.lastPage).find(u"evil") != std::u16string::npos)
            app_->driver.supported.insert(row.lastPage);
        ASSERT_TRUE(OpenMainWindow());
        EXPECT_EQ(ShownPage(), row.shown);
        EXPECT_EQ(main_->IsStartPageLoaded(), std::string(row.shown) != "");
        // The page name becomes the last page, loaded or not.
        EXPECT_EQ(Narrow(app_->settings.lastAPOName), Narrow(main_->GetCurrentPageName()));
        TearDown();
    }
}

TEST_F(MainWindowTest, WithoutEndpointsTheStartPageOnlyKeepsItsArea) {
    app_->driver.usable = app_->driver.endpoints = app_->driver.active = 0;
    ASSERT_TRUE(OpenMainWindow());
    EXPECT_EQ(main_->GetCurrentPage(), nullptr);
    EXPECT_TRUE(app_->driver.Lines("Select ").empty());
    // A device that arrives later gets its start page in that area.
    app_->driver.usable = app_->driver.endpoints = app_->driver.active = 2;
    main_->ReloadStartPage();
    EXPECT_EQ(ShownPage(), "HeadPhoneVol");
    CRect rect;
    main_->GetCurrentPage()->GetRect(&rect);
    EXPECT_EQ(rect.left, 50);
    main_->ReloadStartPage();
    EXPECT_EQ(LogLines("HeadPhoneVolHandler.Created").size(), 1u);
    // Loaded again, the start page replaces the one shown.
    main_->LoadStartPage(RECT{});
    EXPECT_EQ(LogLines("HeadPhoneVolHandler.Created").size(), 2u);
    EXPECT_EQ(LogLines("HeadPhoneVolHandler.Release").size(), 1u);
    EXPECT_EQ(main_->GetCurrentPage()->GetParent()->GetChildCount(), 7);
}

TEST_F(MainWindowTest, OnlyAKeepingPageIsCachedAndComesBackAsTheSameObject) {
    ASSERT_TRUE(OpenMainWindow());
    main_->ShowPage(u"SpeakerVirtual", false);
    CLayerWnd* shifter = main_->GetCurrentPage();
    main_->ShowPage(u"HeadPhoneEQ", false);
    main_->ShowPage(u"SpeakerVirtual", false);
    EXPECT_EQ(main_->GetCurrentPage(), shifter);
    EXPECT_TRUE(shifter->IsVisible());
    main_->ShowPage(u"HeadPhoneEQ", false);
    EXPECT_EQ(main_->CachedPageCount(), 1u);
    EXPECT_EQ(LogLines("SpeakerVirtualHandler.Created").size(), 1u);
    EXPECT_EQ(LogLines("SpeakerVirtualHandler.RefreshPage").size(), 2u);  // built, then shown from the cache
    EXPECT_EQ(LogLines("HeadPhoneEQHandler.Created").size(), 2u);
    EXPECT_EQ(LogLines("HeadPhoneEQHandler.StopSpeakerTest").size(), 1u);
    EXPECT_EQ(LogLines("HeadPhoneEQHandler.Release").size(), 1u);  // the page's canvas gave it back
    // The same name without force does nothing.
    const size_t lines = log_.size();
    main_->ShowPage(u"HeadPhoneEQ", false);
    EXPECT_EQ(log_.size(), lines);
}

// A control's tick reaches a page kept hidden in the cache, and only such
// a page: the shown page gets its own from the window, and an address that
// names nothing of the cache is compared, never followed.
TEST_F(MainWindowTest, ControlTicksReachOnlyPagesHiddenInTheCache) {
    ASSERT_TRUE(OpenMainWindow());
    main_->ShowPage(u"SpeakerVirtual", false);
    CLayerWnd* shifter = main_->GetCurrentPage();
    EXPECT_FALSE(main_->DeliverToCachedPage(SKIN_WM_CONTROL_FIRST, reinterpret_cast<WPARAM>(shifter), 0));
    main_->ShowPage(u"HeadPhoneEQ", false);
    EXPECT_TRUE(main_->DeliverToCachedPage(SKIN_WM_CONTROL_FIRST, reinterpret_cast<WPARAM>(shifter), 0));
    EXPECT_FALSE(main_->DeliverToCachedPage(SKIN_WM_CONTROL_FIRST,
                                            reinterpret_cast<WPARAM>(main_->GetCurrentPage()), 0));
    alignas(CLayerWnd) static const unsigned char kNothing[64] = {};
    EXPECT_FALSE(main_->DeliverToCachedPage(SKIN_WM_CONTROL_FIRST, reinterpret_cast<WPARAM>(kNothing), 0));
    EXPECT_FALSE(main_->DeliverToCachedPage(SKIN_WM_CONTROL_FIRST, 0, 0));
}

TEST_F(MainWindowTest, AForcedShowOfACachedPageDropsThePageAndItsCacheEntry) {
    ASSERT_TRUE(OpenMainWindow());
    main_->ShowPage(u"SpeakerVirtual", false);
    main_->ShowPage(u"HeadPhoneEQ", false);
    main_->ShowPage(u"SpeakerVirtual", false);  // from the cache, whose entry stays
    main_->ShowPage(u"SpeakerVirtual", true);
    EXPECT_EQ(main_->CachedPageCount(), 0u);
    EXPECT_EQ(LogLines("SpeakerVirtualHandler.Release").size(), 1u);
    EXPECT_EQ(LogLines("SpeakerVirtualHandler.Created").size(), 2u);
    // Leaving and coming back finds the new page, never the destroyed one.
    CLayerWnd* rebuilt = main_->GetCurrentPage();
    main_->ShowPage(u"HeadPhoneEQ", false);
    main_->ShowPage(u"SpeakerVirtual", false);
    EXPECT_EQ(main_->GetCurrentPage(), rebuilt);
    EXPECT_EQ(main_->CachedPageCount(), 1u);
    // ReloadPages empties the cache and builds the shown page again.
    main_->ReloadPages();
    EXPECT_EQ(main_->CachedPageCount(), 0u);
    EXPECT_EQ(LogLines("SpeakerVirtualHandler.Created").size(), 3u);
}

TEST_F(MainWindowTest, APageThatFailsToLoadLeavesNoCurrentPage) {
    ASSERT_TRUE(OpenMainWindow());
    main_->ShowPage(u"SpeakerEQ", false);  // no document
    EXPECT_EQ(main_->GetCurrentPage(), nullptr);
    EXPECT_EQ(LogLines("HeadPhoneVolHandler.Release").size(), 1u);
    main_->ShowPage(u"HeadPhoneEQ", false);
    EXPECT_EQ(ShownPage(), "HeadPhoneEQ");
}

// A page whose handler draws nothing in its first refresh is still drawn
// as soon as it is shown; the picture does not wait for another cause.
TEST_F(MainWindowTest, APageSwitchDrawsTheNewPageAtOnce) {
    WritePage("HeadPhoneEQ", "<Shape Name=\"Fill\" Left=\"0\" Top=\"0\" Width=\"40\" Height=\"40\" "
                             "Fill=\"Solid\" Solid.Color=\"#FFFF0000\"/>");
    ASSERT_TRUE(OpenMainWindow());
    dialog_->ShowWindow(SW_SHOW);
    Pump();
    main_->ShowPage(u"HeadPhoneEQ", false);
    Pump();
    ASSERT_EQ(ShownPage(), "HeadPhoneEQ");
    RECT page{};
    main_->GetCurrentPage()->GetRectInRoot(&page);
    const auto picture = ::ui::SnapshotWindow(dialog_->m_hWnd);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->At(page.left + 20, page.top + 20), 0xFFFF0000u);
}

TEST_F(MainWindowTest, TheEffectLauncherIsAProgramNotAPage) {
    ASSERT_TRUE(OpenMainWindow());
    auto& shell = ui::MachineShell(machine_);
    const struct {
        const char16_t* page;
        const char16_t* parameters;
        INT_PTR result;
        int messages;
    } rows[] = {
        {u"NahimicAudioEffects", u"/SHOW_AUDIO", 42, 0},
        {u"NahimicMicEffects", u"/SHOW_MIC", 42, 0},
        {u"NahimicMicEffects", u"/SHOW_MIC", 2, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.page));
        shell.Clear();
        app_->effectUINotFound = 0;
        shell.ScriptResult(u"%ProgramFiles%\\Nahimic\\Nahimic2\\UserInterface\\Nahimic2UILauncher.exe", row.result);
        main_->ShowPage(row.page, false);
        const auto runs = shell.Executions();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_NE(runs[0].file.find(u"Nahimic2UILauncher.exe"), std::u16string::npos);
        EXPECT_EQ(runs[0].parameters, row.parameters);
        EXPECT_FALSE(runs[0].hasOperation);
        EXPECT_EQ(app_->effectUINotFound, row.messages);
        EXPECT_EQ(ShownPage(), "HeadPhoneVol");
    }
}

TEST_F(MainWindowTest, OnlyWebLinksReachTheShell) {
    ASSERT_TRUE(OpenMainWindow());
    auto& shell = ui::MachineShell(machine_);
    const struct {
        const char16_t* link;
        bool opened;
    } rows[] = {
        {u"https://example.org/", true},
        {u"http://example.org/a?b=c", true},
        {u"HTTPS://EXAMPLE.ORG", true},
        {u"file:///C:/Windows/system32/calc.exe", false},
        {u"C:\\Windows\\system32\\cmd.exe", false},
        {u"javascript:alert(1)", false},
        {u"https://", false},
        {u"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.link));
        shell.Clear();
        main_->OpenLink(row.link);
        EXPECT_EQ(shell.Executions().size(), row.opened ? 1u : 0u);
    }
    shell.Clear();
    EXPECT_TRUE(main_->Click(u"BtnMainLogo"));
    ASSERT_EQ(shell.Executions().size(), 1u);
    EXPECT_EQ(shell.Executions()[0].file, u"https://example.org/orvanta");
}

TEST_F(MainWindowTest, TheMicrophonePagesApplyListeningAgainOnEveryShow) {
    app_->settings.micInListenToDevice = 1;
    ASSERT_TRUE(OpenMainWindow());
    main_->ShowPage(u"MicInENC", false);
    main_->ShowPage(u"MicInVol", false);
    main_->ShowPage(u"MicInENC", false);
    EXPECT_EQ(app_->driver.Lines("Listen "), (std::vector<std::string>{"Listen 2 1", "Listen 2 1"}));
    EXPECT_EQ(app_->settings.lastAPOName, u"MicInENC");
}

TEST_F(MainWindowTest, TheSurroundPageOfATypeIsItsFirstOfferedOne) {
    ASSERT_TRUE(OpenMainWindow());
    const struct {
        const char* name;
        LONG type;
        std::set<std::u16string> offered;
        const char* shown;
    } rows[] = {
        {"headphone, both offered", 7, {u"HeadPhoneUlvoSurroundHeadPhone", u"HeadPhoneUlvoSurroundSpeakers"},
         "HeadPhoneUlvoSurroundHeadPhone"},
        {"headphone, speakers only", 7, {u"HeadPhoneUlvoSurroundSpeakers"}, "HeadPhoneUlvoSurroundSpeakers"},
        {"headphone, none offered", 7, {}, "HeadPhoneVol"},
        {"a capture type", 2, {u"MicInUlvoSurroundSpeakers"}, "HeadPhoneVol"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        main_->ShowPage(u"HeadPhoneVol", false);
        app_->driver.supported = row.offered;
        main_->OnOpenSurroundPage(row.type);
        EXPECT_EQ(ShownPage(), row.shown);
    }
    main_->OnOpenSettingPage(2);
    EXPECT_EQ(Narrow(main_->GetCurrentPageName()), "HeadPhoneVol");  // no "MicInSetting" document
    EXPECT_EQ(app_->driver.Lines("Select ").back(), "Select MicInSetting");
}

TEST_F(MainWindowTest, ThePageOfAnEndpointThatLeftGivesWayToTheDefaultPage) {
    ASSERT_TRUE(OpenMainWindow());
    main_->ShowPage(u"HeadPhoneEQ", false);
    app_->driver.endpointStates[u"HeadPhone"] = 1;
    log_.clear();
    main_->RevalidateCurrentPage();
    EXPECT_EQ(log_, (std::vector<std::string>{"HeadPhoneEQHandler.RefreshPage"}));
    app_->driver.endpointStates[u"HeadPhone"] = 0;
    main_->RevalidateCurrentPage();
    EXPECT_EQ(ShownPage(), "HeadPhoneVol");
}

TEST_F(MainWindowTest, RefreshPageIfNamedRefreshesAModifiedPageWhoseNameMatches) {
    ASSERT_TRUE(OpenMainWindow());
    LoggingHandler* page = nullptr;
    app_->handlers[u"MicInAGC"] = [&] { return page = new LoggingHandler(u"AGCHandler", log_); };
    main_->ShowPage(u"MicInAGC", false);
    ASSERT_NE(page, nullptr);
    log_.clear();
    EXPECT_TRUE(main_->RefreshPageIfNamed(u"AGC"));
    EXPECT_TRUE(log_.empty());
    page->modified = true;
    EXPECT_TRUE(main_->RefreshPageIfNamed(u"AGC"));
    EXPECT_FALSE(main_->RefreshPageIfNamed(u"Speaker"));
    EXPECT_EQ(log_, (std::vector<std::string>{"AGCHandler.RefreshPage"}));
}

}  // namespace
}  // namespace shell_test
