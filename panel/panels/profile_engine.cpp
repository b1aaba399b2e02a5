/*
 * Applies profile documents to the device, keeps listed ones as flat maps of values, and finds
 * which of them the device's present state matches. One recursive walk serves applying and
 * collecting: it remembers the endpoint and property attributes it meets, and each Property then
 * sets a device value or is stored under "<type>.<property>". Format values met while applying
 * gather in the format pairs, which ApplyDeviceFormat sends and clears afterwards. Matching
 * compares the records with live reads, while change detection compares live reads with the
 * driver's cached ones. Applying, listing and comparing are refused off the constructing thread,
 * since they share this state without a lock.
 */
#include "panel/panels/profile_engine.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/device/endpoint_types.h"
#include "panel/device/property_text.h"
#include "panel/framework/app_services.h"
#include "panel/framework/value_compare.h"
#include "panel/panels/profile_document_vocabulary.h"
#include "panel/panels/profile_files.h"
#include "panel/panels/profile_property_table.h"
#include "platform/base/format.h"
#include "platform/ui/debug_api.h"

namespace {

// Passed to NearlyEqual wherever a stored or cached float meets a live one, so a small rounding
// difference is not taken for a change.
constexpr float kProfileTolerance = 0.03f;
constexpr LONG kProfileFloatType = 2;
constexpr std::u16string_view kDefaultDeviceControl = u"DefaultDeviceControl";
constexpr std::u16string_view kDeviceSpecificControl = u"DeviceSpecificControl";
constexpr std::u16string_view kDevFormatControl = u"DevFormatControl";
// The format values, in the order of the engine's pairs.
constexpr std::u16string_view kFormatPropertyNames[] = {u"DevChannelNumControl", u"DevSampleRateControl",
                                                        u"DevBitDepthControl"};
// FormatPairOf uses one index for both the names and the pairs, so these three have to follow the
// order of the names. Otherwise ApplyDeviceFormat would put, say, the rate in the place of the
// channels.
constexpr size_t kChannelPair = 0;
constexpr size_t kRatePair = 1;
constexpr size_t kBitsPair = 2;
// Never completed as switches: they have no page to switch.
constexpr std::u16string_view kProfileNotSwitches[] = {u"DevChannelNumControl", u"DevBitDepthControl",
                                                       u"DevSampleRateControl", u"DTSInteractiveControl",
                                                       u"DolbyDigitalLiveControl"};

LONG ProfileTextToLong(const std::u16string& text) { return ParseWideLong(text.c_str(), text.size()); }
float ProfileTextToFloat(const std::u16string& text) {
    return static_cast<float>(ParseWideDouble(text.c_str(), text.size()));
}

std::u16string ProfileTypeName(LONG type) { return std::u16string(EndpointTypeNameOf(type)); }

// The property part of "<type>.<property>": after the first ".", or the
// whole key when it has none or begins with one.
std::u16string PropertyOfProfileKey(const std::u16string& key) {
    // The first dot decides: "A.B.C" gives "B.C", while "B" and ".B" come back unchanged.
    const size_t dot = key.find(u'.');
    if (dot == std::u16string::npos || dot == 0) return key;
    return key.substr(dot + 1);
}

// The endpoint types a table walk addresses for one type: the Headset bit
// stands for HeadPhone too, whose default playback endpoint would otherwise
// keep its switches (and compare as if they were) untouched.
std::vector<LONG> ProfileTypesOfWalkedType(LONG type) {
    // ResetEnableSwitches and AddMissingSwitches both go through here, so the switches turned off
    // before a profile is applied are the same ones a comparison expects to be off.
    if (type == kEndpointHeadset) return {kEndpointHeadset, kEndpointHeadPhone};
    return {type};
}

void LogProfileEngine(const std::u16string& text) { OutputDebugStringW((u"Profile: " + text + u"\n").c_str()); }

}  // namespace

// Whichever thread constructs the engine becomes its owner, so it has to be constructed on the UI
// thread.
ProfileEngine::ProfileEngine(std::function<void()> defaultDeviceChanged)
    : defaultDeviceChanged_(std::move(defaultDeviceChanged)), owner_(std::this_thread::get_id()) {}

bool ProfileEngine::OnOwnerThread() const { return std::this_thread::get_id() == owner_; }

