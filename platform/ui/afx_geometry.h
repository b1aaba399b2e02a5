/*
 * Adds constructors, arithmetic and tests to the plain Win32 structures without adding data, so
 * the objects can be passed straight to API calls. Rectangles are half-open: the right and bottom
 * edges lie just outside. Edges are not put in order on construction or after changes, so a
 * rectangle may become inverted, and such a rectangle counts as empty. Moving and resizing work in
 * place, while the point operators + and - return new values.
 */
#pragma once
// CPoint, CSize and CRect: the framework's value types over POINT, SIZE and RECT.
#include <algorithm>

#include "platform/ui/windef.h"

class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int x, int y) : SIZE{x, y} {}
    CSize(SIZE size) : SIZE(size) {}
    bool operator==(const SIZE& other) const { return cx == other.cx && cy == other.cy; }
};

class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x0, int y0) : POINT{x0, y0} {}
    CPoint(POINT point) : POINT(point) {}
    // From an LPARAM-style DWORD: x in the low word, y in the high word, both signed.
    explicit CPoint(DWORD packed)
        : POINT{static_cast<SHORT>(packed & 0xFFFF), static_cast<SHORT>((packed >> 16) & 0xFFFF)} {}
    void Offset(int dx, int dy) {
        x += dx;
        y += dy;
    }
    CPoint operator+(POINT other) const { return CPoint(x + other.x, y + other.y); }
    CPoint operator-(POINT other) const { return CPoint(x - other.x, y - other.y); }
    CPoint& operator+=(POINT other) {
        Offset(other.x, other.y);
        return *this;
    }
    CPoint& operator-=(POINT other) {
        Offset(-other.x, -other.y);
        return *this;
    }
    bool operator==(const POINT& other) const { return x == other.x && y == other.y; }
};

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& rect) : RECT(rect) {}
    // The far edges are derived from the size: (10, 20) with size 30 by 40 gives right 40 and
    // bottom 60.
    CRect(POINT topLeft, SIZE size) : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}

    // Negative when the edges are inverted; test IsRectEmpty() before using it as a length.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division drops the half: edges 0 and 5 give 2, and edges -5 and 0 give -2.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    // Stricter than empty: (5, 5, 5, 5) is empty but not null.
    BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    BOOL PtInRect(POINT point) const {
        return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
    }
    void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetRect(POINT point) { OffsetRect(point.x, point.y); }
    // Shifts all four edges by the same distance, so the size is kept: (10, 10, 30, 20) moved to
    // (0, 0) becomes (0, 0, 20, 10).
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    void InflateRect(int dx, int dy) {
        left -= dx;
        top -= dy;
        right += dx;
        bottom += dy;
    }
    // Nothing stops the edges from crossing: (0, 0, 10, 10) deflated by 6 becomes (6, 6, 4, 4),
    // which is empty.
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(int l, int t, int r, int b) {
        left += l;
        top += t;
        right -= r;
        bottom -= b;
    }
    // The overlap of two rectangles; empty (all zero) when they do not meet.
    BOOL IntersectRect(const RECT& a, const RECT& b) {
        *this = CRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom));
        // Disjoint inputs leave crossed edges: spans 0 to 10 and 20 to 30 give left 20 and right
        // 10, which is reset to zeros here.
        if (IsRectEmpty()) SetRectEmpty();
        return !IsRectEmpty();
    }
    BOOL UnionRect(const RECT& a, const RECT& b) {
        const CRect first(a), second(b);
        // An empty input must not stretch the result towards its position, so the other rectangle
        // is taken whole; if both are empty, the second is copied with its edges unchanged.
        if (first.IsRectEmpty()) *this = second;
        else if (second.IsRectEmpty()) *this = first;
        else *this = CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                           std::max(a.bottom, b.bottom));
        return !IsRectEmpty();
    }
    bool operator==(const RECT& other) const {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};
