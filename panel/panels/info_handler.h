#pragma once
// CInfoHandler: the information dialog ("DialogInfo", flavour 1) and its
// detail window ("DialogInfo_DetailWindow", flavour 0). The dialog shows the
// codec, driver, firmware, DirectX and panel versions, the logos of the
// features the device supports and buttons for a link, the detail window
// and the legal window; the detail window lists the modules of
// "Information.info" in a scrolling list. The legal window's markup names
// its window "DialogInfo_DetailWindow", so a detail-flavour handler serves
// its two close buttons (its list templates are absent, so it lists
// nothing). Each opening makes a new dialog and handler. UI thread only.
#include <string>
#include <vector>

#include "panel/shell/base_handler.h"

// The dialog's own operations, in this order.
class IInfoHandler {
public:
    virtual void OpenDetailWindow() = 0;
    virtual void EndDialogCancel() = 0;  // IDCANCEL
    virtual void EndDialogOK() = 0;      // IDOK

protected:
    ~IInfoHandler() = default;
};

class CInfoHandler : public CBaseHandler, public IInfoHandler {
public:
    static constexpr int kDetailFlavour = 0;
    static constexpr int kInformationFlavour = 1;

    // "InfoHandler" for flavour 1, "InfoDetailHandler" for flavour 0.
    explicit CInfoHandler(int flavour);

    // Flavour 1: versions, "CPLVer", "BtnLegal" hidden without ASIO, logos.
    // Flavour 0: the modules, one row per module under the templates.
    void RefreshPage() override;
    // "ArrowUp" while the list is scrolled down, "ArrowDown" while it can
    // scroll further; both without a list; every other control.
    bool IsElementEnabled(LPCWSTR name) override;
    // The buttons of both windows; always handled. "BtnUrl" opens its Tag
    // only when it is an http or https link.
    BOOL Click(LPCWSTR name) override;

    void OpenDetailWindow() override;
    void EndDialogCancel() override;
    void EndDialogOK() override;
    virtual void OpenLegalWindow();

    int Flavour() const { return flavour_; }
    const std::vector<std::u16string>& ModuleTexts() const { return moduleTexts_; }
    int SavedScrollPosition() const { return savedScroll_; }

private:
    void ShowVersions();
    void LayOutLogos();
    void ShowModules();
    void PageDetailList(bool forward);
    void RunChildWindow(const char16_t* document);
    void EndWith(int result);

    int flavour_;
    int savedScroll_ = 0;
    std::vector<std::u16string> moduleTexts_;  // name, version, date per module
    // Per column, the copies of the first row's text that show the other
    // rows, in row order; a refresh reuses them (the window's tree owns them).
    std::vector<std::vector<CxSkinCtrl*>> rowCopies_;
};
