#pragma once
// The pictures of skin texts, kept per process. A control draws its text
// through a transparent picture of it (DrawTextImage, so that it blends on
// the layered surface), and every redraw of a page draws the same captions
// in the same fonts, colours and boxes again. Such a picture depends on
// nothing else, so the one made first serves every later draw.
#include <memory>

#include "platform/ui/gdiplus.h"

// The picture of `text` drawn anti-aliased with `font`, `brush` and `format`
// (may be null) in a width x height box; null when there is nothing to draw
// (no text, an empty box). Texts in a solid colour are kept; any other brush
// gets a picture of its own. Each thread has pictures of its own.
std::shared_ptr<Gdiplus::Bitmap> SkinTextImage(LPCWSTR text, int width, int height, const Gdiplus::Font* font,
                                               const Gdiplus::Brush* brush, const Gdiplus::StringFormat* format);
// Forgets every kept picture.
void ForgetSkinTextImages();
