#pragma once
// Parsers of markup values: colours, points, rectangles, numbers and lists.
// The text comes from markup files and may be anything; every parser
// answers something defined for any input.
#include <string>
#include <vector>

#include "platform/ui/gdiplus_types.h"

// "#RRGGBB" (opaque), "#AARRGGBB", or one of 17 case-sensitive names;
// empty and anything else give opaque white.
Gdiplus::ARGB ParseColorName(LPCWSTR text);
// The number before the first comma and the one after it; no comma: (0, value).
POINT ParsePointString(LPCWSTR text);
// Numbers in order at successive commas, the text after the last comma
// always in the fourth value: "1,2" gives (1, 0, 0, 2), "7" (0, 0, 0, 7).
RECT ParseRectString(LPCWSTR text);
// The text as the C library's atof reads it in the ANSI code page, with '.'
// as the decimal point in every locale; 0 for empty or null text and for a
// number beyond the range of a double.
double ParseDoubleString(LPCWSTR text);
// The maximal runs of characters that are not in separators, in order.
std::vector<std::u16string> SplitString(LPCWSTR text, LPCWSTR separators);
// Base-10 wcstol: leading blanks and a sign, up to the first non-digit;
// no digits give 0, overflow the nearest LONG limit.
LONG ParseSkinInteger(std::u16string_view text);
