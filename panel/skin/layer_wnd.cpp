/*
 * Layers form a tree in which a layer holds its rectangle in its parent's coordinates, and the
 * order of children_ is the stacking order: drawing runs from first to last, hit tests from last
 * to first. Input travels down the tree, with mouse points usually made local to each child, while
 * invalidated areas travel up until a root that overrides InvalidateRect draws them. The root is
 * the layer bound to a window, and focus, capture and redraw requests are looked up there. Changes
 * to a child list go through ChildListGuard, which takes the root's lock.
 */
#include "panel/skin/layer_wnd.h"

#include <algorithm>
#include <atomic>

#include "panel/skin/critical_section_lock.h"

IMPLEMENT_DYNAMIC(CLayerWnd, CObject)

namespace {

// One counter for all trees, so a change in one window's tree also moves the number seen by
// another's.
std::atomic<uint64_t> layerTreeVersion{0};

}  // namespace

uint64_t CLayerWnd::TreeVersion() { return layerTreeVersion.load(std::memory_order_acquire); }

void CLayerWnd::NoteTreeChanged() { layerTreeVersion.fetch_add(1, std::memory_order_acq_rel); }

// The lock found here is kept in lock_, so the destructor leaves that same lock even if the tree
// has changed meanwhile. A layer with no root yet, or a root without a lock, changes its list
// unlocked. The version rises even if the caller then finds nothing to change.
CLayerWnd::ChildListGuard::ChildListGuard(CLayerWnd& layer) {
    CLayerWnd* root = layer.GetRootLayer();
    lock_ = root != nullptr ? root->treeLock_ : nullptr;
    if (lock_ != nullptr) lock_->Enter();
    NoteTreeChanged();
}

CLayerWnd::ChildListGuard::~ChildListGuard() {
    if (lock_ != nullptr) lock_->Leave();
}

CLayerWnd::CLayerWnd() = default;

// Reaches the root through parent_, so the ancestors must still be alive. The root drops its own
// pointers to this layer, such as hover and capture in CLayerDialog. The parent's child list is
// not touched here, and the children are not deleted.
CLayerWnd::~CLayerWnd() {
    NoteTreeChanged();
    CLayerWnd* root = GetRootLayer();
    if (root != nullptr && root != this) root->ForgetLayer(this);
}

void CLayerWnd::ForgetLayer(CLayerWnd* /*layer*/) {}

// Only forwards; the drawing is in the root's override. The test against this keeps a root without
// an override from calling itself forever.
void CLayerWnd::RequestRedraw(CLayerWnd* layer) {
    CLayerWnd* root = GetRootLayer();
    if (root != nullptr && root != this) root->RequestRedraw(layer);
}

BOOL CLayerWnd::Create(const RECT& rect, CLayerWnd* parent, int id) {
    rect_ = rect;
    id_ = id;
    parent_ = parent;
    if (parent != nullptr) parent->AddChild(this);
    created_ = TRUE;
    return TRUE;
}

// The list is emptied under the lock, but the deletions run outside it, so other holders of the
// lock find an empty list rather than half-deleted children. Grandchildren go before their parent,
// whose parent_ link they still need to reach the root from their destructors.
void CLayerWnd::DestroyChildren() {
    std::vector<CLayerWnd*> detached;
    {
        ChildListGuard guard(*this);
        detached.swap(children_);
    }
    for (CLayerWnd* child : detached) {
        child->DestroyChildren();
        delete child;
    }
}

