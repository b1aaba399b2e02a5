#include "platform/ui/char_class_api.h"

#include <locale.h>
#include <wctype.h>

#include <bitset>
#include <memory>

namespace {

// One bit per unit, filled on first use: the reader asks for every character
// of every name, so the answer must cost a lookup, not a library call.
class AlphaNumericTable {
public:
    AlphaNumericTable() {
        const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        for (unsigned unit = 0; unit < 0x10000; ++unit) {
            const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
            const bool ascii = (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') ||
                               (unit >= u'a' && unit <= u'z');
            // Without the built-in locale only ASCII is classified.
            const bool other = !surrogate && unit >= 0x80 && utf8 != static_cast<locale_t>(nullptr) &&
                               iswalnum_l(static_cast<wint_t>(unit), utf8) != 0;
            bits_[unit] = ascii || other;
        }
        if (utf8 != static_cast<locale_t>(nullptr)) freelocale(utf8);
    }
    bool Test(WCHAR unit) const { return bits_[unit]; }

private:
    std::bitset<0x10000> bits_;
};

}  // namespace

BOOL IsCharAlphaNumericW(WCHAR ch) {
    static const AlphaNumericTable table;
    return table.Test(ch) ? TRUE : FALSE;
}
