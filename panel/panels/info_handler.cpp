#include "panel/panels/info_handler.h"

#include <algorithm>

#include "panel/device/driver_instance.h"
#include "panel/framework/app_services.h"
#include "panel/panels/feature_logo_table.h"
#include "panel/panels/information_info.h"
#include "panel/shell/shell_handoff.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/ui_dialog.h"
#include "panel/skin/ix_skin_panel.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/afx_dialog.h"

namespace {

// A version row: its text control and the text property read for it (none:
// the panel's own version).
struct InfoVersionItem {
    const char16_t* control;
    const char16_t* property;
};
constexpr InfoVersionItem kInfoVersionItems[] = {
    {u"AudioCodec", u"GetAudioCodecName"},
    {u"DriverVer", u"GetDriverVer"},
    {u"FirmwareVer", u"GetFirmwareVer"},
    {u"DirectXVer", u"GetDirectXVer"},
    {u"CPLVer", nullptr},
};
constexpr const char16_t* kInfoPanelVersion = u"1.0.0.1";
constexpr LONG kInfoTextValueType = 3;
constexpr size_t kInfoVersionChars = 256;  // 512 bytes: 255 characters and the terminator

constexpr const char16_t* kDetailTemplates[] = {u"item", u"itemVer", u"itemDate"};
constexpr int kMinDetailRowHeight = 15;
// The part of the list the window shows without scrolling.
constexpr int kDetailListView = 80;

struct InfoButton {
    const char16_t* control;
    void (CInfoHandler::*action)();
};

SIZE InfoControlSize(CxSkinCtrl* control) {
    if (control == nullptr) return SIZE{0, 0};
    RECT rect{};
    control->GetRect(&rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

CInfoHandler::CInfoHandler(int flavour) : flavour_(flavour) {
    name_ = flavour == kInformationFlavour ? u"InfoHandler" : u"InfoDetailHandler";
}

void CInfoHandler::RefreshPage() {
    if (flavour_ == kInformationFlavour) {
        ShowVersions();
        LayOutLogos();
    } else {
        ShowModules();
    }
}

void CInfoHandler::ShowVersions() {
    IDriverInstance* driver = GetAppDriverInstance();
    for (const InfoVersionItem& row : kInfoVersionItems) {
        if (row.property == nullptr) continue;
        std::u16string text;
        if (std::u16string_view(row.property) == u"GetDirectXVer") {
            // Read once by the driver instance's worker, not here.
            if (auto* instance = dynamic_cast<CDriverInstance*>(driver)) text = instance->GetDirectXVersion();
        } else if (driver != nullptr) {
            WCHAR value[kInfoVersionChars] = {};
            if (driver->GetProperty(row.property, value, kInfoTextValueType, sizeof(value), nullptr, 0, 0, TRUE, FALSE) == 0) {
                value[kInfoVersionChars - 1] = u'\0';
                text = value;
            }
        }
        if (CxSkinCtrl* control = FindControl(row.control)) control->SetText(text.c_str());
    }
    if (CxSkinCtrl* control = FindControl(u"CPLVer")) control->SetText(kInfoPanelVersion);
    if (driver == nullptr || driver->IsAsioSupported() == 0)
        if (CxSkinCtrl* legal = FindControl(u"BtnLegal")) legal->SetVisible(FALSE, FALSE);
}

void CInfoHandler::LayOutLogos() {
    const std::span<const FeatureLogoRow> rows = FeatureLogoTable();
    IDriverInstance* driver = GetAppDriverInstance();
    std::u16string output;
    if (driver != nullptr) {
        driver->GetSpeakerTypeName(output);
        if (output.empty()) driver->GetDefaultRenderTypeName(output);
    }
    std::vector<int> supported(rows.size(), 0);
    for (size_t i = 0; i < rows.size() && driver != nullptr; ++i) {
        const std::u16string_view feature(rows[i].feature);
        const bool yes = feature == u"ASIO" ? driver->IsAsioSupported() != 0
                                            : driver->IsFeatureSupported((rows[i].microphone ? std::u16string(u"MicIn")
                                                                                             : output) +
                                                                         rows[i].feature) != 0;
        supported[i] = yes ? 1 : 0;
    }
    const std::vector<int> shown = FoldFeatureLogoGroups(rows, std::move(supported));
    const int count = static_cast<int>(std::count(shown.begin(), shown.end(), 1));
    if (count == 0) return;
    const SIZE canvas = InfoControlSize(FindControl(u"LogoCanvas"));
    const SIZE logo = InfoControlSize(FindControl(rows.front().logo));
    int placed = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (shown[i] != 1) continue;
        CxSkinCtrl* control = FindControl(rows[i].logo);
        if (control == nullptr) continue;
        POINT at{};
        if (!FeatureLogoPosition(count, placed, canvas, logo, at)) break;
        control->MoveTo(at.x, at.y);
        control->SetVisible(TRUE, FALSE);
        ++placed;
    }
}

void CInfoHandler::ShowModules() {
    CxSkinCtrl* templates[std::size(kDetailTemplates)] = {};
    bool complete = true;
    for (size_t i = 0; i < std::size(kDetailTemplates); ++i) {
        templates[i] = FindControl(kDetailTemplates[i]);
        complete = complete && templates[i] != nullptr;
    }
    if (!complete) {
        for (CxSkinCtrl* control : templates)
            if (control != nullptr) control->SetVisible(FALSE, FALSE);
        for (const char16_t* arrow : {u"ArrowUp", u"ArrowDown"})
            if (CxSkinCtrl* control = FindControl(arrow)) control->EnableWindow(FALSE, FALSE);
        if (window_ != nullptr) window_->Invalidate(FALSE);
        return;
    }
    IAppServices* app = GetAppServices();
    moduleTexts_.clear();
    if (app != nullptr)
        for (InformationModule& module : ReadInformationInfo(app->ProgramFolder())) {
            moduleTexts_.push_back(std::move(module.name));
            moduleTexts_.push_back(std::move(module.version));
            moduleTexts_.push_back(std::move(module.date));
        }
    const int rows = static_cast<int>(moduleTexts_.size() / std::size(kDetailTemplates));
    int rowHeight = kMinDetailRowHeight;
    for (CxSkinCtrl* control : templates) rowHeight = std::max(rowHeight, static_cast<int>(InfoControlSize(control).cy));
    // A refresh reuses the copies the last one made, so no row is drawn
    // twice over itself; copies beyond the rows hide.
    rowCopies_.resize(std::size(kDetailTemplates));
    for (int row = 0; row < rows; ++row)
        for (size_t column = 0; column < std::size(kDetailTemplates); ++column) {
            const std::u16string& text = moduleTexts_[static_cast<size_t>(row) * std::size(kDetailTemplates) + column];
            if (row == 0) {
                templates[column]->SetText(text.c_str());
                continue;
            }
            std::vector<CxSkinCtrl*>& copies = rowCopies_[column];
            if (copies.size() < static_cast<size_t>(row)) {
                CxSkinCtrl* made = templates[column]->Clone();
                if (made == nullptr) continue;
                copies.push_back(made);
            }
            if (copies.size() < static_cast<size_t>(row)) continue;
            CxSkinCtrl* copy = copies[static_cast<size_t>(row) - 1];
            copy->SetVisible(TRUE, FALSE);
            RECT rect{};
            templates[column]->GetRect(&rect);
            const int shift = row * (rowHeight + 1);
            copy->SetRect(RECT{rect.left, rect.top + shift, rect.right, rect.bottom + shift}, FALSE);
            copy->SetText(text.c_str());
        }
    for (std::vector<CxSkinCtrl*>& copies : rowCopies_)
        for (size_t extra = rows > 0 ? static_cast<size_t>(rows) - 1 : 0; extra < copies.size(); ++extra)
            copies[extra]->SetVisible(FALSE, FALSE);
    if (auto* list = dynamic_cast<IxSkinPanel*>(FindControl(u"PanelDetailList"))) {
        list->SetScrollSize(std::max(0, (rowHeight + 1) * rows - kDetailListView), TRUE);
        list->SetScrollPos(savedScroll_, TRUE, TRUE);
        SetControlState(u"ArrowUp", FALSE);
        SetControlState(u"ArrowDown", FALSE);
    }
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

bool CInfoHandler::IsElementEnabled(LPCWSTR name) {
    const std::u16string_view element = name != nullptr ? name : u"";
    const bool up = element == u"ArrowUp";
    if (!up && element != u"ArrowDown") return true;
    auto* list = dynamic_cast<IxSkinPanel*>(FindControl(u"PanelDetailList"));
    if (list == nullptr) return true;
    const int position = list->GetScrollPos(TRUE);
    return up ? position != 0 : position < list->GetScrollSize(TRUE);
}

BOOL CInfoHandler::Click(LPCWSTR name) {
    const std::u16string_view clicked = name != nullptr ? name : u"";
    static constexpr InfoButton kInfoButtons[] = {
        {u"BtnExit", &CInfoHandler::EndDialogCancel},
        {u"BtnClose", &CInfoHandler::EndDialogOK},
        {u"BtnDetail", &CInfoHandler::OpenDetailWindow},
        {u"BtnLegal", &CInfoHandler::OpenLegalWindow},
        {u"DetailWindowExit", &CInfoHandler::EndDialogCancel},
        {u"DetailWindowClose", &CInfoHandler::EndDialogOK},
    };
    if (clicked == u"BtnUrl") {
        // The Tag comes from the skin or its language file: only a web link
        // goes to the shell.
        if (CxSkinCtrl* link = FindControl(u"BtnUrl"); link != nullptr && !link->GetTag().empty())
            ShellOpenWebLink(link->GetTag());
        return TRUE;
    }
    if (clicked == u"ArrowUp" || clicked == u"ArrowDown") {
        PageDetailList(clicked == u"ArrowDown");
        return TRUE;
    }
    for (const InfoButton& row : kInfoButtons)
        if (clicked == row.control) {
            (this->*row.action)();
            break;
        }
    return TRUE;
}

void CInfoHandler::PageDetailList(bool forward) {
    auto* list = dynamic_cast<IxSkinPanel*>(FindControl(u"PanelDetailList"));
    if (list == nullptr) return;
    if (forward) list->PageForward(TRUE);
    else list->PageBack(TRUE);
    savedScroll_ = list->GetScrollPos(TRUE);
    SetControlState(u"ArrowUp", TRUE);
    SetControlState(u"ArrowDown", TRUE);
}

void CInfoHandler::OpenDetailWindow() { RunChildWindow(u"DialogInfo_DetailWindow"); }
void CInfoHandler::OpenLegalWindow() { RunChildWindow(u"DialogInfo_Legal"); }
void CInfoHandler::EndDialogCancel() { EndWith(IDCANCEL); }
void CInfoHandler::EndDialogOK() { EndWith(IDOK); }

void CInfoHandler::RunChildWindow(const char16_t* document) {
    IShellHost* host = GetShellHost();
    if (host == nullptr || window_ == nullptr) return;
    CUIDialog dialog(kPopupDialogTemplate, window_->GetOwnerWnd());
    dialog.SetMarkupPath(host->ResolveSkinPath(std::u16string(document) + u".kvl"));
    dialog.DoModal();
}

void CInfoHandler::EndWith(int result) {
    if (window_ == nullptr) return;
    if (auto* dialog = dynamic_cast<CDialog*>(window_->GetOwnerWnd())) dialog->EndDialog(result);
}
