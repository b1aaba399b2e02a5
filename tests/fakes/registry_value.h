#pragma once
// A registry value read by its kernel key path, apart from the driver, as a
// test checks what the driver stored.
#include <optional>
#include <string>

#include "platform/base/windows_types.h"

namespace fakes {

// The value's stored bytes and its type; none when the key or the value is
// missing. Runs on the current machine.
struct StoredValue {
    ULONG type = 0;
    std::string bytes;
};
std::optional<StoredValue> ReadRegistryValue(const std::u16string& keyPath, const std::u16string& valueName);

}  // namespace fakes
