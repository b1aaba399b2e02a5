#pragma once
// CLayerWnd: a windowless layer in the layer tree of one layered window.
// A parent's child list is its z-order (the last child on top); the root
// (a CLayerDialog, the one layer with an owner window) composes the window's
// picture and publishes it. Every invalidation redraws the affected part of
// the root's surface at once and publishes the whole window.
//
// Threads: everything runs on the UI thread, except that other threads (a
// repeat button's timer, the speaker panel's worker) may Invalidate a layer.
// The root's lock serialises redraw-and-publish and every change of a child
// list, so such a thread never walks a list while it changes.
#include <cstdint>
#include <vector>

#include "platform/ui/afx_gdi.h"
#include "platform/ui/afx_wnd.h"
#include "platform/ui/gdiplus_matrix.h"

class CItemAnimation;
class CCriticalSectionLock;

class CLayerWnd : public CObject {
    DECLARE_DYNAMIC(CLayerWnd)
public:
    CLayerWnd();
    // Clears the root's hover, capture and focus pointers that name this
    // layer and frees the child list (not the children).
    ~CLayerWnd() override;
    CLayerWnd(const CLayerWnd&) = delete;
    CLayerWnd& operator=(const CLayerWnd&) = delete;

    // 1. A non-root layer forwards to its root; the root draws that layer
    // alone at its place and publishes (no background restored under it).
    virtual void RequestRedraw(CLayerWnd* layer);
    // 2. Copies rect (parent coordinates), stores id and parent, appends the
    // layer to the parent's children (on top). Returns 1.
    virtual BOOL Create(const RECT& rect, CLayerWnd* parent, int id);
    // 3. Destroys and deletes every child; the list is detached under the
    // root's lock and the children deleted outside it.
    virtual void DestroyChildren();
    // 4. The base draws the children; clip in root coordinates or null.
    virtual void Draw(CDC* dc, const RECT* clip);
    virtual void GetClientRect(LPRECT rect);  // 5. (0, 0, width, height)
    virtual void GetRect(LPRECT rect);        // 6. parent coordinates
    virtual void GetBoundsRect(LPRECT rect);  // 7. GetRect in the base
    // 8-13. Points in this layer's coordinates; the base hands the event to
    // the topmost visible, enabled child that hit-tests the point.
    virtual void OnLButtonDown(UINT flags, CPoint point);
    virtual void OnRButtonDown(UINT flags, CPoint point);
    virtual void OnMouseMove(UINT flags, CPoint point);
    virtual void OnLButtonUp(UINT flags, CPoint point);
    virtual void OnLButtonDblClk(UINT flags, CPoint point);
    virtual void OnRButtonUp(UINT flags, CPoint point);
    virtual void OnMouseLeave();  // 14.
    virtual void OnMouseOut();    // 15. clears the hovered flag
    virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint point);  // 16.
    virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);         // 17.
    virtual BOOL PreTranslateMessage(MSG* msg);                        // 18.
    virtual void OnKillFocus();                                        // 19.
    // 20. point in parent coordinates; flag 1 is the window-drag test.
    virtual BOOL HitTest(CPoint point, int flag);
    // 21. rect in this layer's coordinates (null: nothing to clip to).
    virtual void InvalidateRect(const RECT* rect, BOOL full);
    virtual void SetFocus();        // 22.
    virtual void KillFocus();       // 23.
    virtual void ReleaseCapture();  // 24.
    virtual void DrawInRoot(CDC* dc);                 // 25.
    virtual CLayerWnd* ChildFromPoint(CPoint point);  // 26.
    virtual BOOL IsContainer();                       // 27.
    virtual void SetFocusChild(CLayerWnd* layer);     // 28-31: root bookkeeping
    virtual CLayerWnd* GetFocusChild();
    virtual void SetCaptureChild(CLayerWnd* layer);
    virtual CLayerWnd* GetCaptureChild();
    virtual BOOL IsAnimating();  // 32.
    // 33. A private window message (2025..3023) that names this layer.
    virtual LRESULT OnPrivateMessage(UINT message, LPARAM lParam, int reserved);

    CLayerWnd* GetRootLayer();
    CWnd* GetOwnerWnd();
    CDC* GetOwnerDC();
    void ReleaseOwnerDC(CDC* dc);
    BOOL PostMessageToOwner(UINT message, WPARAM wParam, LPARAM lParam);
    void SetCapture();
    BOOL IsEnabled(BOOL recursive);
    BOOL IsHovered() const { return hovered_; }
    void SetHovered(BOOL hovered) { hovered_ = hovered; }
    BOOL IsVisible() const { return visible_; }
    void GetRectInRoot(LPRECT rect);
    void Invalidate(BOOL full);
    void SetRect(const RECT& rect, BOOL redraw);
    void SetVisible(BOOL visible, BOOL redraw);
    void ShowLayer(int showCommand);
    void MoveTo(int x, int y);
    CPoint GetPosition() const;
    void ClientToScreen(LPPOINT point);
    void RectToScreen(LPRECT rect);
    void AddChild(CLayerWnd* layer);
    void RemoveChild(CLayerWnd* layer);
    void MoveChildToBottom(CLayerWnd* layer);
    CLayerWnd* GetChild(int index);
    int GetChildCount();
    CLayerWnd* GetFirstChild();
    CLayerWnd* GetNextChild(CLayerWnd* child);
    CLayerWnd* GetNextSibling();
    BOOL IsDescendant(CLayerWnd* layer);
    BOOL HitTestDeep(CPoint point, BOOL topLevelOnly);
    void ClearHoverDeep(BOOL keep);
    void CollectAnimatedChildren(std::vector<CLayerWnd*>& out);
    // A synchronous show (fade in) or hide (the stored style) animation.
    void PlayAnimation(BOOL show);
    // Changes whenever a child list anywhere changes, a layer goes away or
    // a control is renamed: what was looked up in a tree stays valid while
    // it stays the same.
    static uint64_t TreeVersion();
    static void NoteTreeChanged();

    CLayerWnd* GetParent() const { return parent_; }
    void SetParent(CLayerWnd* parent) { parent_ = parent; }
    int GetId() const { return id_; }
    void SetLayerId(int id) { id_ = id; }
    BOOL IsCreated() const { return created_; }
    void SetEnabled(BOOL enabled) { enabled_ = enabled; }
    BOOL GetEnabledFlag() const { return enabled_; }
    int GetStretchMode() const { return stretchMode_; }
    void SetStretchMode(int mode) { stretchMode_ = mode; }
    BOOL IsBusy() const { return busy_; }
    void SetBusyFlag(BOOL busy) { busy_ = busy; }
    // Animation state, written by a running CItemAnimation.
    Gdiplus::Matrix* GetAnimationTransform() const { return animationTransform_; }
    void SetAnimationTransform(Gdiplus::Matrix* transform) { animationTransform_ = transform; }
    CItemAnimation* GetAnimation() const { return animation_; }
    int GetAnimationTransparency() const { return animationTransparency_; }
    void SetAnimationTransparency(int percent) { animationTransparency_ = percent; }
    int GetShowStyle() const { return showStyle_; }
    void SetShowStyle(int style) { showStyle_ = style; }

