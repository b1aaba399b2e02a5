#pragma once
// Loading and drawing skin images and text. Drawing reports nothing: a GDI+
// failure stays recorded on the object it happened on. A null image is not
// drawn.
#include "platform/ui/afx_geometry.h"
#include "platform/ui/gdiplus.h"

// Null for an empty or null path and for a file GDI+ cannot read.
Gdiplus::Bitmap* LoadSkinBitmap(LPCWSTR path);

// The opacity a draw applies: 1 when drawn plainly (enabled and
// transparency below 1), else (100 - transparency) x base / 100 with base
// 0.4 when disabled and 1 otherwise (transparency 0 keeps the base).
float SkinImageAlpha(int transparency, BOOL disabled);

// The whole image scaled to rect; with stretch and a rect wider or narrower
// than the image, in three slices: the left and right slices keep their
// widths, the middle one stretches. The height always scales whole.
void DrawSkinImage(Gdiplus::Graphics& graphics, Gdiplus::Image* image, const RECT& rect, int transparency,
                   BOOL disabled, BOOL stretch, int leftWidth, int rightWidth);

enum SkinStretchMode { kStretchFill = 0, kStretchNone = 1, kStretchUniform = 2, kStretchUniformToFill = 3 };

// 0 Fill; 1 None (the whole image into at most its own size from the
// top-left: a larger image is squeezed, not cut); 2 Uniform (fits inside,
// centred); 3 UniformToFill (covers, the source cut centred); other: Fill.
void DrawImageFit(Gdiplus::Graphics& graphics, Gdiplus::Image* image, const RECT& rect, int mode, int transparency,
                  BOOL disabled);
// DrawImageFit through a 3x supersampled off-screen bitmap, clipped to
// clipPath (in rect-relative coordinates) when one is given.
void DrawImageFitClipped(Gdiplus::Graphics& graphics, Gdiplus::Image* image, const RECT& rect, int mode,
                         int transparency, BOOL disabled, const Gdiplus::GraphicsPath* clipPath);
// Text rendered off screen (anti-aliased) and then drawn at rect's top-left,
// so that it blends on the layered surface; size defaults to rect's.
void DrawTextImage(Gdiplus::Graphics& graphics, LPCWSTR text, const RECT& rect, const Gdiplus::Font* font,
                   const Gdiplus::Brush* brush, const Gdiplus::StringFormat* format, const SIZE* size);
// Whether text laid out with format, as DrawTextImage lays it out, shows
// whole in a box of size: an unwrapped line no wider than the box; wrapped
// lines broken only between words (the widest word fits a line, or it would
// be broken inside itself); no line below the box.
bool SkinTextShowsWhole(Gdiplus::Graphics& graphics, LPCWSTR text, const Gdiplus::Font* font,
                        const Gdiplus::StringFormat& format, SIZE size);
// (extra + measured width, measured height), truncated.
CSize MeasureSkinText(Gdiplus::Graphics& graphics, LPCWSTR text, const Gdiplus::Font* font, int extra);
// rect is (x, y, width, height): the shape drawn at a fifth of the size and
// stretched back, which blurs it into a glow.
void DrawGlowText(Gdiplus::Graphics& graphics, const Gdiplus::Rect& rect, LPCWSTR text, LPCWSTR face, float size,
                  Gdiplus::ARGB color, float penWidth);
void DrawGlowImage(Gdiplus::Graphics& graphics, const Gdiplus::Rect& rect, Gdiplus::Bitmap* image,
                   Gdiplus::ARGB color, float penWidth);

// The hit shape of an image: the whole rectangle when the top-left pixel
// (the key) is nearly opaque (alpha above 0xFA), else one 1-pixel-high
// rectangle per run of pixels whose colour differs from the key. Null only
// for a null bitmap.
Gdiplus::GraphicsPath* CreatePathFromColorKey(Gdiplus::Bitmap* bitmap);

// Grey by luminance: each of red, green and blue becomes
// 0.299 R + 0.587 G + 0.114 B; alpha is multiplied by alphaScale.
Gdiplus::ColorMatrix LuminanceGreyMatrix(float alphaScale);
