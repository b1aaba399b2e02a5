#pragma once
// Layered windows and window device contexts.
//
// UpdateLayeredWindow hands the system a whole picture (premultiplied BGRA
// with ULW_ALPHA and AC_SRC_ALPHA), together with the window's place and
// size; the machine keeps that last picture and its constant alpha, and the
// screen (what BitBlt from the display DC reads) is composed from every
// visible window's picture in z-order. Windows draw nothing of their own:
// no frame, no background, and child windows of a layered window are not
// shown (as on Windows for UpdateLayeredWindow).
#include "platform/ui/window_api.h"
#include "platform/ui/wingdi.h"

constexpr DWORD ULW_COLORKEY = 0x00000001;
constexpr DWORD ULW_ALPHA = 0x00000002;
constexpr DWORD ULW_OPAQUE = 0x00000004;
constexpr DWORD LWA_COLORKEY = 0x00000001;
constexpr DWORD LWA_ALPHA = 0x00000002;

BOOL UpdateLayeredWindow(HWND hwnd, HDC screenDc, POINT* position, SIZE* size, HDC sourceDc, POINT* sourcePoint,
                         COLORREF colorKey, BLENDFUNCTION* blend, DWORD flags);
// The same with a dirty rectangle (prcDirty, source coordinates; null: all):
// the picture the window keeps is written over only there, so a caller that
// changed only that part of its source publishes it cheaply.
struct UPDATELAYEREDWINDOWINFO {
    DWORD cbSize;
    HDC hdcDst;
    const POINT* pptDst;
    const SIZE* psize;
    HDC hdcSrc;
    const POINT* pptSrc;
    COLORREF crKey;
    const BLENDFUNCTION* pblend;
    DWORD dwFlags;
    const RECT* prcDirty;
};
BOOL UpdateLayeredWindowIndirect(HWND hwnd, const UPDATELAYEREDWINDOWINFO* info);
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF colorKey, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* colorKey, BYTE* alpha, DWORD* flags);

// A DC on the window's own picture (null: on the screen). Each GetDC needs
// its ReleaseDC.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