// The clip is in root coordinates at every depth, which is why each child is compared by its
// rectangle in the root and not by rect_.
void CLayerWnd::Draw(CDC* dc, const RECT* clip) {
    // Below the root a transformed child may reach past its rectangle, and
    // every pixel it reaches inside the clip must still be drawn: there the
    // test takes its bounds too.
    const bool nested = ownerWnd_ == nullptr;
    for (size_t i = 0; i < children_.size(); ++i) {
        CLayerWnd* child = children_[i];
        if (!child->visible_) continue;
        CRect inRoot;
        child->GetRectInRoot(&inRoot);
        CRect bounds;
        child->GetBoundsRect(&bounds);
        if (clip != nullptr && !CRect().IntersectRect(inRoot, *clip)) {
            if (!nested) continue;
            CRect boundsInRoot = bounds;
            boundsInRoot.OffsetRect(inRoot.left - child->rect_.left, inRoot.top - child->rect_.top);
            if (!CRect().IntersectRect(boundsInRoot, *clip)) continue;
        }
        // Relative to the origin in force, so a plain container drawn away
        // from the root's origin still places its children under itself.
        const CPoint origin = dc->GetViewportOrg();
        dc->SetViewportOrg(origin.x + bounds.left, origin.y + bounds.top);
        // A container hands the clip on, so the layers inside it that the
        // clip misses are not drawn either; a control draws itself whole.
        child->Draw(dc, child->IsContainer() ? clip : nullptr);
        dc->SetViewportOrg(origin.x, origin.y);
    }
}

void CLayerWnd::GetClientRect(LPRECT rect) { *rect = CRect(0, 0, rect_.Width(), rect_.Height()); }

void CLayerWnd::GetRect(LPRECT rect) { *rect = rect_; }

void CLayerWnd::GetBoundsRect(LPRECT rect) { GetRect(rect); }

template <typename Call>
void CLayerWnd::DispatchToChild(CPoint point, Call call) {
    // The topmost child under the point takes the event alone. Hidden and disabled children are
    // passed over, so a click on a disabled one can reach a sibling beneath it. With a child at
    // (100, 50), the point (120, 60) arrives as (20, 10). The list is not used after the call, so
    // the handler may change it.
    for (size_t i = children_.size(); i-- > 0;) {
        CLayerWnd* child = children_[i];
        if (!child->visible_ || !child->IsEnabled(TRUE) || !child->HitTest(point, 0)) continue;
        CRect rect;
        child->GetRect(&rect);
        call(child, point - rect.TopLeft());
        return;
    }
}

void CLayerWnd::OnLButtonDown(UINT flags, CPoint point) {
    DispatchToChild(point, [flags](CLayerWnd* child, CPoint at) { child->OnLButtonDown(flags, at); });
}

void CLayerWnd::OnRButtonDown(UINT flags, CPoint point) {
    DispatchToChild(point, [flags](CLayerWnd* child, CPoint at) { child->OnRButtonDown(flags, at); });
}

void CLayerWnd::OnLButtonUp(UINT flags, CPoint point) {
    DispatchToChild(point, [flags](CLayerWnd* child, CPoint at) { child->OnLButtonUp(flags, at); });
}

void CLayerWnd::OnLButtonDblClk(UINT flags, CPoint point) {
    DispatchToChild(point, [flags](CLayerWnd* child, CPoint at) { child->OnLButtonDblClk(flags, at); });
}

void CLayerWnd::OnRButtonUp(UINT flags, CPoint point) {
    DispatchToChild(point, [flags](CLayerWnd* child, CPoint at) { child->OnRButtonUp(flags, at); });
}

void CLayerWnd::OnMouseMove(UINT flags, CPoint point) {
    // Every child is visited; a listener may change the list meanwhile, so
    // the index is checked again at each step.
    for (size_t i = children_.size(); i-- > 0;) {
        if (i >= children_.size()) continue;
        CLayerWnd* child = children_[i];
        if (!child->visible_ || !child->IsEnabled(TRUE)) continue;
        CRect rect;
        child->GetRect(&rect);
        // A container gets the move even when the pointer is outside it; otherwise a hovered layer
        // within would not learn that the pointer had left.
        if (child->IsContainer()) {
            child->OnMouseMove(flags, point - rect.TopLeft());
        } else if (child->HitTest(point, 0)) {
            child->SetHovered(TRUE);
            child->OnMouseMove(flags, point - rect.TopLeft());
        } else if (child->IsHovered()) {
            child->OnMouseOut();
        }
    }
}

void CLayerWnd::OnMouseLeave() {
    for (size_t i = children_.size(); i-- > 0;) {
        if (i >= children_.size()) continue;
        CLayerWnd* child = children_[i];
        if (child->hovered_ && child->visible_ && child->IsEnabled(TRUE)) child->OnMouseOut();
    }
}

void CLayerWnd::OnMouseOut() { hovered_ = FALSE; }

