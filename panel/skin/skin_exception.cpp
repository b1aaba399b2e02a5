#include "panel/skin/skin_exception.h"

#include <algorithm>
#include <cstdarg>

#include "platform/base/format.h"

IMPLEMENT_DYNAMIC(CxSkinControlsException, CException)

CxSkinControlsException::CxSkinControlsException(LPCWSTR message) : CException(TRUE) {
    if (message != nullptr) message_ = message;
}

BOOL CxSkinControlsException::GetErrorMessage(LPWSTR text, UINT capacity, UINT* /*helpContext*/) const {
    if (text == nullptr || message_.size() >= capacity) return FALSE;
    std::copy(message_.begin(), message_.end(), text);
    text[message_.size()] = u'\0';
    return TRUE;
}

void ThrowSkinException(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    const std::u16string message = base::FormatStringV(format, args);
    va_end(args);
    throw new CxSkinControlsException(message.c_str());
}
