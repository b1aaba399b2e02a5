/*
 * Converts GUID text and counts COM initialisation per thread. Both conversions end in
 * base::ParseGuid, one with the text as given and the other after adding the braces.
 */
#include <string>

#include "platform/base/wide_string.h"
#include "platform/ui/com_api.h"

namespace {
thread_local int tComInitCount = 0;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (clsid == nullptr) return E_INVALIDARG;
    const auto parsed = text != nullptr ? base::ParseGuid(std::u16string_view(text, base::WideLength(text, 64)))
                                        : std::nullopt;
    *clsid = parsed.value_or(GUID{});
    return parsed ? S_OK : CO_E_CLASSSTRING;
}

RPC_STATUS UuidFromStringW(RPC_WSTR text, UUID* uuid) {
    if (uuid == nullptr) return RPC_S_INVALID_STRING_UUID;
    *uuid = GUID{};
    if (text == nullptr) return RPC_S_OK;
    const size_t length = base::WideLength(text, 64);
    // 32 digits and 4 hyphens. Text that already has braces is 38 units long and is refused here.
    if (length != 36) return RPC_S_INVALID_STRING_UUID;
    const std::u16string braced = u"{" + std::u16string(text, length) + u"}";
    const auto parsed = base::ParseGuid(braced);
    if (!parsed) return RPC_S_INVALID_STRING_UUID;
    *uuid = *parsed;
    return RPC_S_OK;
}

HRESULT CoInitialize(LPVOID) { return tComInitCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
    // An extra call leaves the count at zero, so the next CoInitialize still returns S_OK.
    if (tComInitCount > 0) --tComInitCount;
}
