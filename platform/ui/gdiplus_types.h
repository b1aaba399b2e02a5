/*
 * Gives the drawing code its shared GDI+ vocabulary: plain numbers, small copyable values and one
 * base class for error reporting. Color packs four channels into a single 32-bit word; MakeARGB
 * builds it and the getters shift the channels back out. Integer points and rectangles widen
 * implicitly to their float forms, so a function that takes the float form accepts both. A class
 * derived from StatusHolder passes its results through SetStatus, and the caller later collects a
 * failure with GetLastStatus, which also resets it.
 */
#pragma once
// GDI+ value types, enumerations and status codes, with GDI+'s own names and
// numbers. Objects report failures through Status, as GDI+ does: each keeps
// its last one for GetLastStatus.
#include <algorithm>
#include <utility>

#include "platform/base/windows_types.h"
#include "platform/ui/windef.h"

namespace Gdiplus {

using REAL = float;
using ARGB = DWORD;
using PixelFormat = INT;
using GraphicsState = UINT;

enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

// In GDI+ a point is 1/72 inch and a document unit 1/300 inch, so 72 points, 300 document units
// and 25.4 millimetres are the same length.
enum Unit {
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};

// Bits that can be combined: bold italic is 1 | 2 = 3, and adding underline gives 7. Test single
// styles with a mask, not with equality.
enum FontStyle {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

enum QualityMode { QualityModeInvalid = -1, QualityModeDefault = 0, QualityModeLow = 1, QualityModeHigh = 2 };

// The first four values are borrowed from QualityMode, so a quality level and the matching mode
// here are the same number; the specific filters continue from 3.
enum InterpolationMode {
    InterpolationModeInvalid = QualityModeInvalid,
    InterpolationModeDefault = QualityModeDefault,
    InterpolationModeLowQuality = QualityModeLow,
    InterpolationModeHighQuality = QualityModeHigh,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

enum SmoothingMode {
    SmoothingModeInvalid = QualityModeInvalid,
    SmoothingModeDefault = QualityModeDefault,
    SmoothingModeHighSpeed = QualityModeLow,
    SmoothingModeHighQuality = QualityModeHigh,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

// SourceOver blends by alpha, while SourceCopy replaces the destination, alpha included, so
// drawing a transparent colour with it erases.
enum CompositingMode { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };

enum CompositingQuality {
    CompositingQualityInvalid = QualityModeInvalid,
    CompositingQualityDefault = QualityModeDefault,
    CompositingQualityHighSpeed = QualityModeLow,
    CompositingQualityHighQuality = QualityModeHigh,
    CompositingQualityGammaCorrected = 3,
    CompositingQualityAssumeLinear = 4,
};

enum TextRenderingHint {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};

// GDI+ multiplies row vectors from the left, so a prepended transform acts on points before the
// existing one and an appended transform acts after it.
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };

// The last two are mirror images: Exclude keeps the existing region minus the new one, Complement
// the new region minus the existing one.
enum CombineMode {
    CombineModeReplace = 0,
    CombineModeIntersect = 1,
    CombineModeUnion = 2,
    CombineModeXor = 3,
    CombineModeExclude = 4,
    CombineModeComplement = 5,
};

enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };

// The flips work as bits: 1 | 2 = 3 flips both ways. Clamp stands apart and does not tile.
enum WrapMode { WrapModeTile = 0, WrapModeTileFlipX = 1, WrapModeTileFlipY = 2, WrapModeTileFlipXY = 3, WrapModeClamp = 4 };

enum LinearGradientMode {
    LinearGradientModeHorizontal = 0,
    LinearGradientModeVertical = 1,
    LinearGradientModeForwardDiagonal = 2,
    LinearGradientModeBackwardDiagonal = 3,
};

enum BrushType { BrushTypeSolidColor = 0, BrushTypeHatchFill = 1, BrushTypeTextureFill = 2, BrushTypePathGradient = 3, BrushTypeLinearGradient = 4 };

enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };

enum StringTrimming {
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5,
};

// Independent bits to be joined with |, so the gaps in the numbering matter and a new flag must
// not reuse a taken bit.
enum StringFormatFlags {
    StringFormatFlagsDirectionRightToLeft = 0x00000001,
    StringFormatFlagsDirectionVertical = 0x00000002,
    StringFormatFlagsNoFitBlackBox = 0x00000004,
    StringFormatFlagsDisplayFormatControl = 0x00000020,
    StringFormatFlagsNoFontFallback = 0x00000400,
    StringFormatFlagsMeasureTrailingSpaces = 0x00000800,
    StringFormatFlagsNoWrap = 0x00001000,
    StringFormatFlagsLineLimit = 0x00002000,
    StringFormatFlagsNoClip = 0x00004000,
};

enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };

