#pragma once
// CIntelliTip: the slider's value tip, a small popup tool window showing a
// short text beside the thumb. Its anchor is its top-right corner in screen
// coordinates; it never takes the activation, and hides itself one second
// after its last change.
#include <string>

#include "platform/ui/afx_win.h"

class CIntelliTip : public CWnd {
    DECLARE_DYNAMIC(CIntelliTip)
public:
    CIntelliTip() = default;
    ~CIntelliTip() override;

    static constexpr UINT_PTR kHideTimer = 2003;
    static constexpr UINT kHideAfterMs = 1000;
    static constexpr int kPadX = 8;  // text extent plus 8 x 4 pixels
    static constexpr int kPadY = 4;

    // A popup tool window owned by the owner (the desktop when null).
    using CWnd::Create;
    BOOL Create(CWnd* owner);
    void SetText(const std::u16string& text);
    void SetPosition(POINT anchor);
    void Show();
    void Hide();

    const std::u16string& GetText() const { return text_; }
    SIZE GetSize() const { return size_; }
    POINT GetAnchor() const { return anchor_; }

protected:
    int OnCreate(LPCREATESTRUCTW create) override;
    void OnDestroy() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    void OnPaint() override;
    void OnTimer(UINT_PTR id) override;
    int OnMouseActivate(CWnd* topLevel, UINT hitTest, UINT message) override;

private:
    void Place(UINT flags);
    std::u16string text_;
    CFont font_;
    HDC measureDc_ = nullptr;  // the window's own DC, kept for measuring
    POINT anchor_{0, 0};
    SIZE size_{0, 0};
};