// True means refused and already logged, so a caller returns at once with its own failure value.
bool ProfileEngine::RefuseOffThread(const char16_t* operation) const {
    if (OnOwnerThread()) return false;
    LogProfileEngine(base::FormatString(u"%s refused off the UI thread", operation));
    return true;
}

// Without a driver the answer is -1, which is not the 0 that RememberedEndpointType gives for an
// endpoint it cannot place.
LONG ProfileEngine::DefaultPlaybackType() const {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return -1;
    std::u16string typeName;
    driver->GetDefaultRenderTypeName(typeName);
    return EndpointTypeOfNamePrefix(typeName);
}

// ---- remembered attributes ----

void ProfileEngine::SetEndpointAttribute(const std::u16string& name, const std::u16string& value) {
    // Other attribute names are ignored. The set flag is kept apart from the text, so an attribute
    // given with an empty value still counts as met; WalkApoEffects waits for both flags.
    for (size_t i = 0; i < kEndpointAttributeNames.size(); ++i) {
        if (name != kEndpointAttributeNames[i]) continue;
        endpointAttributes_[i] = value;
        endpointAttributeSet_[i] = true;
    }
}

void ProfileEngine::SetPropertyAttribute(const std::u16string& name, const std::u16string& value) {
    for (size_t i = 0; i < kPropertyAttributeNames.size(); ++i)
        if (name == kPropertyAttributeNames[i]) propertyAttributes_[i] = value;
}

// Texts and flags are reset together; a flag left over from the last endpoint would let
// WalkApoEffects judge the next one before both its attributes are read.
void ProfileEngine::ClearEndpointAttributes() {
    for (std::u16string& text : endpointAttributes_) text.clear();
    endpointAttributeSet_ = {};
}

void ProfileEngine::ClearPropertyAttributes() {
    for (std::u16string& text : propertyAttributes_) text.clear();
}

// Both attributes have to match exactly, because a name alone can stand for two types: the writer
// uses "SPDIF" with "Out" for type 4 and with "In" for type 104. The answer is 0 when no row
// matches.
LONG ProfileEngine::RememberedEndpointType() const {
    for (const EndpointKind& kind : kEndpointKindTable)
        if (endpointAttributes_[0] == kind.name && endpointAttributes_[1] == kind.dataFlow) return kind.type;
    return 0;
}

// The writer fills UIName instead of Name for records without the device flag, so an empty Name
// falls back to it.
const std::u16string& ProfileEngine::RememberedPropertyName() const {
    return propertyAttributes_[kPropertyAttrName].empty() ? propertyAttributes_[kPropertyAttrUIName]
                                                          : propertyAttributes_[kPropertyAttrName];
}

// ---- walks ----

void ProfileEngine::WalkProfileDocument(IXmlObject* node, ProfileWalkMode mode, ProfileRecord* record,
                                        ApplyScope scope) {
    // Goes depth first and handles an element before its children, so the attributes of an
    // Endpoint are in place when the properties nested under it arrive. They stay remembered until
    // the next Endpoint. The driver may be null here: collecting does without it, and applying
    // then does nothing.
    IDriverInstance* driver = GetAppDriverInstance();
    if (node == nullptr) return;
    const int children = node->GetChildCount();
    for (int i = 0; i < children; ++i) {
        IXmlObject* child = node->GetChild(i);
        if (child == nullptr) continue;
        const std::u16string element = child->GetName();
        const bool isEndpoint = element == kProfileEndpointElement;
        const bool isProperty = element == kProfilePropertyElement;
        // An Endpoint starts clean, so an attribute it lacks is not taken over from the one before
        // it.
        if (isEndpoint) {
            ClearEndpointAttributes();
            ClearPropertyAttributes();
        }
        const int attributes = child->GetAttributeCount();
        // Other elements, such as ApoEffect, contribute no attributes, yet their children are
        // still walked. A Property with six attributes acts at a == 5; one with none never acts.
        for (int a = 0; a < attributes && (isEndpoint || isProperty); ++a) {
            std::u16string name, value;
            child->GetAttribute(a, name, value);
            if (isEndpoint) {
                SetEndpointAttribute(name, value);
                if (mode == ProfileWalkMode::Collect && record != nullptr && name == kEndpointAttributeNames[0]) {
                    // The loose match: the first kind whose name occurs in the value.
                    for (const EndpointKind& kind : kEndpointKindTable) {
                        if (value.find(kind.name) == std::u16string::npos) continue;
                        record->endpointMask |= EndpointTypeToMask(kind.type);
                        break;
                    }
                }
                continue;
            }
            SetPropertyAttribute(name, value);
            // A property acts once, after its last attribute, whatever their order.
            if (a + 1 != attributes) continue;
            if (mode == ProfileWalkMode::Apply && driver != nullptr) ApplyProperty(*driver, scope);
            if (mode == ProfileWalkMode::Collect && record != nullptr) CollectProperty(*record);
        }
        // Cleared after each element, so a property that omits an attribute does not inherit its
        // neighbour's. The endpoint attributes are kept, as the children walked next depend on
        // them.
        ClearPropertyAttributes();
        if (child->GetChildCount() > 0) WalkProfileDocument(child, mode, record, scope);
    }
}

