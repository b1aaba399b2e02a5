// Turning the configuration library's endpoints into records: probing,
// classifying (current, default, main, speaker and input endpoints) and
// switching the Windows default endpoints.
#include <algorithm>
#include <cstring>

#include "panel/device/driver_instance.h"
#include "panel/device/endpoint_types.h"
#include "panel/device/property_text.h"
#include "panel/framework/app_services.h"

namespace {

// A device never has more endpoints than this; a larger count from the
// library is taken as this many.
constexpr LONG kMaxEndpointsPerPass = 64;

bool IsPresentState(LONG state) { return state >= 1 && state <= 4; }
// State 1 passes in both modes. States 2, 3, 4 and 8 pass only with includeInactive, while 0 and 5
// are refused either way. State 8 can thus be probed without counting as present.
bool IsProbeState(LONG state, bool includeInactive) {
    return state == 1 || (includeInactive && (IsPresentState(state) || state == 8));
}
// The match is case-sensitive and may lie anywhere in the text, not just at its start.
bool HasUsbPrefix(const EndpointRecord& record) { return record.deviceIdText.find(u"usb\\") != std::u16string::npos; }

template <size_t N>
bool OneOf(LONG type, const LONG (&types)[N]) {
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

}  // namespace

// Fills the device ID and three feature words, and answers true only when both texts were read and
// the second has enough pieces. On false the record may be partly filled, so callers must not keep
// it as a valid endpoint.
bool CDriverInstance::ProbeEndpoint(EndpointRecord& record, bool includeInactive) {
    if (record.Type() <= 0 || !IsProbeState(record.State(), includeInactive)) return false;
    WCHAR text[256] = {};
    if (GetDeviceProperty(&record, u"GetDeviceID", text, 3, sizeof(text), nullptr, 0, 0, TRUE, FALSE) != 0) return false;
    record.deviceIdText = text;
    // The buffer is reused, so it is cleared to leave nothing of the device ID behind a shorter
    // feature text.
    std::fill(std::begin(text), std::end(text), u'\0');
    if (GetDeviceProperty(&record, u"GetSupportFeature", text, 3, sizeof(text), nullptr, 0, 0, TRUE, FALSE) != 0)
        return false;
    // Runs of commas are one separator; empty pieces are dropped.
    std::vector<std::u16string> pieces;
    std::u16string piece;
    // The terminator is treated like a comma so that the last piece is stored too. For example,
    // "10,,20" gives the two pieces "10" and "20"; an empty piece does not hold a position.
    for (const WCHAR* at = text;; ++at) {
        if (*at == u',' || *at == u'\0') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
            if (*at == u'\0') break;
        } else {
            piece.push_back(*at);
        }
    }
    // Pieces 0, 4 and 6 are used below, so fewer than seven would make the last index run past the
    // end.
    if (pieces.size() < 7) return false;
    record.featureWord0 = ParseWideLong(pieces[0].c_str(), pieces[0].size());
    record.featureWord1 = ParseWideLong(pieces[4].c_str(), pieces[4].size());
    record.featureWord2 = ParseWideLong(pieces[6].c_str(), pieces[6].size());
    return true;
}

// Asks for role 0, passed as the parameter. A failed read counts as not being the default.
bool CDriverInstance::ReadDefaultFlag(EndpointRecord& record) {
    LONG value = 0;
    const LONG role = 0;
    return GetDeviceProperty(&record, u"DefaultDeviceControl", &value, 0, 4, const_cast<LONG*>(&role), 1, 4, TRUE,
                             FALSE) == 0 &&
           value != 0;
}

