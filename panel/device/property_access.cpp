// The one road by which the panel reads and writes a device property: the
// two core operations, the wrappers that pick the endpoint, the local
// properties and the virtual-surround names that travel as one.
#include <algorithm>
#include <cstring>

#include "panel/device/driver_instance.h"
#include "panel/device/property_text.h"
#include "panel/device/property_value_cache.h"
#include "platform/ui/timer_api.h"

namespace {

// Bounds every copy into and out of the member exchange buffers, which must be at least this
// large. As text it is 512 characters.
constexpr LONG kExchangeBytes = 1024;
constexpr const char16_t* kSurroundProperty = u"VirtualSurroundEffectControl";

// A size of 0 means 4 bytes for types 0, 1 and 2. Other types keep 0, and an explicit size such as
// 2 stays.
LONG FixedSize(LONG type, LONG size) { return size == 0 && type >= 0 && type <= 2 ? 4 : size; }

// An empty name stops at its terminator in the first test, so the second character is not read
// past the end.
bool IsLocal(LPCWSTR name) { return name[0] == u'_' && name[1] == u'_'; }

// Holds a critical section for the scope.
class Guard {
public:
    explicit Guard(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~Guard() { LeaveCriticalSection(&section_); }
    // A copy would leave the section a second time.
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    CRITICAL_SECTION& section_;
};

}  // namespace

// Copies the value and parameter into the shared set buffers, sends them to the local store or the
// library, and records a successful library write in the cache. setLock_ is held throughout
// because the buffers are members. A refused call returns -1, otherwise the result of the store or
// library is passed on.
LONG CDriverInstance::SetDeviceProperty(const EndpointRecord* record, LPCWSTR name, const void* value, LONG valueType,
                                        LONG valueSize, const void* parameter, LONG parameterType,
                                        LONG parameterSize) {
    if (conforaExports_.PropertyControl == nullptr || record == nullptr || name == nullptr) return -1;
    Guard guard(setLock_);
    // A name found here travels as kSurroundProperty with its own 12-byte block, which replaces
    // any parameter the caller gave. The cache still files it under the caller's name, so these
    // names do not overwrite each other there.
    const auto block = surroundBlocks_.find(std::u16string_view(name));
    if (block != surroundBlocks_.end()) {
        parameter = block->second.data();
        parameterType = 4;
        parameterSize = 12;
    }
    // Stamped before the size checks, so a refused or failed write moves the time as well.
    lastSetTime_ = GetTickCount();
    if (value != nullptr) {
        valueSize = FixedSize(valueType, valueSize);
        // A value larger than the exchange buffer is refused, never cut.
        if (valueSize < 0 || valueSize > kExchangeBytes) return -1;
        // Zeros behind a short value keep the tail of an earlier, longer one from being sent.
        setValue_->fill(0);
        std::memcpy(setValue_->data(), value, static_cast<size_t>(valueSize));
    }
    if (parameter != nullptr) {
        parameterSize = FixedSize(parameterType, parameterSize);
        if (parameterSize < 0 || parameterSize > kExchangeBytes) return -1;
        setParameter_->fill(0);
        std::memcpy(setParameter_->data(), parameter, static_cast<size_t>(parameterSize));
    }
    // Names starting with two underscores are handled by deviceInfo_ under the endpoint's type.
    // They reach neither the library nor the cache, and need a value to write.
    if (IsLocal(name)) {
        if (value == nullptr) return -1;
        return deviceInfo_.AccessLocalProperty(record->Type(), name, setValue_->data(), valueType, valueSize, true);
    }
    DeviceId device = record->deviceId;
    // The library takes the addresses of these pointers, so they need variables of their own. A
    // null address tells it that there is no value or no parameter. The last argument is 1 for a
    // write and 0 for a read.
    void* valueBuffer = setValue_->data();
    void* parameterBuffer = setParameter_->data();
    const LONG result = conforaExports_.PropertyControl(
        &device, block != surroundBlocks_.end() ? kSurroundProperty : name, value != nullptr ? &valueBuffer : nullptr,
        parameter != nullptr ? &parameterBuffer : nullptr, 1);
    // A failed write leaves the cached value as it was.
    if (result == 0)
        CPropertyValueCache::GetInstance()->Access(record->deviceId, name, setValue_->data(), valueType, valueSize,
                                                   parameter != nullptr ? setParameter_->data() : nullptr,
                                                   parameterType, parameterSize, true);
    return result;
}

// Gets the answer as text or raw bytes into getValue_ from one of three sources, the local store,
// the cache or the library, then converts it to the caller's type. getLock_ guards the get buffers
// and is separate from setLock_, so a read does not wait for a write in progress.
LONG CDriverInstance::GetDeviceProperty(const EndpointRecord* record, LPCWSTR name, void* value, LONG valueType,
                                        LONG valueSize, void* parameter, LONG parameterType, LONG parameterSize,
                                        BOOL storeInCache, BOOL fromCache) {
    if (conforaExports_.PropertyControl == nullptr || record == nullptr || name == nullptr) return -1;
    Guard guard(getLock_);
    const auto block = surroundBlocks_.find(std::u16string_view(name));
    if (block != surroundBlocks_.end()) {
        parameter = block->second.data();
        parameterType = 4;
        parameterSize = 12;
    }
    valueSize = FixedSize(valueType, valueSize);
    // Unlike a write, a read cuts an oversized parameter to 1024 bytes instead of refusing it.
    parameterSize = std::clamp(FixedSize(parameterType, parameterSize), LONG{0}, kExchangeBytes);
    // Cleared on every read, so a read without a parameter never sends the
    // parameter of an earlier one.
    getParameter_->fill(0);
    if (parameter != nullptr) std::memcpy(getParameter_->data(), parameter, static_cast<size_t>(parameterSize));
    getValue_->fill(0);
    LONG result;
    if (IsLocal(name)) {
        result = deviceInfo_.AccessLocalProperty(record->Type(), name, getValue_->data(), valueType, valueSize, false);
    } else if (fromCache) {
        result = CPropertyValueCache::GetInstance()->Access(record->deviceId, name, getValue_->data(), valueType,
                                                            valueSize, parameter, parameterType, parameterSize, false);
    } else {
        DeviceId device = record->deviceId;
        void* valueBuffer = getValue_->data();
        void* parameterBuffer = getParameter_->data();
        // Both buffers are passed on every read, even without a parameter; the library then sees
        // zeros.
        result = conforaExports_.PropertyControl(
            &device, block != surroundBlocks_.end() ? kSurroundProperty : name, &valueBuffer, &parameterBuffer, 0);
    }
    // On failure the caller's value and parameter are left untouched. A cache miss ends here too,
    // with 1.
    if (result != 0) return result;
    // The answer is read within the buffer, terminated or not.
    const auto* text = reinterpret_cast<const WCHAR*>(getValue_->data());
    constexpr size_t kChars = kExchangeBytes / sizeof(WCHAR);
    if (value != nullptr) {
        if (valueType == 0 || valueType == 1) {
            const LONG number = ParseWideLong(text, kChars);
            // Size 2 keeps the low 16 bits as a signed number, so 65535 arrives as -1. Any other
            // size writes four bytes, which the caller must have room for.
            if (valueSize == 2) {
                const auto low = static_cast<int16_t>(number & 0xFFFF);
                std::memcpy(value, &low, sizeof(low));
            } else {
                std::memcpy(value, &number, sizeof(number));
            }
        } else if (valueType == 2) {
            // Four bytes are written here whatever valueSize says.
            const auto number = static_cast<float>(ParseWideDouble(text, kChars));
            std::memcpy(value, &number, sizeof(number));
        } else {
            // For type 3 a size of 10 holds five characters, and the last of them, index 4,
            // becomes the terminator.
            const size_t size = static_cast<size_t>(std::clamp(valueSize, LONG{0}, kExchangeBytes));
            std::memcpy(value, getValue_->data(), size);
            // Copied-out text ends inside the caller's size.
            if (valueType == 3 && size >= sizeof(WCHAR)) static_cast<WCHAR*>(value)[size / sizeof(WCHAR) - 1] = u'\0';
        }
    }
    // The parameter works both ways: what the library left in the buffer goes back to the caller.
    if (parameter != nullptr) std::memcpy(parameter, getParameter_->data(), static_cast<size_t>(parameterSize));
    // Passes the converted value, not the text in getValue_, because Access expects binary numbers
    // for types 0 to 2.
    if (storeInCache)
        CPropertyValueCache::GetInstance()->Access(record->deviceId, name, value, valueType, valueSize, parameter,
                                                   parameterType, parameterSize, true);
    return 0;
}

// listLock_ is held across the whole exchange so that current_ stays valid for it. The order is
// listLock_ first, then setLock_ or getLock_ inside; taking them the other way round could
// deadlock. 100 means there is no current endpoint.
LONG CDriverInstance::SetProperty(LPCWSTR name, const void* value, LONG valueType, LONG valueSize,
                                  const void* parameter, LONG parameterType, LONG parameterSize) {
    Guard guard(listLock_);
    if (current_ == nullptr) return 100;
    return SetDeviceProperty(current_, name, value, valueType, valueSize, parameter, parameterType, parameterSize);
}

LONG CDriverInstance::SetPropertyByType(LONG endpointType, LPCWSTR name, const void* value, LONG valueType,
                                        LONG valueSize, const void* parameter, LONG parameterType,
                                        LONG parameterSize) {
    Guard guard(listLock_);
    // The record is found and used under the same hold of the list lock.
    EndpointRecord* record = FirstOfType(endpointType, true);
    if (record == nullptr) return 100;
    return SetDeviceProperty(record, name, value, valueType, valueSize, parameter, parameterType, parameterSize);
}

LONG CDriverInstance::SetMainProperty(LPCWSTR name, const void* value, LONG valueType, LONG valueSize,
                                      const void* parameter, LONG parameterType, LONG parameterSize) {
    // main_ is used only after this check has passed.
    if (!HasMainEndpoint()) return 100;
    return SetDeviceProperty(main_, name, value, valueType, valueSize, parameter, parameterType, parameterSize);
}

LONG CDriverInstance::GetProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter,
                                  LONG parameterType, LONG parameterSize, BOOL storeInCache, BOOL fromCache) {
    Guard guard(listLock_);
    // A missing endpoint gives -1 here and in GetPropertyByType, while the main and default
    // readers give 100.
    if (current_ == nullptr) return -1;
    return GetDeviceProperty(current_, name, value, valueType, valueSize, parameter, parameterType, parameterSize,
                             storeInCache, fromCache);
}

