#pragma once
// The installed skin's images, decoded once per process and shared: every
// page that shows loads the same buttons, bars and thumbs again, and each
// load would find, read and decode the file anew. The images of the skin
// folder are the program's own and stay as installed while it runs, so a
// decoded image serves every later load of its path; an image from
// elsewhere (a user's file) is read at each load.
#include <string>

#include "platform/ui/gdiplus.h"

// Images under `folder` (a Windows path ending in a backslash) are shared
// from now on; images shared under an earlier folder are forgotten. An empty
// folder shares nothing.
void ShareSkinImagesUnder(const std::u16string& folder);

// A new bitmap of the image at `path` when the image is shared and was
// decoded before, else null (the caller loads it and may offer it).
Gdiplus::Bitmap* CopySharedSkinImage(LPCWSTR path);
// Keeps a copy of a freshly loaded image when its path is shared.
void OfferSharedSkinImage(LPCWSTR path, const Gdiplus::Bitmap& image);