// The first child to return TRUE ends the search. The point is handed down as it came, not made
// local to the child.
BOOL CLayerWnd::OnMouseWheel(UINT flags, short delta, CPoint point) {
    if (!visible_ || !IsEnabled(TRUE)) return FALSE;
    for (size_t i = children_.size(); i-- > 0;) {
        if (i < children_.size() && children_[i]->OnMouseWheel(flags, delta, point)) return TRUE;
    }
    return FALSE;
}

// Keys go to every visible, enabled child; focus is not consulted here.
void CLayerWnd::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    for (size_t i = children_.size(); i-- > 0;) {
        if (i >= children_.size()) continue;
        CLayerWnd* child = children_[i];
        if (child->visible_ && child->IsEnabled(TRUE)) child->OnKeyDown(key, repeat, flags);
    }
}

// The children's answers are dropped: one child cannot keep the message from the others, and the
// result is FALSE.
BOOL CLayerWnd::PreTranslateMessage(MSG* msg) {
    for (size_t i = children_.size(); i-- > 0;) {
        if (i >= children_.size()) continue;
        CLayerWnd* child = children_[i];
        if (child->visible_ && child->IsEnabled(TRUE)) child->PreTranslateMessage(msg);
    }
    return FALSE;
}

void CLayerWnd::OnKillFocus() {}

// The point is in the parent's coordinates. The right and bottom edges are outside: a layer from x
// 10 to 20 is hit at 10 but not at 20.
BOOL CLayerWnd::HitTest(CPoint point, int /*flag*/) { return rect_.PtInRect(point); }

// Each level shifts the area by its own position and passes it up. For a layer at (10, 5) in a
// parent at (100, 50), the local area (0, 0, 30, 20) becomes (10, 5, 40, 25) and then (110, 55,
// 140, 75). A null rect means the whole layer. Without a parent this version does nothing.
void CLayerWnd::InvalidateRect(const RECT* rect, BOOL full) {
    if (parent_ == nullptr) return;
    CRect area;
    if (rect != nullptr) area = *rect;
    else GetClientRect(&area);
    area.OffsetRect(rect_.left, rect_.top);
    // A running animation moves or scales the layer inside the area it had
    // when it started; that whole area is repainted.
    if (animation_ != nullptr && (animationTransform_ != nullptr || animationTransparency_ > 0)) area = animationRect_;
    parent_->InvalidateRect(&area, full);
}

void CLayerWnd::SetFocus() {
    if (CLayerWnd* root = GetRootLayer()) root->SetFocusChild(this);
}

// Clears the root's focus whichever layer holds it, not just this one; ReleaseCapture does the
// same with the capture.
void CLayerWnd::KillFocus() {
    if (CLayerWnd* root = GetRootLayer()) root->SetFocusChild(nullptr);
}

void CLayerWnd::ReleaseCapture() {
    if (CLayerWnd* root = GetRootLayer()) root->SetCaptureChild(nullptr);
}

// Draws this layer alone, without the background or siblings under it. The origin is set outright,
// not added to the one in force, so dc must be a surface whose (0, 0) is the root's corner.
void CLayerWnd::DrawInRoot(CDC* dc) {
    CRect inRoot;
    GetRectInRoot(&inRoot);
    const CPoint origin = dc->GetViewportOrg();
    dc->SetViewportOrg(inRoot.left, inRoot.top);
    Draw(dc, &inRoot);
    dc->SetViewportOrg(origin.x, origin.y);
}

// A container is never the answer itself: if nothing inside it is hit, the search goes on to the
// siblings beneath. Disabled layers are returned too, so the caller must test IsEnabled, as
// CLayerDialog::OnMouseMove does.
CLayerWnd* CLayerWnd::ChildFromPoint(CPoint point) {
    for (size_t i = children_.size(); i-- > 0;) {
        CLayerWnd* child = children_[i];
        if (!child->visible_ || !child->HitTest(point, 0)) continue;
        if (!child->IsContainer()) return child;
        CRect rect;
        child->GetRect(&rect);
        if (CLayerWnd* found = child->ChildFromPoint(point - rect.TopLeft())) return found;
    }
    return nullptr;
}

// Controls that draw and handle input as one piece override this with FALSE; Draw then gives them
// no clip and ChildFromPoint can return them.
BOOL CLayerWnd::IsContainer() { return TRUE; }