// Reads the live value first and writes only when it differs or cannot be read. Returns 0 when the
// device already agrees, -1 when the property is skipped, and otherwise the driver's answer. The
// walk ignores the result, so one failed property does not stop the rest.
LONG ProfileEngine::ApplyProperty(IDriverInstance& driver, ApplyScope scope) {
    const LONG type = RememberedEndpointType();
    // With this scope, properties of endpoints other than the default playback one are passed over
    // before their values are even parsed.
    if (scope == ApplyScope::DefaultPlayback && type != DefaultPlaybackType()) return -1;
    const std::u16string& name = RememberedPropertyName();
    const std::u16string& text = propertyAttributes_[kPropertyAttrValue];
    if (ProfileValueTypeOf(name) == kProfileFloatType) {
        const float value = ProfileTextToFloat(text);
        if (!std::isfinite(value)) {
            // "nan", "inf" or a number beyond a float never reach the device.
            LogProfileEngine(base::FormatString(u"%s value \"%s\" is no finite number, skipped", name.c_str(),
                                                text.c_str()));
            return -1;
        }
        float live = 0.0f;
        // Volumes are held per channel: Args names the channel, and the same parameter goes to the
        // read and the write so that both address it.
        if (name == u"VolumeControl" || name == u"AAVolumeControl") {
            LONG channel = ProfileTextToLong(propertyAttributes_[kPropertyAttrArgs]);
            const LONG read = driver.GetPropertyByType(type, name.c_str(), &live, 2, 0, &channel, 0, 0, FALSE, FALSE);
            if (read == 0 && NearlyEqual(live, value, kProfileTolerance)) return 0;
            return driver.SetPropertyByType(type, name.c_str(), &value, 2, 0, &channel, 0, 0);
        }
        const LONG read = driver.GetPropertyByType(type, name.c_str(), &live, 2, 0, nullptr, 0, 0, TRUE, FALSE);
        if (read == 0 && NearlyEqual(live, value, kProfileTolerance)) return 0;
        return driver.SetPropertyByType(type, name.c_str(), &value, 2, 0, nullptr, 0, 0);
    }
    LONG value = ProfileTextToLong(text);
    const bool capture = IsCaptureEndpointType(type);
    // Noted before the comparison below, so the endpoint is pending even when the device already
    // holds the value.
    if (name == kDefaultDeviceControl && !capture) pendingDefaults_.push_back(type);
    LONG live = 0;
    const LONG read = driver.GetPropertyByType(type, name.c_str(), &live, 0, 0, nullptr, 0, 0, TRUE, FALSE);
    FormatPair* pair = FormatPairOf(name);
    if (read == 0 && live == value) {
        // Nothing has to be sent, but the value is remembered because the block needs all three.
        // If the rate already matches at 48000 while bits and channels are pending, the block
        // still carries 48000.
        if (pair != nullptr) *pair = {false, value};
        return 0;
    }
    // Direction stays 0 for a capture endpoint, which is set right here. A playback endpoint uses
    // 1, and only when the output terminal cannot be read; otherwise it is left in
    // pendingDefaults_ and -1 is returned.
    if (name == kDefaultDeviceControl) {
        LONG direction = 0;
        if (!capture) {
            // Where the output terminal can be read, the terminal decides the
            // default playback endpoint, after the walk.
            LONG terminal = 0;
            LONG parameter = 0;
            if (driver.GetProperty(u"OutputTerminalTypeControl", &terminal, 0, 0, &parameter, 0, 0, TRUE, FALSE) == 0)
                return -1;
            direction = 1;
        }
        // The callback runs after the attempt whatever the driver answered, and the answer is
        // still passed on.
        const LONG result = driver.SetPropertyByType(type, name.c_str(), &value, 0, 0, &direction, 1, 0);
        if (defaultDeviceChanged_) defaultDeviceChanged_();
        return result;
    }
    if (name == kDeviceSpecificControl) {
        LONG parameter = 0;
        return driver.SetPropertyByType(type, name.c_str(), &value, 0, 0, &parameter, 1, 0);
    }
    // Marked pending so that ApplyDeviceFormat can act on it after the walk, once the other format
    // values are known.
    if (pair != nullptr) {
        *pair = {true, value};
        return driver.SetPropertyByType(type, name.c_str(), &value, 0, 4, nullptr, 0, 0);
    }
    return driver.SetPropertyByType(type, name.c_str(), &value, 0, 0, nullptr, 0, 0);
}