// Sorts one probed record into the role pointers and reads its features. The pointers refer to the
// record itself, so it must stay at its address afterwards. The first match wins for the main,
// speaker and input roles, which is why ClearEndpoints has to reset them before a new round.
void CDriverInstance::ClassifyRecord(EndpointRecord& record, LONG pass) {
    // Kept now because the direction is overwritten with the pass below, while the microphone and
    // default rules need what the library reported.
    const LONG reportedDirection = record.Direction();
    // Re-typed before the pointer rules, so a capture S/PDIF input never
    // becomes the main (output) endpoint.
    if (pass == 1 && (record.Type() == kEndpointSpdifOut || record.Type() == kEndpointSpdifInRca))
        record.deviceId.endpointType = kEndpointSpdifIn;
    // From here on the direction names the pass that found the record: 0 for render, 1 for
    // capture. RefreshDefaultEndpoints relies on it later.
    record.deviceId.direction = pass;
    const LONG type = record.Type();
    const bool present = IsPresentState(record.State());
    constexpr LONG kMainTypes[] = {1, 4, 7, 12, 13};
    constexpr LONG kSpeakerTypes[] = {1, 12};
    // The order of enumeration decides, not the order of the type array: if a type 7 endpoint is
    // listed before a type 1 endpoint, it becomes main.
    if (main_ == nullptr && present && OneOf(type, kMainTypes)) main_ = &record;
    if (speaker_ == nullptr && present && OneOf(type, kSpeakerTypes)) speaker_ = &record;
    if (micIn_ == nullptr && present && type == kEndpointMicIn && reportedDirection == 1) micIn_ = &record;
    if (lineIn_ == nullptr && present && type == kEndpointLineIn) lineIn_ = &record;
    if (auxIn_ == nullptr && present && type == kEndpointAuxIn) auxIn_ = &record;
    // Unlike the roles above there is no null test, so the last record that reports itself as
    // default wins.
    if (ReadDefaultFlag(record)) (reportedDirection != 0 ? defaultCapture_ : defaultRender_) = &record;

    const bool active = record.State() == 1;
    const bool vista = app_.IsVistaOrLater() != FALSE;
    LONG value = 0;
    const LONG selector = 0;
    auto readInt = [&](const char16_t* name) {
        // Reset before each read, so that an earlier answer cannot be taken for this one. The
        // result tells only whether the read succeeded; callers that need the number test it
        // themselves.
        value = 0;
        return GetDeviceProperty(&record, name, &value, 0, 4, nullptr, 0, 0, TRUE, FALSE) == 0;
    };
    if (pass == 0) {
        record.dolbyDigitalLive = readInt(u"IsSupportDolbyDigitalLive") && value == 1;
        record.dtsInteractive = readInt(u"IsSupportDTSInteractive") && value == 1;
        record.surround71 = readInt(u"IsSupportUlvoSurround71") && value == 1;
        constexpr LONG kToneTypes[] = {1, 7, 13};
        float level = 0;
        // The level itself is not used: being able to read both the bass and the treble control is
        // the test for hardware tone.
        if (active && OneOf(type, kToneTypes))
            record.hardwareTone =
                GetDeviceProperty(&record, u"HWEQBassControl", &level, 2, 4, nullptr, 0, 0, TRUE, FALSE) == 0 &&
                GetDeviceProperty(&record, u"HWEQTrebleControl", &level, 2, 4, nullptr, 0, 0, TRUE, FALSE) == 0;
        if (active && (type == kEndpointHeadPhone || type == kEndpointHeadset) &&
            GetDeviceProperty(&record, u"HPAmplifierControl", &value, 0, 4, const_cast<LONG*>(&selector), 0, 4, FALSE,
                              FALSE) == 0)
            headphoneAmplifier_ = 1;
    } else if (active && (type == kEndpointMicIn || type == kEndpointDesktopMic)) {
        float boost = 0;
        // From Vista on the read passes a selector; earlier systems are read without one, and
        // there a USB device gets no boost even if the read succeeds.
        const bool read = vista ? GetDeviceProperty(&record, u"BoostControl", &boost, 2, 4,
                                                    const_cast<LONG*>(&selector), 0, 4, FALSE, FALSE) == 0
                                : readInt(u"BoostControl");
        record.boost = read && (vista || !HasUsbPrefix(record));
    }
    // Before Vista the USB rule is the reverse of the one for boost: a USB device can have this
    // control and others cannot. This runs in both passes.
    record.agc = readInt(u"AGCControl") && (vista || HasUsbPrefix(record));
}

void CDriverInstance::ClearEndpoints() {
    // These pointers do not own their records, so they are reset together with the list that does.
    // The list lock must be held.
    current_ = defaultRender_ = defaultCapture_ = main_ = speaker_ = micIn_ = lineIn_ = auxIn_ = nullptr;
    endpoints_.clear();
}

