#pragma once
// CLayerDialog: the root layer of one layered top-level window. It holds the
// window's off-screen surface (a 32-bit bitmap selected into a memory DC),
// the composed background, and the lock that serialises redraw-and-publish
// and every change of a child list in its tree.
#include "panel/skin/critical_section_lock.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/mem_canvas.h"
#include "platform/ui/gdiplus.h"

class CLayerDialog : public CLayerWnd {
    DECLARE_DYNAMIC(CLayerDialog)
public:
    CLayerDialog();
    ~CLayerDialog() override;

    // 34-36.
    virtual void SetTransparency(int percent);
    // An empty path changes nothing; a path that cannot be loaded leaves no image.
    virtual void SetBackgroundImage(LPCWSTR path);
    // Composes the background (the image fitted by the stretch mode, or
    // grey; clipped to the outline and the outline stroked), makes the
    // surface, and sizes and centres the window on its parent or the screen.
    // A width or height of 0 is taken from the background image.
    virtual void BuildSurface(int width, int height, Gdiplus::GraphicsPath* outlinePath, int borderWidth,
                              Gdiplus::ARGB borderColor);
    void PrepareSurface(int width, int height);
    // The composed background (the clip only, or all), then the children.
    void PaintToDC(CDC* dc, const RECT* clip);
    // Binds the root to its window: layered style, a memory DC like the window's.
    void AttachWindow(CWnd* wnd);

    // The root draws and publishes (UpdateLayer), under its lock.
    void RequestRedraw(CLayerWnd* layer) override;
    void Draw(CDC* dc, const RECT* clip) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void InvalidateRect(const RECT* rect, BOOL full) override;

    int GetTransparency() const { return transparency_; }
    CLayerWnd* GetHoverChild() const { return hoverChild_; }
    void SetHoverChild(CLayerWnd* layer) { hoverChild_ = layer; }
    // A caller that draws into the surface itself publishes it whole.
    CDC* GetMemoryDC() {
        wholePublished_ = false;
        return &memoryDC_;
    }
    CSize GetSurfaceSize() const { return surfaceSize_; }
    Gdiplus::Bitmap* GetBackgroundImage() const { return backgroundImage_; }
    Gdiplus::Bitmap* GetComposedImage() const { return composedImage_; }
    CMemCanvas& GetBackgroundCanvas() { return backgroundCanvas_; }
    CCriticalSectionLock& GetLock() { return lock_; }
    // Hands the surface to the window (UpdateLayeredWindow, per-pixel alpha
    // with the whole-window transparency as constant alpha). The page flip
    // publishes its frames through it too.
    void Publish();

protected:
    void ForgetLayer(CLayerWnd* layer) override;
    void FreeSurfaceBitmap();
    // Replaces the composed image by a new, empty one of width x height (a
    // side of 0 taken from the background image) and sets the surface size;
    // null when a side is not positive.
    Gdiplus::Bitmap* NewComposedImage(int& width, int& height);
    // The root rectangle and the window, width x height, centred on the
    // window's parent or else on the primary screen (no repaint).
    void PlaceCentred(int width, int height);
    // Publish, after a redraw of `changed` alone (root coordinates; null:
    // of anything): once the window holds the whole surface, only that part
    // of it is handed over again.
    void PublishChange(const RECT* changed);

    CLayerWnd* hoverChild_ = nullptr;
    CDC memoryDC_;
    HGDIOBJ previousBitmap_ = nullptr;
    HBITMAP surfaceBitmap_ = nullptr;
    BITMAPINFOHEADER surfaceInfo_{};
    Gdiplus::Bitmap* backgroundImage_ = nullptr;
    CMemCanvas backgroundCanvas_;
    Gdiplus::Bitmap* composedImage_ = nullptr;
    CSize surfaceSize_;
    int transparency_ = 0;
    // The window shows the surface as it is but for what was drawn since
    // the last publish.
    bool wholePublished_ = false;
    CCriticalSectionLock lock_;
};