// Null also serves as the test for "not a format value". Otherwise the pointer leads into the
// engine's own array, so writing through it changes what ApplyDeviceFormat sees.
ProfileEngine::FormatPair* ProfileEngine::FormatPairOf(const std::u16string& name) {
    for (size_t i = 0; i < std::size(kFormatPropertyNames); ++i)
        if (name == kFormatPropertyNames[i]) return &formatPairs_[i];
    return nullptr;
}

void ProfileEngine::ClearFormatPairs() { formatPairs_ = {}; }

// Has to follow the walk that filled the pairs. Two or three pending values go out as one block, a
// single one goes out under its own name, and none sends nothing; the pairs are cleared in all
// three cases.
void ProfileEngine::ApplyDeviceFormat(LONG endpointType) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || RefuseOffThread(u"ApplyDeviceFormat")) return;
    // Overrides the profile's channel count without marking it pending, so on its own it sends
    // nothing. With rate 48000 and bits 24 pending and 6 channels stored, the block becomes 48000,
    // 24, 2.
    if (endpointType == kEndpointSpdifOut) formatPairs_[kChannelPair].value = 2;
    size_t pending = 0;
    for (const FormatPair& pair : formatPairs_) pending += pair.pending ? 1 : 0;
    if (pending >= 2) {
        // Rate, bits, channels: one change of format instead of three.
        const int32_t block[3] = {formatPairs_[kRatePair].value, formatPairs_[kBitsPair].value,
                                  formatPairs_[kChannelPair].value};
        // The view covers a whole literal, so data() is a terminated string here.
        driver->SetPropertyByType(endpointType, kDevFormatControl.data(), block, 4, sizeof(block), nullptr, 0, 0);
    } else if (pending == 1) {
        for (size_t i = 0; i < formatPairs_.size(); ++i) {
            if (!formatPairs_[i].pending) continue;
            LONG value = formatPairs_[i].value;
            driver->SetPropertyByType(endpointType, kFormatPropertyNames[i].data(), &value, 0, 4, nullptr, 0, 0);
            break;
        }
    }
    ClearFormatPairs();
}

// Turns off the switches the table marks for these endpoints. A switch the profile leaves out
// therefore ends up off, and does not keep the state an earlier profile gave it.
void ProfileEngine::ResetEnableSwitches(LONG mask) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || RefuseOffThread(u"ResetEnableSwitches")) return;
    WalkProfileTable(kProfileFlagEnableSwitch, mask, [&](size_t, const ProfilePropertyRecord& row, LONG type) {
        for (const LONG target : ProfileTypesOfWalkedType(type)) {
            LONG off = 0;
            driver->SetPropertyByType(target, row.name, &off, 0, 0, nullptr, 0, 0);
        }
        return true;
    });
}