protected:
    // Holds the root's lock (if the layer has a root) for a change of a child list.
    class ChildListGuard {
    public:
        explicit ChildListGuard(CLayerWnd& layer);
        ~ChildListGuard();
        ChildListGuard(const ChildListGuard&) = delete;
        ChildListGuard& operator=(const ChildListGuard&) = delete;

    private:
        CCriticalSectionLock* lock_;
    };
    // The root's lock; set by the root on itself.
    CCriticalSectionLock* treeLock_ = nullptr;
    // Called as a layer goes away, on its root: forget any pointer to it.
    virtual void ForgetLayer(CLayerWnd* layer);
    // Hands a button event to the topmost qualifying child.
    template <typename Call>
    void DispatchToChild(CPoint point, Call call);
    void SetOwnerWnd(CWnd* owner) { ownerWnd_ = owner; }

    int id_ = 0;
    BOOL hovered_ = FALSE;
    BOOL visible_ = TRUE;
    std::vector<CLayerWnd*> children_;
    BOOL created_ = FALSE;
    CRect rect_;
    CLayerWnd* parent_ = nullptr;
    CWnd* ownerWnd_ = nullptr;
    Gdiplus::Matrix* animationTransform_ = nullptr;
    CItemAnimation* animation_ = nullptr;
    CRect animationRect_;
    int animationTransparency_ = 0;
    int showStyle_ = 0;
    BOOL busy_ = FALSE;
    int stretchMode_ = 0;
    BOOL enabled_ = TRUE;
};
