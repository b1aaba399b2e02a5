/*
 * Keeps the last known property values of the process in a map whose keys join the endpoint type,
 * the property name and, for volumes, the channel. Access is the way in for property reads and
 * writes, while SetValue and GetValue work on finished keys. Numbers are stored as raw bits and
 * turned into text on the first read, so frequent writes cost no formatting. lock_ guards the map,
 * the scratch key and that late conversion.
 */
#include "panel/device/property_value_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "panel/device/endpoint_types.h"
#include "platform/base/format.h"
#include "platform/ui/process_value.h"

namespace {

// One cache per emulated process, as the program's global is.
struct ProcessPropertyValueCache {
    std::atomic<CPropertyValueCache*> instance{nullptr};
};
std::atomic<CPropertyValueCache*>& ValueCacheOfProcess() {
    return ui::ProcessValue<ProcessPropertyValueCache>().instance;
}

// A read through Access clears this many bytes, so its caller's buffer must be at least this
// large.
constexpr size_t kCachedValueBytes = 1024;

// ".%d" for the channel numbers of the volume keys (-1 and up).
void AppendChannel(std::u16string& key, LONG channel) {
    char16_t digits[12];
    size_t count = 0;
    // Widened before negating, since the lowest LONG has no positive counterpart in 32 bits.
    auto magnitude = static_cast<uint32_t>(channel < 0 ? -static_cast<int64_t>(channel) : channel);
    // Digits come out last first and are appended in reverse below. The loop runs at least once,
    // so channel 0 gives ".0"; -1 gives ".-1".
    do {
        digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    key += u'.';
    if (channel < 0) key += u'-';
    while (count > 0) key += digits[--count];
}

}  // namespace

// A library thread may ask first: the one cache that wins stands.
CPropertyValueCache* CPropertyValueCache::GetInstance() {
    std::atomic<CPropertyValueCache*>& slot = ValueCacheOfProcess();
    CPropertyValueCache* cache = slot.load();
    if (cache != nullptr) return cache;
    auto* made = new CPropertyValueCache();
    // When another thread was first, the failed exchange loads its pointer into cache, which is
    // returned after the spare is deleted.
    if (slot.compare_exchange_strong(cache, made)) return made;
    delete made;
    return cache;
}

// The slot is emptied before the delete, so a later GetInstance makes a new cache. Pointers handed
// out earlier are dead after this.
void CPropertyValueCache::DestroyInstance() { delete ValueCacheOfProcess().exchange(nullptr); }

void CPropertyValueCache::KeyInto(std::u16string& key, const DeviceId& device, std::u16string_view name,
                                  const void* parameter) {
    key.clear();
    // Only the endpoint type of the device enters the key, so devices of one type share their
    // entries.
    const LONG type = device.endpointType;
    // All render types share one entry here and all others the second, for example
    // "Render.DefaultDeviceControl".
    if (name.find(u"DefaultDeviceControl") != std::u16string_view::npos) {
        key.append(IsRenderEndpointType(type) ? u"Render." : u"Capture.").append(name);
        return;
    }
    key.append(EndpointTypeNameOf(type)).append(u".").append(name);
    // Levels are kept per channel, the second (AA) set's too: one entry for
    // both channels of a set would differ from one of them at every check.
    if ((name == u"VolumeControl" || name == u"VolumeScalarControl" || name == u"AAVolumeControl" ||
         name == u"AAVolumeScalarControl") &&
        parameter != nullptr) {
        LONG channel = 0;
        // The channel is the first four bytes of the parameter, which must be at least that long.
        // Below -1 no suffix is added.
        std::memcpy(&channel, parameter, sizeof(channel));
        if (channel >= -1) AppendChannel(key, channel);
    }
}

// Builds the key in a string of its own, so a read needs no lock for it; keyScratch_ may be used
// only under lock_.
std::u16string CPropertyValueCache::KeyOf(const DeviceId& device, std::u16string_view name, const void* parameter) {
    std::u16string key;
    KeyInto(key, device, name, parameter);
    return key;
}

// Changes the entry on first use, so the caller must hold lock_.
const std::u16string& CPropertyValueCache::StoredValue::Text() {
    if (!textMade) {
        if (kind == Kind::Integer) {
            text = base::FormatString(u"%d", static_cast<LONG>(bits));
        } else {
            float number = 0;
            std::memcpy(&number, &bits, sizeof(number));
            // Six decimals: 0.5 becomes "0.500000".
            text = base::FormatString(u"%f", static_cast<double>(number));
        }
        textMade = true;
    }
    return text;
}

// Expects lock_ to be held and keyScratch_ to contain the finished key.
void CPropertyValueCache::StoreNumberLocked(StoredValue::Kind kind, uint32_t bits) {
    auto found = values_.find(keyScratch_);
    if (found == values_.end()) found = values_.emplace(keyScratch_, StoredValue{}).first;
    StoredValue& stored = found->second;
    if (stored.Holds(kind, bits)) return;  // its text, when made, still holds
    stored.kind = kind;
    stored.bits = bits;
    stored.textMade = false;
}

LONG CPropertyValueCache::Access(const DeviceId& device, std::u16string_view name, void* value, LONG valueType,
                                 LONG valueSize, const void* parameter, LONG, LONG, bool write) {
    if (write) {
        std::lock_guard guard(lock_);
        KeyInto(keyScratch_, device, name, parameter);
        if (value != nullptr && (valueType == 0 || valueType == 1)) {
            LONG number = 0;
            if (valueSize == 2) {
                int16_t low = 0;
                std::memcpy(&low, value, sizeof(low));
                // The sign is carried over, so the two bytes 0xFFFF are stored as -1.
                number = low;
            } else {
                std::memcpy(&number, value, sizeof(number));
            }
            StoreNumberLocked(StoredValue::Kind::Integer, static_cast<uint32_t>(number));
        } else if (value != nullptr && valueType == 2) {
            uint32_t bits = 0;
            std::memcpy(&bits, value, sizeof(bits));
            StoreNumberLocked(StoredValue::Kind::Float, bits);
        } else {
            // A null value or another type resets the entry, so a number from an earlier write
            // does not linger.
            values_.insert_or_assign(keyScratch_, StoredValue{});
        }
        return 0;
    }
    std::memset(value, 0, kCachedValueBytes);
    const std::u16string text = GetValue(KeyOf(device, name, parameter));
    if (text.empty()) {
        // A miss returns 1, but numeric types still find the text "0", terminated by the cleared
        // buffer.
        if (valueType != 3) std::memcpy(value, u"0", sizeof(char16_t));
        return 1;
    }
    // At most 511 characters are copied, which leaves the cleared last one as terminator.
    std::memcpy(value, text.data(), std::min(text.size(), kCachedValueBytes / 2 - 1) * sizeof(char16_t));
    return 0;
}

void CPropertyValueCache::SetValue(const std::u16string& key, const std::u16string& text) {
    std::lock_guard guard(lock_);
    values_.insert_or_assign(key, StoredValue{.text = text});
}

std::u16string CPropertyValueCache::GetValue(const std::u16string& key) const {
    std::lock_guard guard(lock_);
    auto found = values_.find(key);
    // Returns a copy, as the entry may change once the lock is released. An unknown key and an
    // empty text look the same.
    return found == values_.end() ? std::u16string() : found->second.Text();
}