// The order matters: the reset comes before the walk, or it would undo the switches the profile
// turns on, and the format comes last because the walk gathers its values. True means the steps
// were run, not that the driver accepted each value.
bool ProfileEngine::ApplyProfile(const ProfileRecord& record) {
    if (RefuseOffThread(u"ApplyProfile") || GetAppDriverInstance() == nullptr) return false;
    // Only this selection's default endpoints are pending.
    pendingDefaults_.clear();
    // Read once before anything is changed, so the reset and the format step address the same
    // endpoint.
    const LONG type = DefaultPlaybackType();
    ResetEnableSwitches(EndpointTypeToMask(type));
    WalkProfileDocument(record.document.get(), ProfileWalkMode::Apply, nullptr, ApplyScope::DefaultPlayback);
    ApplyDeviceFormat(type);
    return true;
}

// Unlike ApplyProfile, this resets no switches and does not call ApplyDeviceFormat; the caller
// chooses whether endpoints other than the default one are written too.
void ProfileEngine::ApplyDocument(IXmlObject* root, ApplyScope scope) {
    if (RefuseOffThread(u"ApplyDocument")) return;
    WalkProfileDocument(root, ProfileWalkMode::Apply, nullptr, scope);
    // The values met belong to the endpoints just walked, not to the next
    // selection's.
    ClearFormatPairs();
}

// ---- collecting ----

void ProfileEngine::ListDocument(const std::u16string& key, IXmlObject* root) {
    // Takes the tree over before any check, so it is also released when the call is refused. A key
    // listed again replaces its earlier record.
    XmlTree tree(root);
    if (root == nullptr || RefuseOffThread(u"ListDocument")) return;
    profiles_.erase(key);
    auto record = std::make_unique<ProfileRecord>();
    record->document = std::move(tree);
    WalkProfileDocument(record->document.get(), ProfileWalkMode::Collect, record.get(), ApplyScope::DefaultPlayback);
    // Needs the endpoint mask and the values the walk has just collected, so it cannot run
    // earlier.
    AddMissingSwitches(*record);
    profiles_[key] = std::move(record);
}

// Keeps only properties the table flags as effects, under the type and property name. When a
// document repeats one, the last value wins. A float that is not finite is dropped, as
// ApplyProperty would not send it either.
void ProfileEngine::CollectProperty(ProfileRecord& record) {
    const int index = FindTableProperty(RememberedPropertyName());
    if (index < 0 || !kProfilePropertyTable[static_cast<size_t>(index)].HasFlag(kProfileFlagEffect)) return;
    const std::u16string& name = propertyAttributes_[kPropertyAttrName];
    const LONG type = RememberedEndpointType();
    const std::u16string typeName = ProfileTypeName(type);
    ProfileValue value;
    value.valueType = ProfileValueTypeOf(name);
    value.value = propertyAttributes_[kPropertyAttrValue];
    value.endpointType = type;
    if (value.valueType == kProfileFloatType && !std::isfinite(ProfileTextToFloat(value.value))) {
        LogProfileEngine(base::FormatString(u"%s value \"%s\" is no finite number, not kept", name.c_str(),
                                            value.value.c_str()));
        return;
    }
    // Decided once, at this moment: a switch that has not been collected yet counts as on, so a
    // document has to name a switch before the properties that depend on it.
    value.counts = IsSwitchOn(record, typeName, name);
    record.values[typeName + u"." + name] = std::move(value);
}

// Tells whether a property's value matters for comparing. One without a switch does; one whose
// switch is stored as "0" does not, since a value behind a page that is off says nothing about the
// state.
bool ProfileEngine::IsSwitchOn(const ProfileRecord& record, const std::u16string& typeName,
                               const std::u16string& name) const {
    const int index = FindTableProperty(name);
    if (index < 0) return true;
    const ProfilePropertyRecord& row = kProfilePropertyTable[static_cast<size_t>(index)];
    if (std::u16string_view(row.switchName).empty()) return true;
    if (!row.HasFlag(kProfileFlagEffect)) return false;
    const auto found = record.values.find(typeName + u"." + row.switchName);
    return found == record.values.end() || found->second.value != u"0";
}

// Stores "0" for each switch the document does not name, in keeping with ResetEnableSwitches.
// Without these entries, a profile would still match after the user turned on an effect it never
// mentions.
void ProfileEngine::AddMissingSwitches(ProfileRecord& record) const {
    WalkProfileTable(kProfileFlagEnableSwitch, record.endpointMask,
                     [&](size_t, const ProfilePropertyRecord& row, LONG walkedType) {
                         for (std::u16string_view skipped : kProfileNotSwitches)
                             if (skipped == row.name) return true;
                         for (const LONG type : ProfileTypesOfWalkedType(walkedType)) {
                             const std::u16string key = ProfileTypeName(type) + u"." + row.name;
                             // What the document says itself is never overwritten.
                             if (record.values.contains(key)) continue;
                             record.values[key] = ProfileValue{row.valueType, u"0", type, true};
                         }
                         return true;
                     });
}

