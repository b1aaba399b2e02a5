/*
 * Prints a GUID as registry text; the wide form widens the narrow result, so both read the same.
 */
#include "platform/base/guid.h"

#include <cstdio>

namespace base {

std::string FormatGuid(const GUID& guid) {
    // 2 braces, 4 dashes and 32 digits make 38 characters; the 39th holds the terminator.
    char text[39];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

std::u16string FormatGuidW(const GUID& guid) {
    const std::string narrow = FormatGuid(guid);
    return std::u16string(narrow.begin(), narrow.end());  // all ASCII
}

}  // namespace base