void CDriverInstance::RefreshEndpoints() {
    EnterCriticalSection(&listLock_);
    // The old list is cleared only after the library has built a new one, so a failure leaves the
    // previous records and roles in use.
    if (conforaExports_.CreateDeviceList != nullptr && conforaExports_.CreateDeviceList() == 0) {
        ClearEndpoints();
        for (LONG pass = 0; pass <= 1; ++pass) {
            LONG count = 0;  // an unchecked count would be whatever the stack held
            if (conforaExports_.GetDeviceCount == nullptr || conforaExports_.GetDeviceCount(pass, &count) != 0) count = 0;
            // A count of 100 becomes 64 and a negative one becomes 0, which bounds the loop
            // whatever the library answers.
            count = std::clamp(count, LONG{0}, kMaxEndpointsPerPass);
            for (LONG index = 0; index < count; ++index) {
                auto record = std::make_unique<EndpointRecord>();
                if (conforaExports_.GetDeviceById != nullptr) conforaExports_.GetDeviceById(pass, index, &record->deviceId);
                // A record that fails the probe is destroyed here, before ClassifyRecord could
                // store a pointer to it.
                if (!ProbeEndpoint(*record, true)) continue;
                ClassifyRecord(*record, pass);
                // Only the owning pointer moves into the vector. The record stays where it is, so
                // the role pointers just set remain valid even when the vector grows.
                endpoints_.push_back(std::move(record));
            }
        }
        if (!endpoints_.empty()) {
            const std::u16string last = app_.LastAPOName();
            // The remembered endpoint is tried first. If it is missing or inactive, current_ is
            // still null afterwards and the default endpoint is used instead.
            if (!last.empty() && EndpointTypeOfNamePrefix(last) > 0) SelectEndpointByType(EndpointTypeOfNamePrefix(last));
            if (current_ == nullptr) SelectDefaultAsCurrent();
        }
    }
    // Outside the block above, so the name is also read again when the list could not be rebuilt
    // and the earlier current endpoint stays.
    if (current_ != nullptr) {
        WCHAR name[256] = {};
        if (GetDeviceProperty(current_, u"GetDeviceFriendlyName", name, 3, sizeof(name), nullptr, 0, 0, TRUE, FALSE) == 0)
            app_.SetAudioDevice(name);
    }
    ReadAsioGuid();
    LeaveCriticalSection(&listLock_);
}

LONG CDriverInstance::CountUsableEndpoints() {
    if (conforaExports_.CreateDeviceList == nullptr || conforaExports_.CreateDeviceList() != 0) return 0;
    LONG usable = 0, total = 0;
    bool sawInactive = false;
    for (LONG pass = 0; pass <= 1; ++pass) {
        LONG count = 0;
        if (conforaExports_.GetDeviceCount == nullptr || conforaExports_.GetDeviceCount(pass, &count) != 0) count = 0;
        count = std::clamp(count, LONG{0}, kMaxEndpointsPerPass);
        total += count;
        for (LONG index = 0; index < count; ++index) {
            // A scratch record is enough, since nothing is classified or kept; the role pointers
            // therefore do not change.
            EndpointRecord scratch;
            if (conforaExports_.GetDeviceById != nullptr) conforaExports_.GetDeviceById(pass, index, &scratch.deviceId);
            if (ProbeEndpoint(scratch, false)) ++usable;
            else if (ProbeEndpoint(scratch, true)) sawInactive = true;
        }
    }
    // One reported endpoint in state 8 that answers the probe sets the flag; two such endpoints do
    // not, because the total is then 2.
    if (total == 1 && usable == 0 && sawInactive) jackEmpty_ = 1;
    return usable;
}