// Tells whether the device supports the pages of a document, stopping at the first unsupported
// one. A null node or an absent driver gives true. An empty key turns the page test off, so the
// answer is then true for any document.
bool ProfileEngine::WalkApoEffects(IXmlObject* node, const std::u16string& key) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (node == nullptr || driver == nullptr) return true;
    const int children = node->GetChildCount();
    for (int i = 0; i < children; ++i) {
        IXmlObject* child = node->GetChild(i);
        if (child == nullptr) continue;
        const std::u16string element = child->GetName();
        bool skipped = false;
        const int attributes = child->GetAttributeCount();
        if (element == kProfileEndpointElement) {
            ClearEndpointAttributes();
            for (int a = 0; a < attributes && !skipped; ++a) {
                std::u16string name, value;
                child->GetAttribute(a, name, value);
                SetEndpointAttribute(name, value);
                if (!endpointAttributeSet_[0] || !endpointAttributeSet_[1]) continue;
                // An endpoint the device does not have active now is not looked at.
                skipped = driver->GetEndpointState(ProfileTypeName(RememberedEndpointType())) != 1;
            }
        } else if (element == kProfileApoEffectElement && !key.empty()) {
            // Each attribute value is tested as a feature name, which suits the pages of the
            // writer, as they carry only a Name.
            for (int a = 0; a < attributes; ++a) {
                std::u16string name, value;
                child->GetAttribute(a, name, value);
                if (!driver->IsFeatureSupported(value)) return false;
            }
        }
        // The subtree of an inactive endpoint is left out, so its pages cannot fail the whole
        // document.
        if (!skipped && child->GetChildCount() > 0 && !WalkApoEffects(child, key)) return false;
    }
    return true;
}

// ---- comparing ----

ProfileEngine::LiveCompare ProfileEngine::CompareLive(IDriverInstance& driver, LONG endpointType,
                                                      const std::u16string& name, const ProfileValue& stored) const {
    // A failed read neither confirms nor refutes a stored value, so it gets its own answer, and
    // ValuesEqualDevice goes on to the next value. These reads leave the driver's cached value
    // alone, as change detection still needs it.
    if (stored.valueType == kProfileFloatType) {
        float live = 0.0f;
        if (driver.GetPropertyByType(endpointType, name.c_str(), &live, 2, 0, nullptr, 0, 0, FALSE, FALSE) != 0)
            return LiveCompare::Unread;
        return NearlyEqual(live, ProfileTextToFloat(stored.value), kProfileTolerance) ? LiveCompare::Equal
                                                                                      : LiveCompare::Differs;
    }
    const LONG expected = ProfileTextToLong(stored.value);
    LONG live = 0;
    if (driver.GetPropertyByType(endpointType, name.c_str(), &live, 0, 0, nullptr, 0, 0, FALSE, FALSE) == 0)
        return live == expected ? LiveCompare::Equal : LiveCompare::Differs;
    // A page stored on that cannot be confirmed is not the same state.
    const int index = FindTableProperty(name);
    const bool isSwitch = index >= 0 && kProfilePropertyTable[static_cast<size_t>(index)].HasFlag(kProfileFlagEnableSwitch);
    // A switch stored as 0 that cannot be read stays Unread; only one stored as 1 counts against
    // the profile.
    return isSwitch && expected == 1 ? LiveCompare::Differs : LiveCompare::Unread;
}