enum ColorAdjustType {
    ColorAdjustTypeDefault = 0,
    ColorAdjustTypeBitmap = 1,
    ColorAdjustTypeBrush = 2,
    ColorAdjustTypePen = 3,
    ColorAdjustTypeText = 4,
};

enum ColorMatrixFlags { ColorMatrixFlagsDefault = 0, ColorMatrixFlagsSkipGrays = 1, ColorMatrixFlagsAltGray = 2 };

// A path point's type byte holds its kind in the low three bits and flags above them. A Bezier
// point that closes its figure is 0x83: masking with 0x07 gives 3, and the 0x80 bit marks the
// close. Compare kinds only after masking.
enum PathPointType {
    PathPointTypeStart = 0,
    PathPointTypeLine = 1,
    PathPointTypeBezier = 3,
    PathPointTypePathTypeMask = 0x07,
    PathPointTypeCloseSubpath = 0x80,
};


}  // namespace Gdiplus

// Pixel formats are global names, as the GDI+ headers make them.
constexpr Gdiplus::PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr Gdiplus::PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr Gdiplus::PixelFormat PixelFormat32bppARGB = 0x0026200A;
// PARGB has its colour channels already multiplied by alpha; ARGB above holds them straight.
// Mixing up the two darkens or brightens translucent pixels.
constexpr Gdiplus::PixelFormat PixelFormat32bppPARGB = 0x000E200B;

namespace Gdiplus {

class Color {
public:
    // The fixed underlying type lets a name such as Color::Red convert to Color through the ARGB
    // constructor. Green is the half-bright 0x80 shade, and Transparent is white with alpha 0, so
    // its colour bits are not zero.
    enum : ARGB {
        Black = 0xFF000000,
        White = 0xFFFFFFFF,
        Red = 0xFFFF0000,
        Green = 0xFF008000,
        Blue = 0xFF0000FF,
        Gray = 0xFF808080,
        LightGray = 0xFFD3D3D3,
        Transparent = 0x00FFFFFF,
    };
    static constexpr int AlphaShift = 24, RedShift = 16, GreenShift = 8, BlueShift = 0;

    // The default is opaque black, not transparent.
    constexpr Color() : argb_(Black) {}
    constexpr Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
    constexpr Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
    // The top byte is taken as alpha, so a bare RGB number such as 0x00FF0000 makes a fully
    // transparent red, not an opaque one.
    constexpr Color(ARGB argb) : argb_(argb) {}  // NOLINT: implicit as in GDI+

    constexpr BYTE GetA() const { return static_cast<BYTE>(argb_ >> AlphaShift); }
    constexpr BYTE GetAlpha() const { return GetA(); }
    constexpr BYTE GetR() const { return static_cast<BYTE>(argb_ >> RedShift); }
    constexpr BYTE GetRed() const { return GetR(); }
    constexpr BYTE GetG() const { return static_cast<BYTE>(argb_ >> GreenShift); }
    constexpr BYTE GetGreen() const { return GetG(); }
    constexpr BYTE GetB() const { return static_cast<BYTE>(argb_ >> BlueShift); }
    constexpr BYTE GetBlue() const { return GetB(); }
    constexpr ARGB GetValue() const { return argb_; }
    constexpr void SetValue(ARGB argb) { argb_ = argb; }
    // COLORREF has red in the low byte and no alpha, so the channels swap ends: 0xFF102030 becomes
    // 0x00302010. Alpha is lost, and a round trip cannot restore it.
    constexpr COLORREF ToCOLORREF() const {
        return static_cast<COLORREF>(GetR()) | (static_cast<COLORREF>(GetG()) << 8) | (static_cast<COLORREF>(GetB()) << 16);
    }
    // Each byte is widened to ARGB before its shift; left as a promoted signed int, an alpha of
    // 255 shifted by 24 would not fit.
    static constexpr ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
        return (static_cast<ARGB>(a) << AlphaShift) | (static_cast<ARGB>(r) << RedShift) |
               (static_cast<ARGB>(g) << GreenShift) | static_cast<ARGB>(b);
    }

private:
    ARGB argb_;
};

