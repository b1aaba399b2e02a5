#pragma once
// The last value the panel wrote to the device, or chose to keep after a
// read, per endpoint type and property. Keyed by the type's name rather than
// by endpoint, so it outlives re-enumeration and is shared by all endpoints
// of one type. Texts and raw values are kept empty (a read of them misses).
// The driver instance is its only user; it keeps a lock of its own because
// the get and set paths may reach it at the same time.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/outside/confora/confora_exports.h"

class CPropertyValueCache {
public:
    static CPropertyValueCache* GetInstance();
    static void DestroyInstance();

    // Write: keeps the value's text (from its first 4 bytes for types 0 to 2;
    // a 2-byte integer as a signed 16-bit value) and answers 0. Read: clears
    // the 1,024-byte buffer `value`, copies a stored non-empty text into it
    // (no terminator beyond the cleared bytes) and answers 0; a missing or
    // empty text answers 1, the buffer then holding "0" for every type but 3.
    LONG Access(const DeviceId& device, std::u16string_view name, void* value, LONG valueType, LONG valueSize,
                const void* parameter, LONG parameterType, LONG parameterSize, bool write);
    void SetValue(const std::u16string& key, const std::u16string& text);
    std::u16string GetValue(const std::u16string& key) const;

    // "Speaker.EQ_Slider1", "Render.DefaultDeviceControl", "HeadPhone.VolumeControl.1".
    static std::u16string KeyOf(const DeviceId& device, std::u16string_view name, const void* parameter);

private:
    // A write keeps the number as written; its text ("%d", or "%f" for a
    // float) is made on the first read that wants it and kept until the
    // next different write, so the get and set paths, which write on every
    // call, never format.
    struct StoredValue {
        enum class Kind { Text, Integer, Float };
        Kind kind = Kind::Text;
        uint32_t bits = 0;          // the integer, or the float's bytes
        bool textMade = true;       // `text` holds the number's text
        std::u16string text;
        bool Holds(Kind otherKind, uint32_t otherBits) const { return kind == otherKind && bits == otherBits; }
        const std::u16string& Text();
    };

    CPropertyValueCache() = default;
    static void KeyInto(std::u16string& key, const DeviceId& device, std::u16string_view name, const void* parameter);
    void StoreNumberLocked(StoredValue::Kind kind, uint32_t bits);

    mutable std::mutex lock_;
    std::u16string keyScratch_;  // under lock_: the key of the call at hand, without an allocation per call
    // Hashed: every get and set path call looks its key up, and no caller
    // walks the entries in order.
    mutable std::unordered_map<std::u16string, StoredValue> values_;
};