// Ends at the first value that differs. Values whose switch is off and values of other endpoints
// are passed over, so a profile without a single value for this endpoint gives false.
bool ProfileEngine::ValuesEqualDevice(IDriverInstance& driver, const ProfileRecord& record, LONG defaultType,
                                      const std::u16string* typeNameInKey) {
    // A profile proves itself by at least one value read back equal: one
    // that nothing could be compared with would match any state.
    bool readBack = false;
    for (const auto& [key, value] : record.values) {
        if (!value.counts) continue;
        const LONG keyType = EndpointTypeOfNamePrefix(key);
        // Without a type name the endpoint types have to be equal; with one, it is enough that the
        // name occurs somewhere in the key.
        if (typeNameInKey == nullptr ? keyType != defaultType : key.find(*typeNameInKey) == std::u16string::npos)
            continue;
        switch (CompareLive(driver, keyType, PropertyOfProfileKey(key), value)) {
        case LiveCompare::Differs:
            return false;
        case LiveCompare::Equal:
            readBack = true;
            break;
        case LiveCompare::Unread:
            break;
        }
    }
    return readBack;
}

bool ProfileEngine::MatchesDeviceState(const ProfileRecord& record) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || !record.shown || !record.available || RefuseOffThread(u"MatchesDeviceState")) return false;
    return ValuesEqualDevice(*driver, record, DefaultPlaybackType(), nullptr);
}

// The first match in the order of profiles_ wins, even when several profiles describe the same
// state.
std::u16string ProfileEngine::FindMatchingProfile() {
    for (const auto& [key, record] : profiles_)
        if (record != nullptr && MatchesDeviceState(*record)) return key;
    return std::u16string(kNoProfileKey);
}

// True means that no shown and available profile holds the present state, and also that nothing
// could be judged, without a driver or off the owner thread.
bool ProfileEngine::IsCurrentStateNew() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || RefuseOffThread(u"IsCurrentStateNew")) return true;
    const LONG type = DefaultPlaybackType();
    const LONG bit = EndpointTypeToMask(type);
    std::u16string typeName;
    driver->GetDefaultRenderTypeName(typeName);
    for (const auto& [key, record] : profiles_) {
        if (record == nullptr || !record->shown || !record->available) continue;
        // A record with mask 0 named no known endpoint kind and is still compared. One that has
        // bits, but not the default endpoint's, is passed over without reading the device.
        if (record->endpointMask != 0 && (record->endpointMask & bit) == 0) continue;
        if (ValuesEqualDevice(*driver, *record, type, &typeName)) return false;
    }
    return true;
}

// Updates the current profile after one value changed and returns true only when current_ ends up
// different. The current profile is kept if the change does not contradict it; otherwise another
// matching one is looked for, and failing that none is current.
bool ProfileEngine::OnPropertyChanged(const std::u16string& key) {
    IDriverInstance* driver = GetAppDriverInstance();
    const size_t dot = key.find(u'.');
    if (driver == nullptr || key.empty() || dot == std::u16string::npos || dot == 0) return false;
    if (RefuseOffThread(u"OnPropertyChanged")) return false;
    const std::u16string name = key.substr(dot + 1);
    const LONG type = EndpointTypeOfNamePrefix(key);
    // A change on another endpoint cannot alter which profile fits the default one.
    if (type != DefaultPlaybackType()) return false;
    const bool isFloat = ProfileValueTypeOf(name) == kProfileFloatType;
    float liveFloat = 0.0f;
    LONG liveInteger = 0;
    if (isFloat)
        driver->GetPropertyByType(type, name.c_str(), &liveFloat, 2, 0, nullptr, 0, 0, FALSE, FALSE);
    else
        driver->GetPropertyByType(type, name.c_str(), &liveInteger, 0, 0, nullptr, 0, 0, FALSE, FALSE);
    const auto equalsLive = [&](const ProfileValue& stored) {
        if (stored.valueType == kProfileFloatType)
            return NearlyEqual(liveFloat, ProfileTextToFloat(stored.value), kProfileTolerance);
        // A float read against a stored integer is truncated first, so a live 2.7 equals a stored
        // 2.
        return (isFloat ? static_cast<LONG>(liveFloat) : liveInteger) == ProfileTextToLong(stored.value);
    };
    const std::u16string previous = current_;
    if (current_ != kNoProfileKey) {
        const auto held = profiles_.find(current_);
        if (held != profiles_.end() && held->second != nullptr) {
            // The current profile stays when it does not hold the key, when the value does not
            // count because its switch is off, or when the live value still agrees.
            const auto stored = held->second->values.find(key);
            if (stored == held->second->values.end() || !stored->second.counts || equalsLive(stored->second))
                return false;
        }
    }
    // Points at a key inside profiles_, which this method does not change, so it is still valid
    // when copied into current_.
    const std::u16string* found = nullptr;
    for (const auto& [candidate, record] : profiles_) {
        if (candidate == current_ || record == nullptr) continue;
        const auto stored = record->values.find(key);
        if (stored == record->values.end() || !stored->second.counts || !equalsLive(stored->second)) continue;
        // The full comparison reads many values from the device, so it comes only after the one
        // changed value has agreed.
        if (!MatchesDeviceState(*record)) continue;
        found = &candidate;
        break;
    }
    // The value the change left is the one later ticks compare with.
    if (isFloat)
        driver->GetPropertyByType(type, name.c_str(), &liveFloat, 2, 0, nullptr, 0, 0, TRUE, FALSE);
    else
        driver->GetPropertyByType(type, name.c_str(), &liveInteger, kIntegerOrBoolean, 0, nullptr, 0, 0, TRUE, FALSE);
    if (found != nullptr) {
        current_ = *found;
        return true;
    }
    current_ = kNoProfileKey;
    // Going from no profile to no profile is not reported as a change.
    return previous != kNoProfileKey;
}