void CLayerWnd::SetFocusChild(CLayerWnd* /*layer*/) {}

CLayerWnd* CLayerWnd::GetFocusChild() { return nullptr; }

void CLayerWnd::SetCaptureChild(CLayerWnd* /*layer*/) {}

CLayerWnd* CLayerWnd::GetCaptureChild() { return nullptr; }

BOOL CLayerWnd::IsAnimating() { return FALSE; }

LRESULT CLayerWnd::OnPrivateMessage(UINT /*message*/, LPARAM /*lParam*/, int /*reserved*/) { return 0; }

// The root is the nearest layer with a window, starting from this one, not simply the topmost.
// Until the tree is attached to a window the answer is null, which callers must allow for.
CLayerWnd* CLayerWnd::GetRootLayer() {
    for (CLayerWnd* layer = this; layer != nullptr; layer = layer->parent_) {
        if (layer->ownerWnd_ != nullptr) return layer;
    }
    return nullptr;
}

CWnd* CLayerWnd::GetOwnerWnd() {
    CLayerWnd* root = GetRootLayer();
    return root != nullptr ? root->ownerWnd_ : nullptr;
}

CDC* CLayerWnd::GetOwnerDC() {
    CWnd* owner = GetOwnerWnd();
    return owner != nullptr ? owner->GetDC() : nullptr;
}

// Looks the window up again, so the layer must still be in the same tree as when GetOwnerDC was
// called.
void CLayerWnd::ReleaseOwnerDC(CDC* dc) {
    CWnd* owner = GetOwnerWnd();
    if (owner != nullptr && dc != nullptr) owner->ReleaseDC(dc);
}

BOOL CLayerWnd::PostMessageToOwner(UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* owner = GetOwnerWnd();
    return owner != nullptr ? ::PostMessageW(owner->m_hWnd, message, wParam, lParam) : FALSE;
}

void CLayerWnd::SetCapture() {
    if (CLayerWnd* root = GetRootLayer()) root->SetCaptureChild(this);
}

BOOL CLayerWnd::IsEnabled(BOOL recursive) {
    if (!enabled_) return FALSE;
    if (recursive) {
        for (CLayerWnd* layer = parent_; layer != nullptr; layer = layer->parent_) {
            if (!layer->enabled_) return FALSE;
        }
    }
    return TRUE;
}

// The root counts as (0, 0) because its own rect_ is its place on the screen. A layer with neither
// window nor parent leaves *rect unwritten.
void CLayerWnd::GetRectInRoot(LPRECT rect) {
    if (ownerWnd_ != nullptr) {
        *rect = CRect(0, 0, rect_.Width(), rect_.Height());
        return;
    }
    if (parent_ == nullptr) return;
    CRect parentRect;
    parent_->GetRectInRoot(&parentRect);
    CRect own = rect_;
    own.OffsetRect(parentRect.left, parentRect.top);
    *rect = own;
}

void CLayerWnd::Invalidate(BOOL full) {
    CRect client;
    GetClientRect(&client);
    InvalidateRect(&client, full);
}

void CLayerWnd::SetRect(const RECT& rect, BOOL redraw) {
    rect_ = rect;
    // A full redraw, because the invalidated area would cover only the new rectangle and leave the
    // old picture standing.
    if (redraw) Invalidate(TRUE);
}

void CLayerWnd::SetVisible(BOOL visible, BOOL redraw) {
    if ((visible != FALSE) == (visible_ != FALSE)) return;
    visible_ = visible != FALSE;
    // The rectangle has not changed, so redrawing that area is enough; Draw skips a hidden layer
    // and what lies beneath shows again.
    if (redraw) Invalidate(FALSE);
}

// Every command but SW_SHOW hides the layer, including other showing ones such as SW_SHOWNA.
void CLayerWnd::ShowLayer(int showCommand) { SetVisible(showCommand == SW_SHOW, TRUE); }

void CLayerWnd::MoveTo(int x, int y) { rect_.MoveToXY(x, y); }

CPoint CLayerWnd::GetPosition() const { return rect_.TopLeft(); }

