#include "panel/device/property_value_cache.h"

#include <cstring>

#include "panel/device/endpoint_types.h"
#include "platform/base/format.h"

namespace {

CPropertyValueCache* gInstance = nullptr;

constexpr size_t kBufferBytes = 1024;

}  // namespace

CPropertyValueCache* CPropertyValueCache::GetInstance() {
    if (gInstance == nullptr) gInstance = new CPropertyValueCache();
    return gInstance;
}

void CPropertyValueCache::DestroyInstance() {
    delete gInstance;
    gInstance = nullptr;
}

std::u16string CPropertyValueCache::KeyOf(const DeviceId& device, const std::u16string& name, const void* parameter) {
    const LONG type = device.endpointType;
    if (name.find(u"DefaultDeviceControl") != std::u16string::npos)
        return (IsRenderEndpointType(type) ? u"Render." : u"Capture.") + name;
    const std::u16string_view typeName = EndpointTypeNameOf(type);
    std::u16string key;
    key.reserve(typeName.size() + 1 + name.size() + 12);
    key.append(typeName).append(u".").append(name);
    if ((name == u"VolumeControl" || name == u"VolumeScalarControl") && parameter != nullptr) {
        LONG channel = 0;
        std::memcpy(&channel, parameter, sizeof(channel));
        if (channel >= -1) key += base::FormatString(u".%d", channel);
    }
    return key;
}

LONG CPropertyValueCache::Access(const DeviceId& device, const std::u16string& name, void* value, LONG valueType,
                                 LONG valueSize, const void* parameter, LONG, LONG, bool write) {
    const std::u16string key = KeyOf(device, name, parameter);
    if (write) {
        std::u16string text;
        if (value != nullptr && (valueType == 0 || valueType == 1)) {
            LONG number = 0;
            if (valueSize == 2) {
                int16_t low = 0;
                std::memcpy(&low, value, sizeof(low));
                number = low;
            } else {
                std::memcpy(&number, value, sizeof(number));
            }
            text = base::FormatString(u"%d", number);
        } else if (value != nullptr && valueType == 2) {
            float number = 0;
            std::memcpy(&number, value, sizeof(number));
            text = base::FormatString(u"%f", static_cast<double>(number));
        }
        SetValue(key, text);
        return 0;
    }
    std::memset(value, 0, kBufferBytes);
    const std::u16string text = GetValue(key);
    if (text.empty()) {
        if (valueType != 3) std::memcpy(value, u"0", sizeof(char16_t));
        return 1;
    }
    std::memcpy(value, text.data(), std::min(text.size(), kBufferBytes / 2 - 1) * sizeof(char16_t));
    return 0;
}

void CPropertyValueCache::SetValue(const std::u16string& key, const std::u16string& text) {
    std::lock_guard guard(lock_);
    values_[key] = text;
}

std::u16string CPropertyValueCache::GetValue(const std::u16string& key) const {
    std::lock_guard guard(lock_);
    auto found = values_.find(key);
    return found == values_.end() ? std::u16string() : found->second;
}
