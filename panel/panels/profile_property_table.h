#pragma once
// The profile property table: which device properties a profile keeps, on
// which endpoint kinds each exists, the page (Category) it belongs to, the
// page switch it depends on, how its value travels and what role it plays.
// The profile writer walks it to decide what to save; the profile engine
// walks it to reset switches, to type values, to decide which stored values
// count and to find properties changed behind the panel's back. Constant
// data, read from any thread without locking.
#include <array>
#include <cstddef>
#include <string_view>

#include "platform/base/windows_types.h"

// How a row's value travels.
enum ProfileValueType : LONG {
    kProfileValueInteger = 0,  // 32-bit integer, decimal text in documents
    kProfileValueFloat = 2,    // 32-bit float
    // A format value (channel count, bit depth): applied and stored as an
    // integer; only the changed-property detection reads it as 16 bits.
    kProfileValueFormat = 5,
};

// A row's roles (bits of Flags).
enum ProfilePropertyFlag : LONG {
    // A page's on/off switch: reset to 0 before a profile is applied, "0"
    // when a profile leaves it out.
    kProfileFlagEnableSwitch = 1,
    // The value lives on the device (saved under Name); without it the
    // property is panel-local (saved under UIName).
    kProfileFlagDevice = 2,
    // Part of a profile's comparable state: collected, compared, watched.
    kProfileFlagEffect = 4,
};

struct ProfilePropertyRecord {
    LPCWSTR name = u"";          // property name; "__" names are panel-local
    LONG endpointMask = 0;       // endpoint kinds that have it (kProfileMask*)
    LPCWSTR category = u"";      // page of an endpoint: type name + Category
    LPCWSTR switchName = u"";    // the page switch it depends on, or empty
    LONG valueType = 0;          // ProfileValueType
    LONG flags = 0;              // ProfilePropertyFlag bits

    bool HasFlag(LONG flag) const { return (flags & flag) != 0; }
};

// Endpoint kinds as mask bits.
enum ProfileEndpointBit : LONG {
    kProfileMaskSpeaker = 1,
    kProfileMaskHeadPhone = 2,
    kProfileMaskSpdifOut = 4,
    kProfileMaskSpdifIn = 8,
    kProfileMaskMicIn = 16,
    kProfileMaskLineIn = 32,
    kProfileMaskStereoMix = 64,
    kProfileMaskDesktopMic = 128,
    kProfileMaskSpdifInRca = 256,
    kProfileMaskSpeakerQuarter = 512,
    kProfileMaskHeadset = 1024,
};

// The order in which every walk visits the bits of a mask (Headset third).
inline constexpr std::array<LONG, 11> kEndpointMaskBits = {1, 2, 1024, 4, 8, 16, 32, 64, 128, 256, 512};

// 118 rows and 32 empty records; walks visit all 150 in index order (an
// empty record has no bits and no flags, so it never acts).
inline constexpr std::size_t kProfileTableSize = 150;
inline constexpr std::size_t kProfileTableRows = 118;
extern const std::array<ProfilePropertyRecord, kProfileTableSize> kProfilePropertyTable;

// The index of the first record named exactly `name`, -1 when none. An
// empty name finds the first empty record, which never acts.
int FindTableProperty(std::u16string_view name);
// The ValueType of the first record of that name, 0 when none.
LONG ProfileValueTypeOf(std::u16string_view name);

// An endpoint type's bit for a profile's mask and the default playback
// endpoint: HeadPhone (7) and Headset (13) share 1024, so a profile of
// either is offered and compared on both; unknown types give 1.
LONG EndpointTypeToMask(LONG endpointType);
// The endpoint type a table bit addresses: 2 HeadPhone, 1024 Headset;
// unknown bits give 1 (Speaker).
LONG EndpointMaskToType(LONG bit);

// The table walk: every record in index order whose Flags has all of
// `requiredFlags`, and within it every bit of kEndpointMaskBits that is in
// both the record's mask and `callerMask`, in that order. `visit` gets
// (record index, record, endpoint type of the bit) and answers true to go
// on, false to end the walk; the walk answers false when it was ended.
template <typename Visit>
bool WalkProfileTable(LONG requiredFlags, LONG callerMask, Visit&& visit) {
    for (std::size_t index = 0; index < kProfilePropertyTable.size(); ++index) {
        const ProfilePropertyRecord& record = kProfilePropertyTable[index];
        if ((record.flags & requiredFlags) != requiredFlags) continue;
        for (const LONG bit : kEndpointMaskBits) {
            if ((record.endpointMask & callerMask & bit) == 0) continue;
            if (!visit(index, record, EndpointMaskToType(bit))) return false;
        }
    }
    return true;
}