// Without a window the point stays in root coordinates.
void CLayerWnd::ClientToScreen(LPPOINT point) {
    CRect inRoot;
    GetRectInRoot(&inRoot);
    point->x += inRoot.left;
    point->y += inRoot.top;
    if (CWnd* owner = GetOwnerWnd()) owner->ClientToScreen(point);
}

void CLayerWnd::RectToScreen(LPRECT rect) {
    CPoint topLeft(0, 0);
    ClientToScreen(&topLeft);
    CRect moved = *rect;
    moved.OffsetRect(topLeft);
    *rect = moved;
}

// Puts the layer on top. It does not set the layer's parent_; Create does that before calling
// here.
void CLayerWnd::AddChild(CLayerWnd* layer) {
    ChildListGuard guard(*this);
    children_.push_back(layer);
}

// Only unlinks: the layer is not deleted and keeps its parent_.
void CLayerWnd::RemoveChild(CLayerWnd* layer) {
    ChildListGuard guard(*this);
    auto found = std::find(children_.begin(), children_.end(), layer);
    if (found != children_.end()) children_.erase(found);
}

// The front of the list is drawn first and hit last: moving C in A, B, C gives C, A, B.
void CLayerWnd::MoveChildToBottom(CLayerWnd* layer) {
    ChildListGuard guard(*this);
    auto found = std::find(children_.begin(), children_.end(), layer);
    if (found == children_.end()) return;
    children_.erase(found);
    children_.insert(children_.begin(), layer);
}

CLayerWnd* CLayerWnd::GetChild(int index) {
    if (index < 0 || static_cast<size_t>(index) >= children_.size()) return nullptr;
    return children_[static_cast<size_t>(index)];
}

int CLayerWnd::GetChildCount() { return static_cast<int>(children_.size()); }

CLayerWnd* CLayerWnd::GetFirstChild() { return children_.empty() ? nullptr : children_.front(); }

CLayerWnd* CLayerWnd::GetNextChild(CLayerWnd* child) {
    auto found = std::find(children_.begin(), children_.end(), child);
    if (found == children_.end() || std::next(found) == children_.end()) return nullptr;
    return *std::next(found);
}

CLayerWnd* CLayerWnd::GetNextSibling() { return parent_ != nullptr ? parent_->GetNextChild(this) : nullptr; }

BOOL CLayerWnd::IsDescendant(CLayerWnd* layer) {
    // Compares addresses only: layer may name an object that is gone.
    for (CLayerWnd* child : children_) {
        if (child == layer) return TRUE;
        if (child->IsContainer() && child->IsDescendant(layer)) return TRUE;
    }
    return FALSE;
}

// With topLevelOnly FALSE the test goes just one level into containers, since the inner call
// passes TRUE; there a nested container counts by its own HitTest, even where it is empty.
BOOL CLayerWnd::HitTestDeep(CPoint point, BOOL topLevelOnly) {
    for (size_t i = children_.size(); i-- > 0;) {
        CLayerWnd* child = children_[i];
        if (!child->visible_) continue;
        BOOL hit;
        if (topLevelOnly || !child->IsContainer()) {
            hit = child->HitTest(point, 1);
        } else {
            CRect rect;
            child->GetRect(&rect);
            hit = child->HitTestDeep(point - rect.TopLeft(), TRUE);
        }
        if (hit) return TRUE;
    }
    return FALSE;
}

void CLayerWnd::ClearHoverDeep(BOOL keep) {
    if (keep) return;
    for (size_t i = 0; i < children_.size(); ++i) {
        CLayerWnd* child = children_[i];
        if (!child->visible_) continue;
        if (child->IsContainer()) child->ClearHoverDeep(FALSE);
        // The flag is cleared before OnMouseOut, which is called on each visible child whether or
        // not it was hovered.
        child->SetHovered(FALSE);
        child->OnMouseOut();
    }
}

// An animating layer is listed without looking inside it, as invalidating it covers its rectangle;
// other containers are searched further.
void CLayerWnd::CollectAnimatedChildren(std::vector<CLayerWnd*>& out) {
    for (CLayerWnd* child : children_) {
        if (child->IsAnimating()) out.push_back(child);
        else if (child->IsContainer()) child->CollectAnimatedChildren(out);
    }
}