// Compares live values with cached ones over the whole table, for all endpoints since -1 has every
// mask bit set, and reports one change per call. The key is written only when the result is true.
bool ProfileEngine::FindChangedProperty(std::u16string& key) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || RefuseOffThread(u"FindChangedProperty")) return false;
    bool changed = false;
    WalkProfileTable(kProfileFlagEffect, -1, [&](size_t, const ProfilePropertyRecord& row, LONG type) {
        const std::u16string typeName = ProfileTypeName(type);
        if (!driver->IsFeatureSupported(typeName + row.category)) return true;
        LONG valueType = 0;
        LONG valueSize = 0;
        bool differs = false;
        LONG deviceRead = 0;
        LONG cacheRead = 0;
        if (row.valueType == kProfileValueFormat) {
            // Only the low 16 bits of a format value are compared.
            int16_t live = 0, cached = 0;
            valueType = kIntegerOrBoolean;
            valueSize = 2;
            // The last two arguments choose the source: FALSE, FALSE reads the device without
            // keeping the answer, FALSE, TRUE reads the cached value, and TRUE, FALSE, used
            // further down, reads the device and keeps it.
            deviceRead = driver->GetPropertyByType(type, row.name, &live, valueType, valueSize, nullptr, 0, 0, FALSE, FALSE);
            cacheRead = driver->GetPropertyByType(type, row.name, &cached, valueType, valueSize, nullptr, 0, 0, FALSE, TRUE);
            differs = live != cached;
        } else if (row.valueType == kProfileFloatType) {
            float live = 0.0f, cached = 0.0f;
            valueType = kProfileFloatType;
            deviceRead = driver->GetPropertyByType(type, row.name, &live, valueType, 0, nullptr, 0, 0, FALSE, FALSE);
            cacheRead = driver->GetPropertyByType(type, row.name, &cached, valueType, 0, nullptr, 0, 0, FALSE, TRUE);
            differs = !NearlyEqual(live, cached, kProfileTolerance);
        } else {
            LONG live = 0, cached = 0;
            deviceRead = driver->GetPropertyByType(type, row.name, &live, 0, 0, nullptr, 0, 0, FALSE, FALSE);
            cacheRead = driver->GetPropertyByType(type, row.name, &cached, 0, 0, nullptr, 0, 0, FALSE, TRUE);
            differs = live != cached;
        }
        // A value the device does not give cannot have changed.
        if (deviceRead != 0) return true;
        if (cacheRead != 0 || differs) {
            // Kept, so the next tick compares with it: a value never cached
            // is no change, and a change is reported once.
            std::array<uint8_t, 8> keep{};
            // Only the driver's cached copy matters; the bytes in the buffer are dropped. The type
            // and size have to be those of the reads above, so that the next tick compares like
            // with like.
            driver->GetPropertyByType(type, row.name, keep.data(), valueType, valueSize, nullptr, 0, 0, TRUE, FALSE);
        }
        if (cacheRead != 0 || !differs) return true;
        key = typeName + u"." + row.name;
        changed = true;
        // Ends the walk at the first change. The rows after it keep their old cached values, so a
        // later call still finds what changed there.
        return false;
    });
    return changed;
}
