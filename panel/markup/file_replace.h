#pragma once
// The panel's own files are written whole beside the old one and renamed
// over it, so a failed or cut write loses nothing.
#include <string>

#include "platform/base/windows_types.h"

// Writes a new file beside `path` and renames it over `path`: a reader sees
// the old file or the new one, never a part; any failure removes the new
// file, leaves the old one and answers false.
bool WriteFileReplacing(LPCWSTR path, const std::string& bytes);
