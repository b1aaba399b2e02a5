#pragma once
// A registry value read or written by its kernel key path, apart from the
// driver, as a test checks what the driver stored or sets what it will find.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"

namespace fakes {

// The value's stored bytes and its type; none when the key or the value is
// missing. Runs on the current machine.
struct StoredValue {
    ULONG type = 0;
    std::string bytes;
};
std::optional<StoredValue> ReadRegistryValue(const std::u16string& keyPath, const std::u16string& valueName);
// Writes the value, creating the key and any key missing on its way
// ("\\Registry\\..."); the tree's status.
NTSTATUS WriteRegistryValue(const std::u16string& keyPath, const std::u16string& valueName, ULONG type,
                            const std::vector<uint8_t>& data);

}  // namespace fakes
