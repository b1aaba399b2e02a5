// The main handler's content area: showing, caching and reloading pages.
#include <algorithm>

#include "panel/device/driver_instance_interface.h"
#include "panel/markup/kvl_controller.h"
#include "panel/markup/kvl_embed.h"
#include "panel/markup/kvl_window.h"
#include "panel/shell/main_handler.h"
#include "panel/shell/shell_handoff.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/side_panel_handlers.h"
#include "panel/shell/user_settings.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_object.h"
#include "platform/ui/shell_api.h"

namespace {

struct LauncherRow {
    const char16_t* page;
    const char16_t* parameters;
};
// Not pages: names that start the outside effect program instead.
constexpr LauncherRow kLaunchers[] = {
    {u"NahimicAudioEffects", u"/SHOW_AUDIO"},
    {u"NahimicMicEffects", u"/SHOW_MIC"},
};
// Showing these pages applies the microphone's listening setting again.
constexpr const char16_t* kListeningPages[] = {u"MicInENC", u"MicInBeamForming"};
constexpr LONG kMicIn = 2;

bool IsEmpty(const RECT& rect) { return rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0; }

}  // namespace

void CMainHandler::ShowPage(const std::u16string& name, bool force) {
    for (const LauncherRow& launcher : kLaunchers) {
        if (name != launcher.page) continue;
        if (ShellRunProgram(ShellProgram::EffectLauncher, launcher.parameters) <= 32) {
            if (IShellHost* host = GetShellHost()) host->ShowEffectUINotFound();
        }
        return;
    }
    if (name.empty() || (!force && name == currentName_)) return;
    std::lock_guard guard(lock_);
    LeaveCurrentPage(force);
    if (!ShowCachedPage(name)) {
        const bool loaded = LoadPage(name, contentRect_);
        if (!startPageLoaded_) startPageLoaded_ = loaded;
    }
    SaveLastPageName();
    if (std::find(std::begin(kListeningPages), std::end(kListeningPages), name) != std::end(kListeningPages)) {
        IShellHost* host = GetShellHost();
        IDriverInstance* driver = GetAppDriverInstance();
        if (driver != nullptr && host != nullptr && host->Settings() != nullptr)
            driver->SetListenToDevice(kMicIn, host->Settings()->micInListenToDevice);
    }
}

// The shown page leaves the window: kept hidden in the cache when its
// handler asks for that and the call is not forced, destroyed otherwise.
// A destroyed page leaves no cache entry behind, so the cache never hands
// out a page that is gone.
void CMainHandler::LeaveCurrentPage(bool force) {
    CLayerWnd* page = std::exchange(currentPage_, nullptr);
    if (page == nullptr) return;
    if (window_ != nullptr) window_->RemoveChild(page);
    IHandler* handler = HandlerOfLayer(page);
    if (force || handler == nullptr || !handler->KeepPageCached()) {
        if (handler != nullptr) handler->StopSpeakerTest();
        std::erase_if(cache_, [page](const PageCacheEntry& entry) { return entry.page == page; });
        DropPage(page);
        return;
    }
    if (FindCachedPage(currentName_) == nullptr) cache_.push_back({currentName_, page});
    page->SetVisible(FALSE, TRUE);
}

bool CMainHandler::DeliverToCachedPage(UINT message, WPARAM layer, LPARAM lParam) {
    auto* target = reinterpret_cast<CLayerWnd*>(layer);
    if (target == nullptr) return false;
    std::lock_guard guard(lock_);
    for (const PageCacheEntry& entry : cache_) {
        if (entry.page == currentPage_ || (entry.page != target && !entry.page->IsDescendant(target))) continue;
        target->OnPrivateMessage(message, lParam, 0);
        return true;
    }
    return false;
}

// The page's skin object releases the page's handler as it goes.
void CMainHandler::DropPage(CLayerWnd* page) {
    page->DestroyChildren();
    delete page;
}

bool CMainHandler::ShowCachedPage(const std::u16string& name) {
    CLayerWnd* page = FindCachedPage(name);
    if (page == nullptr) return false;
    currentPage_ = page;
    page->SetVisible(TRUE, TRUE);
    currentName_ = name;
    if (window_ != nullptr) window_->AddChild(page);
    if (IDriverInstance* driver = GetAppDriverInstance()) driver->SelectEndpoint(name);
    // A cached page shown again may belong to another entry than the one
    // highlighted (a page chosen from another entry's jack menu).
    MarkDeviceListEntry(name);
    if (IHandler* handler = HandlerOfLayer(page)) handler->RefreshPage();
    return true;
}

void CMainHandler::MarkDeviceListEntry(const std::u16string& name) {
    IPanelDeviceListHandler* list = DeviceList();
    if (list == nullptr) return;
    if (name == u"PanelLEDLight") list->CheckLedEntry();
    else list->MarkSelectedDevice();
}

