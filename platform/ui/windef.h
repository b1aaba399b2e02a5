#pragma once
// Basic window and GDI geometry types and handle kinds, with the layouts of
// 64-bit Windows. Handles are pointers to distinct incomplete types, so the
// compiler keeps an HDC from being passed where an HBITMAP is expected.
#include <cstddef>

#include "platform/base/windows_types.h"

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using PRECT = RECT*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct POINT {
    LONG x;
    LONG y;
};
using PPOINT = POINT*;
using LPPOINT = POINT*;

struct SIZE {
    LONG cx;
    LONG cy;
};
using PSIZE = SIZE*;
using LPSIZE = SIZE*;

static_assert(sizeof(RECT) == 16 && offsetof(RECT, bottom) == 12);
static_assert(sizeof(POINT) == 8 && sizeof(SIZE) == 8);

using COLORREF = DWORD;
using LPCOLORREF = DWORD*;

struct HDC__;
struct HBITMAP__;
struct HBRUSH__;
struct HPEN__;
struct HFONT__;
struct HRGN__;
struct HPALETTE__;
struct HWND__;
using HDC = HDC__*;
using HBITMAP = HBITMAP__*;
using HBRUSH = HBRUSH__*;
using HPEN = HPEN__*;
using HFONT = HFONT__*;
using HRGN = HRGN__*;
using HPALETTE = HPALETTE__*;
// Windows arrive with the windowing layer; GDI only passes them through.
using HWND = HWND__*;
using HGDIOBJ = void*;