class Point {
public:
    constexpr Point() : X(0), Y(0) {}
    constexpr Point(INT x, INT y) : X(x), Y(y) {}
    INT X, Y;
};

class PointF {
public:
    constexpr PointF() : X(0), Y(0) {}
    constexpr PointF(REAL x, REAL y) : X(x), Y(y) {}
    // A float holds whole numbers exactly only up to 16777216, so larger coordinates may round.
    constexpr PointF(const Point& p) : X(static_cast<REAL>(p.X)), Y(static_cast<REAL>(p.Y)) {}  // NOLINT
    REAL X, Y;
};

class Size {
public:
    constexpr Size() : Width(0), Height(0) {}
    constexpr Size(INT w, INT h) : Width(w), Height(h) {}
    INT Width, Height;
};

class SizeF {
public:
    constexpr SizeF() : Width(0), Height(0) {}
    constexpr SizeF(REAL w, REAL h) : Width(w), Height(h) {}
    REAL Width, Height;
};

class Rect {
public:
    constexpr Rect() : X(0), Y(0), Width(0), Height(0) {}
    constexpr Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
    constexpr INT GetLeft() const { return X; }
    constexpr INT GetTop() const { return Y; }
    // The right and bottom edges are the first coordinates outside the rectangle: X = 10 with
    // Width = 5 gives 15, while the last column inside is 14.
    constexpr INT GetRight() const { return X + Width; }
    constexpr INT GetBottom() const { return Y + Height; }
    constexpr BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
    // Left and top edges count as inside, right and bottom as outside, so adjoining rectangles
    // never both claim a point. A zero or negative size contains nothing.
    constexpr BOOL Contains(INT x, INT y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
    INT X, Y, Width, Height;
};

class RectF {
public:
    constexpr RectF() : X(0), Y(0), Width(0), Height(0) {}
    constexpr RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
    constexpr RectF(const Rect& r)  // NOLINT: our convenience for one code path per shape
        : X(static_cast<REAL>(r.X)), Y(static_cast<REAL>(r.Y)), Width(static_cast<REAL>(r.Width)),
          Height(static_cast<REAL>(r.Height)) {}
    constexpr REAL GetLeft() const { return X; }
    constexpr REAL GetTop() const { return Y; }
    constexpr REAL GetRight() const { return X + Width; }
    constexpr REAL GetBottom() const { return Y + Height; }
    constexpr BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
    constexpr BOOL Contains(REAL x, REAL y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
    REAL X, Y, Width, Height;
};

// GDI+ multiplies the row vector (r, g, b, a, 1) by this matrix, so the fifth row holds the
// offsets added to each channel.
struct ColorMatrix {
    REAL m[5][5];
};

struct BitmapData {
    UINT Width;
    UINT Height;
    // Bytes from one row to the next, padding included. It is signed because a bottom-up image
    // steps backwards through memory: row y starts at Scan0 + y * Stride.
    INT Stride;
    ::Gdiplus::PixelFormat PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

struct GdiplusStartupInput {
    UINT32 GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// Objects keep the last failure; GetLastStatus hands it out and clears it.
class StatusHolder {
public:
    // Reading resets the status: after one failure the first call returns it and a second returns
    // Ok.
    Status GetLastStatus() const { return std::exchange(lastResult_, Ok); }

protected:
    // A success does not wipe an earlier failure: InvalidParameter followed by Ok still reports
    // InvalidParameter. The argument is returned unchanged so that a method can end with return
    // SetStatus(...).
    Status SetStatus(Status status) const {
        if (status != Ok) lastResult_ = status;
        return status;
    }

private:
    // Mutable because const methods record failures too, and the const GetLastStatus clears them.
    mutable Status lastResult_ = Ok;
};

}  // namespace Gdiplus