bool CMainHandler::LoadPage(const std::u16string& name, const RECT& area) {
    if (IDriverInstance* driver = GetAppDriverInstance()) driver->SelectEndpoint(name);
    MarkDeviceListEntry(name);
    bool loaded = false;
    IShellHost* host = GetShellHost();
    auto* controller = host != nullptr ? dynamic_cast<CKvlController*>(host->MarkupController()) : nullptr;
    CxSkinDialog* dialog = MainDialog();
    // The page name becomes a file name: only a plain one is looked for.
    if (controller != nullptr && dialog != nullptr && IsPlainDocumentName(name)) {
        if (IKvlObject* wrapper = CKvlWindow::CreateInstance(controller->Context(), static_cast<CxSkinObject*>(dialog))) {
            const std::u16string path = host->ResolveSkinPath(u"apo" + name + u".kvl");
            auto* root = dynamic_cast<CxSkinObject*>(controller->LoadInto(path.c_str(), wrapper, area));
            if (root != nullptr && root->GetLayer() != nullptr) {
                currentPage_ = root->GetLayer();
                currentName_ = name;
                loaded = true;
            }
            wrapper->Release();
        }
    }
    // Drawn here, whatever the page's handler does in its first refresh (it
    // may draw nothing): the window shows the new page, or the emptied area,
    // at once.
    if (window_ != nullptr) window_->Invalidate(TRUE);
    if (window_ != nullptr) window_->OnMouseMove(0, CPoint(0, 0));
    SaveLastPageName();
    return loaded;
}

void CMainHandler::LoadStartPage(const RECT& area) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || driver->GetEndpointCount() < 1) {
        contentRect_ = area;
        return;
    }
    currentName_ = GetLastAPOName();
    // The lighting page is no feature of an endpoint: no support test knows it.
    if (currentName_ != u"PanelLEDLight" && driver->IsFeatureSupported(currentName_) == 0) currentName_.clear();
    if (currentName_.empty()) {
        std::u16string typeName;
        driver->GetDefaultRenderTypeName(typeName);
        driver->GetEndpointPageName(currentName_, typeName);
    }
    if (currentName_.empty()) {
        std::u16string typeName;
        driver->GetDefaultCaptureTypeName(typeName);
        driver->GetEndpointPageName(currentName_, typeName);
    }
    if (!IsEmpty(area)) contentRect_ = area;
    std::lock_guard guard(lock_);
    // A second start page replaces the first instead of lying over it.
    LeaveCurrentPage(true);
    startPageLoaded_ = LoadPage(currentName_, contentRect_);
}

void CMainHandler::LoadStartPageOf(IxSkinObject* parentControl, const RECT& area) {
    auto* handler = dynamic_cast<CMainHandler*>(CxSkinObject::FindListenerSource(dynamic_cast<CxSkinObject*>(parentControl)));
    if (handler != nullptr) handler->LoadStartPage(area);
}

void CMainHandler::ReloadStartPage() {
    if (!startPageLoaded_) LoadStartPage(RECT{});
}

CLayerWnd* CMainHandler::FindCachedPage(const std::u16string& name) const {
    for (const PageCacheEntry& entry : cache_)
        if (entry.name == name) return entry.page;
    return nullptr;
}

void CMainHandler::ClearPageCache() {
    std::lock_guard guard(lock_);
    for (const PageCacheEntry& entry : cache_)
        if (entry.page != currentPage_) DropPage(entry.page);
    cache_.clear();
}

void CMainHandler::ReloadPages() {
    ClearPageCache();
    ShowPage(currentName_, true);
}

void CMainHandler::ShowDefaultPage() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    std::u16string typeName, page;
    driver->GetDefaultRenderTypeName(typeName);
    driver->GetEndpointPageName(page, typeName);
    if (page.empty()) {
        driver->GetDefaultCaptureTypeName(typeName);
        driver->GetEndpointPageName(page, typeName);
    }
    ShowPage(page, false);
}

void CMainHandler::RevalidateCurrentPage() {
    std::lock_guard guard(lock_);
    if (currentPage_ == nullptr) return;
    IHandler* handler = CurrentPageHandler();
    IDriverInstance* driver = GetAppDriverInstance();
    if (currentName_ == u"PanelLEDLight" || driver == nullptr) {
        if (handler != nullptr) handler->RefreshPage();
        return;
    }
    std::u16string typeName;
    driver->EndpointTypeName(typeName, driver->EndpointTypeFromNamePrefix(currentName_));
    if (driver->GetEndpointState(typeName) == 1) {
        if (handler != nullptr) handler->RefreshPage();
    } else {
        ShowDefaultPage();
    }
}

void CMainHandler::OnOpenSettingPage(LONG endpointType) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    std::u16string typeName;
    driver->EndpointTypeName(typeName, endpointType);
    if (!typeName.empty()) ShowPage(typeName + u"Setting", false);
}

void CMainHandler::OnOpenSurroundPage(LONG endpointType) {
    constexpr LONG kSpeaker = 1, kHeadPhone = 7, kSpeakerQuarter = 12;
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    const char16_t* order[2] = {};
    if (endpointType == kSpeaker || endpointType == kSpeakerQuarter) {
        order[0] = u"UlvoSurroundSpeakers";
        order[1] = u"UlvoSurroundHeadPhone";
    } else if (endpointType == kHeadPhone) {
        order[0] = u"UlvoSurroundHeadPhone";
        order[1] = u"UlvoSurroundSpeakers";
    } else {
        return;
    }
    std::u16string typeName;
    driver->EndpointTypeName(typeName, endpointType);
    if (typeName.empty()) return;
    for (const char16_t* feature : order) {
        const std::u16string page = typeName + feature;
        if (driver->IsFeatureSupported(page) != 0) {
            ShowPage(page, false);
            return;
        }
    }
}

std::u16string CMainHandler::GetLastAPOName() const {
    IShellHost* host = GetShellHost();
    return host != nullptr && host->Settings() != nullptr ? host->Settings()->lastAPOName : std::u16string();
}

void CMainHandler::SaveLastPageName() {
    IShellHost* host = GetShellHost();
    if (host != nullptr && host->Settings() != nullptr) host->Settings()->lastAPOName = currentName_;
}