LONG CDriverInstance::GetPropertyByType(LONG endpointType, LPCWSTR name, void* value, LONG valueType, LONG valueSize,
                                        void* parameter, LONG parameterType, LONG parameterSize, BOOL storeInCache,
                                        BOOL fromCache) {
    Guard guard(listLock_);
    EndpointRecord* record = FirstOfType(endpointType, true);
    if (record == nullptr) return -1;
    return GetDeviceProperty(record, name, value, valueType, valueSize, parameter, parameterType, parameterSize,
                             storeInCache, fromCache);
}

LONG CDriverInstance::GetMainProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter,
                                      LONG parameterType, LONG parameterSize, BOOL storeInCache, BOOL fromCache) {
    if (!HasMainEndpoint()) return 100;
    return GetDeviceProperty(main_, name, value, valueType, valueSize, parameter, parameterType, parameterSize,
                             storeInCache, fromCache);
}

LONG CDriverInstance::GetDefaultRenderProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize,
                                               void* parameter, LONG parameterType, LONG parameterSize,
                                               BOOL storeInCache, BOOL fromCache) {
    // 100 tells a missing default endpoint apart from the -1 of a refused call.
    if (defaultRender_ == nullptr) return 100;
    return GetDeviceProperty(defaultRender_, name, value, valueType, valueSize, parameter, parameterType,
                             parameterSize, storeInCache, fromCache);
}

LONG CDriverInstance::GetDefaultCaptureProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize,
                                                void* parameter, LONG parameterType, LONG parameterSize,
                                                BOOL storeInCache, BOOL fromCache) {
    if (defaultCapture_ == nullptr) return 100;
    return GetDeviceProperty(defaultCapture_, name, value, valueType, valueSize, parameter, parameterType,
                             parameterSize, storeInCache, fromCache);
}
