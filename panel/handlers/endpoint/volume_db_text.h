#pragma once
// The volume pages' dB text, both ways: a typed level read without the
// locale (the box's markup may let any character through), and a level
// printed with two decimals that never shows "-0.00".
#include <optional>
#include <string>
#include <string_view>

// 1 for values at or above 1, 0 for values below 0, else the value; a value
// that is not a number gives 0.
float ClampUnit(float value);

// "%.2f" of the value, "-0.00" shown as "0.00"; no clamping.
std::u16string FormatdBText(float dB);

// The character rules a dB box applies before it reads a number: a "-" only
// at the first place and not alone, at most one ".", and not a lone ".".
// Other characters are left to the number's reading; the empty text passes.
bool PassesdBCharacterCheck(std::u16string_view text);

// A typed dB text read as a number: an optional leading "-", then digits
// with at most one "." among them (one digit at least); no exponent, no
// hexadecimal, no blanks. Only that leading part counts ("12x" reads 12),
// and a text that does not begin with one reads 0. Texts whose ordinary
// reading would be no number at all ("nan", "inf", "-infinity", any case)
// and numbers too large for a float give nothing: they are refused as bad
// characters, never written.
std::optional<float> ReaddBText(std::u16string_view text);
