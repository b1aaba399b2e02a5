// Questions the pages ask about the enumerated endpoints (UI thread, no lock).
#include "panel/device/driver_instance.h"
#include "panel/device/endpoint_types.h"

// Records are tested in stored order, so the first match wins when several endpoints share a type.
// With a state 2 speaker ahead of a state 1 speaker, activeOnly false gives the former and true
// the latter. The pointer is borrowed: endpoints_ keeps ownership, and null means no match.
EndpointRecord* CDriverInstance::FirstOfType(LONG type, bool activeOnly) {
    for (auto& record : endpoints_)
        if (record->Type() == type && (!activeOnly || record->State() == 1)) return record.get();
    return nullptr;
}

// Wider than the activeOnly test: states 1 to 4 all count, while 0, the state of a new record,
// does not. IsFeatureSupported chooses its record this way, so an endpoint need not be active to
// have features.
EndpointRecord* CDriverInstance::FirstPresentOfType(LONG type) {
    for (auto& record : endpoints_)
        if (record->Type() == type && record->State() >= 1 && record->State() <= 4) return record.get();
    return nullptr;
}

int CDriverInstance::IsJackEmpty() { return jackEmpty_; }

// The result 0 covers an unknown name, a type with no record and a record whose own state is 0;
// callers cannot tell these apart.
LONG CDriverInstance::GetEndpointState(const std::u16string& typeName) {
    const LONG type = EndpointTypeOfName(typeName);
    const EndpointRecord* record = type > 0 ? FirstOfType(type, false) : nullptr;
    return record != nullptr ? record->State() : 0;
}

// The masked bit itself is returned, so support reads as 2, not 1. Test for nonzero.
LONG CDriverInstance::IsAsioSupported() { return defaultRender_ != nullptr ? (defaultRender_->featureWord2 & 2) : 0; }

// A set pointer is not enough: an endpoint in any state but 1 counts as absent.
int CDriverInstance::HasMainEndpoint() { return main_ != nullptr && main_->State() == 1 ? 1 : 0; }
int CDriverInstance::HasSpeakerEndpoint() { return speaker_ != nullptr && speaker_->State() == 1 ? 1 : 0; }

// Empty means no default endpoint, whereas a default whose type has no table row gives "Unknown".
// The endpoint's state is not looked at.
void CDriverInstance::GetDefaultRenderTypeName(std::u16string& name) {
    name = defaultRender_ != nullptr ? EndpointTypeNameOf(defaultRender_->Type()) : u"";
}
void CDriverInstance::GetDefaultCaptureTypeName(std::u16string& name) {
    name = defaultCapture_ != nullptr ? EndpointTypeNameOf(defaultCapture_->Type()) : u"";
}
void CDriverInstance::GetCurrentTypeName(std::u16string& name) {
    name = current_ != nullptr ? EndpointTypeNameOf(current_->Type()) : u"";
}
// Going through HasMainEndpoint both guards the pointer and makes an inactive endpoint give an
// empty name, unlike the default and current queries above.
void CDriverInstance::GetMainTypeName(std::u16string& name) {
    name = HasMainEndpoint() ? EndpointTypeNameOf(main_->Type()) : u"";
}
void CDriverInstance::GetSpeakerTypeName(std::u16string& name) {
    name = HasSpeakerEndpoint() ? EndpointTypeNameOf(speaker_->Type()) : u"";
}

LONG CDriverInstance::GetMaxChannels(BOOL useCurrent) { return GetMaxChannelCount(useCurrent ? current_ : defaultRender_); }

void CDriverInstance::GetEndpointPageName(std::u16string& pageName, const std::u16string& typeName) {
    const LONG type = EndpointTypeOfName(typeName);
    if (type <= 0) {
        pageName.clear();
        return;
    }
    const EndpointRecord* record = FirstOfType(type, false);
    pageName = record != nullptr ? record->pageName : u"";
    // With no record, or none remembered on it, the volume page is the fallback: "MicIn" gives
    // "MicInVol".
    if (pageName.empty()) pageName = typeName + u"Vol";
}

// Appends without clearing or looking for duplicates, and returns the caller's own vector.
std::vector<LONG>& CDriverInstance::AddDefaultRenderType(std::vector<LONG>& types) {
    if (defaultRender_ != nullptr) types.push_back(defaultRender_->Type());
    return types;
}

// *deviceId is written only when an active endpoint of the type exists, so the caller must give it
// a known value first.
void CDriverInstance::GetDeviceIdOfType(DeviceId* deviceId, LONG endpointType) {
    if (deviceId == nullptr || endpointType <= 0) return;
    if (const EndpointRecord* record = FirstOfType(endpointType, true)) *deviceId = record->deviceId;
}

LONG CDriverInstance::GetEndpointCount() { return static_cast<LONG>(endpoints_.size()); }

LONG CDriverInstance::GetActiveEndpointCount() {
    LONG count = 0;
    for (const auto& record : endpoints_) count += record->State() == 1 ? 1 : 0;
    return count;
}