int CDriverInstance::RefreshDefaultEndpoints() {
    EnterCriticalSection(&listLock_);
    bool changed = false, renderFound = false, captureFound = false;
    for (auto& record : endpoints_) {
        if (!ReadDefaultFlag(*record)) continue;
        // A reference to the member, so that the same code can compare and replace either default.
        EndpointRecord*& pointer = record->Direction() != 0 ? defaultCapture_ : defaultRender_;
        (record->Direction() != 0 ? captureFound : renderFound) = true;
        if (pointer != record.get()) changed = true;
        pointer = record.get();
    }
    // No record claims the role any more, so the old default is dropped and this counts as a
    // change.
    if (!renderFound && defaultRender_ != nullptr) defaultRender_ = nullptr, changed = true;
    if (!captureFound && defaultCapture_ != nullptr) defaultCapture_ = nullptr, changed = true;
    LeaveCriticalSection(&listLock_);
    return changed ? 1 : 0;
}

int CDriverInstance::SelectDefaultAsCurrent() {
    // Render records come first in the list because pass 0 filled it first, so an active default
    // render endpoint is preferred to a capture one.
    for (auto& record : endpoints_) {
        if (record->State() == 1 && ReadDefaultFlag(*record)) {
            current_ = record.get();
            return 1;
        }
    }
    return 0;
}

int CDriverInstance::SelectEndpointByType(LONG type) {
    if (type <= 0 || (current_ != nullptr && current_->Type() == type)) return 0;
    EndpointRecord* record = FirstOfType(type, false);
    if (record == nullptr) return 0;
    // An inactive endpoint is found but not made current: current_ becomes null and the answer is
    // still 1.
    current_ = record->State() == 1 ? record : nullptr;
    return 1;
}

int CDriverInstance::SelectEndpoint(const std::u16string& pageName) {
    const int result = SelectEndpointByType(EndpointTypeOfNamePrefix(pageName));
    // The page name is stored even when the result is 0 because the endpoint was already current,
    // so moving between pages of one endpoint is remembered.
    if (pageName != u"PanelLEDLight" && current_ != nullptr) current_->pageName = pageName;
    return result;
}

int CDriverInstance::SetDefaultEndpoint(const std::u16string& typeName, bool render) {
    const LONG type = EndpointTypeOfName(typeName);
    // Answered before the capture test below, which could otherwise turn this type down with 0.
    if (!render && type == kEndpointLedLight) return 1;
    if (render ? !IsRenderEndpointType(type) : !IsCaptureEndpointType(type)) return 0;
    EndpointRecord*& pointer = render ? defaultRender_ : defaultCapture_;
    if (pointer != nullptr && pointer->Type() == type) return 0;
    EndpointRecord* record = FirstOfType(type, false);
    if (record == nullptr) return 0;
    const LONG one = 1;
    // A switch the device refused is a failure, whichever write it refused.
    for (const LONG role : {LONG{0}, LONG{2}})
        if (SetDeviceProperty(record, u"DefaultDeviceControl", &one, 0, 4, &role, 1, 4) != 0) return 0;
    // Moved only after the writes for roles 0 and 2 have both succeeded.
    pointer = record;
    return 1;
}

int CDriverInstance::SetDefaultRenderEndpoint(const std::u16string& typeName) { return SetDefaultEndpoint(typeName, true); }
int CDriverInstance::SetDefaultCaptureEndpoint(const std::u16string& typeName) { return SetDefaultEndpoint(typeName, false); }

LONG CDriverInstance::GetMaxChannelCount(EndpointRecord* record) {
    if (record == nullptr) return 0;
    // A count of 0 means not known yet. Any other value is returned without asking the device
    // again.
    if (record->channelCount == 0) {
        // Tried from the largest down and stopped at the first format the device accepts, so 6 is
        // the answer when 8 is refused and 6 is playable.
        for (const uint16_t channels : {8, 6, 4, 2}) {
            BYTE format[8] = {};
            const uint16_t bits = 16;
            const uint32_t rate = 44100;
            // The block holds the channels in bytes 0 and 1, the bits in 2 and 3 and the rate in 4
            // to 7. Eight channels give 08 00 10 00 44 AC 00 00 in little-endian order.
            std::memcpy(format, &channels, 2);
            std::memcpy(format + 2, &bits, 2);
            std::memcpy(format + 4, &rate, 4);
            LONG playable = 0;
            if (GetDeviceProperty(record, u"IsSupportFormat", &playable, 0, 4, format, 4, 8, TRUE, FALSE) == 0 &&
                playable == 1) {
                record->channelCount = channels;
                break;
            }
        }
    }
    return record->channelCount;
}
